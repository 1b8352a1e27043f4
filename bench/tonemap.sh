#!/usr/bin/env bash
# HDR tone mapping: what the engine's own tone curve adds to the conversion
# of a picture to a cell, beside libavfilter's zscale and tonemap filters
# doing the same (ffmpeg, one thread), on 1080p HDR10 HEVC (generated once
# into BUILD_DIR/bench-cache). Milliseconds a picture, beyond decoding and
# plain scaling to the 320x180 cell of a 4 x 5 sheet 1305 wide.
# Usage: bench/tonemap.sh [BUILD_DIR]   (bench/run.sh calls it with its build folder)
set -euo pipefail
build=${1:-build}
cache="$build/bench-cache"
tool="$build/bench/convert_cost"
[ -x "$tool" ] || { echo "tonemap.sh: $tool is missing (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "tonemap.sh: ffmpeg is not installed" >&2; exit 1; }
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
if ! grep -q ' zscale ' <<<"$filters" || ! grep -q ' tonemap ' <<<"$filters"; then
  echo "tonemap.sh: ffmpeg has no zscale or tonemap filter: section skipped" >&2
  exit 0
fi
mkdir -p "$cache"

video="$cache/hevc_1080p_hdr10_20s.mp4"
if [ ! -s "$video" ]; then
  echo "bench: generating $(basename "$video") (once)" >&2
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=20 \
    -vf "format=yuv420p,zscale=tin=bt709:pin=bt709:min=bt709:rin=tv:t=linear:p=bt709:npl=100,format=gbrpf32le,zscale=p=bt2020:t=smpte2084:m=bt2020nc:r=tv:npl=100,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast \
    -x265-params "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400:hdr10=1" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -an -f mp4 "$cache/tmp.hdr.mp4"
  mv -f "$cache/tmp.hdr.mp4" "$video"
fi

pictures=100
width=320
height=180
# ffmpeg_ms CHAIN: user milliseconds a picture of decoding $pictures pictures
# and filtering them with CHAIN on one thread.
ffmpeg_ms() {
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -i "$video" \
    -frames:v "$pictures" -vf "$1" -f null - 2>&1 |
    sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p' |
    awk -v n="$pictures" '{ printf "%.3f\n", $1 * 1000 / n }'
}
plain_chain="scale=$width:$height:flags=bilinear,format=rgb24"
tone="tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=rgb24"
full_chain="zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,$tone,scale=$width:$height:flags=bilinear"
small_chain="zscale=w=$width:h=$height:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,$tone"

best() { # best CMD...: the least of three runs of CMD's number
  local b="" v
  for _ in 1 2 3; do
    v=$("$@")
    b=$(awk -v a="$b" -v c="$v" 'BEGIN { print (a == "" || c < a) ? c : a }')
  done
  echo "$b"
}
engine_line() { "$tool" "$video" "$width" "$height" "$pictures"; }
engine_mapped() { engine_line | sed -n 's/.*tonemap_ms=\([0-9.]*\).*/\1/p'; }
engine_plain() { engine_line | sed -n 's/.*plain_ms=\([0-9.]*\).*/\1/p'; }

em=$(best engine_mapped)
ep=$(best engine_plain)
fp=$(best ffmpeg_ms "$plain_chain")
ff=$(best ffmpeg_ms "$full_chain")
fs=$(best ffmpeg_ms "$small_chain")
printf '== HDR tone mapping: %s, %d pictures to %dx%d, ms a picture beyond plain scaling ==\n' \
  "$(basename "$video")" "$pictures" "$width" "$height"
printf '%-44s %8s\n' way "ms"
awk -v m="$em" -v p="$ep" 'BEGIN { printf "%-44s %8.3f\n", "engine: own tone curve in the conversion", m - p }'
awk -v f="$ff" -v p="$fp" 'BEGIN { printf "%-44s %8.3f\n", "libavfilter: zscale+tonemap, then scale", f - p }'
awk -v f="$fs" -v p="$fp" 'BEGIN { printf "%-44s %8.3f\n", "libavfilter: zscale to cell size+tonemap", f - p }'
printf '(the engine'"'"'s conversion: %s ms with tone mapping, %s ms without; ffmpeg decoding and plain scaling: %s ms)\n' \
  "$em" "$ep" "$fp"
