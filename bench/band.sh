#!/usr/bin/env bash
# What the information band costs a sheet: kadrello-cli (-j 1) over a folder
# of 100 small clips and over one 45-MB MPEG-TS (2 x 2 sheets), with the band and without,
# best of 3 whole runs each (BAND_RUNS), measured in this run. The band's cost per sheet
# is the difference, also given as a share of the sheet with its band.
# Usage: bench/band.sh [BUILD_DIR] [REFERENCE_CLI]
# With REFERENCE_CLI (another build's kadrello-cli, or a script running it)
# the same figures are taken of it, with the ratio of this build's band cost
# to its. The videos are generated once into BUILD_DIR/bench-cache.
set -euo pipefail
build=${1:-build}
reference_cli=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/cli/kadrello-cli"
if [ ! -x "$cli" ]; then
  echo "band.sh: $cli is missing (build the kadrello-cli target first)" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null; then
  echo "band.sh: ffmpeg is not installed; skipped" >&2
  exit 0
fi
cache="$build/bench-cache"
clips="$cache/band-clips"
mkdir -p "$clips"
for i in $(seq -w 1 100); do
  clip="$clips/clip$i.mp4"
  [ -s "$clip" ] && continue
  # 6 s of 480x270 H.264 with sound, each clip with its own picture and tone.
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=s=480x270:r=25:d=6,hue=h=$((10#$i * 7))" \
    -f lavfi -i "sine=f=$((200 + 10#$i * 5)):d=6" -c:v libx264 -preset ultrafast -g 50 \
    -pix_fmt yuv420p -c:a aac -b:a 64k -shortest -f mp4 "$clips/tmp.mp4"
  mv -f "$clips/tmp.mp4" "$clip"
done
ts="$cache/band-45mb.ts"
if [ ! -s "$ts" ]; then
  # 45 s of 1080p H.264 at 7.8 Mbit/s with MPEG audio: about 45 MB.
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=45 \
    -f lavfi -i sine=f=440:d=45 -c:v libx264 -preset ultrafast -b:v 7800k -maxrate 7800k \
    -bufsize 4M -g 50 -pix_fmt yuv420p -c:a mp2 -b:a 192k -shortest -f mpegts "$ts.tmp"
  mv -f "$ts.tmp" "$ts"
fi
cat "$clips"/*.mp4 "$ts" >/dev/null  # every run reads from the page cache
out="$cache/band-out"
runs=${BAND_RUNS:-3}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.1f", a / n }'; }

last_band=()
measure() {  # NAME PROGRAM...
  local name=$1
  shift
  last_band=()
  local set input count plain banded band
  for set in clips ts; do
    if [ "$set" = clips ]; then input=$clips count=100; else input=$ts count=1; fi
    rm -rf "$out" && mkdir -p "$out"
    plain=$("$here/besttime.pl" "$runs" "$@" --defaults --col 2 --row 2 -q -j 1 --aishow 0 -o "$out" "$input")
    banded=$("$here/besttime.pl" "$runs" "$@" --defaults --col 2 --row 2 -q -j 1 --aishow 1 -o "$out" "$input")
    band=$(awk -v a="$banded" -v b="$plain" -v n="$count" 'BEGIN { printf "%.1f", (a - b) / n }')
    echo "$name, $set: a sheet $(per "$plain" "$count") ms without the band," \
      "$(per "$banded" "$count") ms with it; the band ${band} ms a sheet" \
      "($(awk -v b="$band" -v a="$banded" -v n="$count" 'BEGIN { printf "%.0f", 100 * b * n / a }') % of the sheet)"
    last_band+=("$band")
  done
}

echo "== information band: cost per sheet (best of $runs runs) =="
measure "this build" "$cli"
if [ -n "$reference_cli" ]; then
  this=("${last_band[@]}")
  measure "reference build" "$reference_cli"
  echo "band cost, this build against the reference build:" \
    "100 clips $(ratio "${this[0]}" "${last_band[0]}")x, 45-MB TS $(ratio "${this[1]}" "${last_band[1]}")x"
fi
