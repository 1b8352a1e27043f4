#!/usr/bin/env bash
# `make bench`: speed and memory of Kadrello's parts, each against references
# measured in the same run on the same machine. Usage: bench/run.sh BUILD_DIR
# Generated inputs are cached in BUILD_DIR/bench-cache.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cache="$build/bench-cache"
mkdir -p "$cache"

need() {
  command -v "$1" >/dev/null || { echo "bench: $1 is not installed (make deps installs it)" >&2; exit 1; }
}
need ffmpeg
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time; make deps installs it)" >&2; exit 1; }

# Wall-clock seconds of a command, its output thrown away.
wall_seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p"; }

# ===========================================================================
# Engine: one 4 x 5 sheet of a 10-minute 1080p H.264 video
# ===========================================================================
bench_engine() {
  local video="$cache/h264_1080p_10min.mp4"
  if [ ! -s "$video" ]; then
    echo "engine: generating $video (10 min 1080p, key frame every 250 frames; once)"
    ffmpeg -hide_banner -loglevel error -nostdin -y \
      -f lavfi -i testsrc2=s=1920x1080:r=25:d=600 \
      -c:v libx264 -preset ultrafast -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p -an \
      -f mp4 "$cache/tmp.h264_1080p_10min.mp4"
    mv -f "$cache/tmp.h264_1080p_10min.mp4" "$video"
  fi
  local out="$cache/engine_sheet.jpg"
  local runs=7

  # Warm the page cache so that every contender reads from memory.
  cat "$video" >/dev/null

  # (2) first: its output names the plan (step and cell size) that (3) and (4) use.
  local ref_line ref step cell
  ref_line=$("$build/bench/ref_seek_decode" "$video" "$runs")
  ref=$(echo "$ref_line" | field seconds)
  step=$(echo "$ref_line" | field step)
  cell=$(echo "$ref_line" | field cell)
  local scale=${cell/x/:}

  local sheet_line tav result
  sheet_line=$("$build/bench/bench_sheet" "$video" "$out" "$runs")
  tav=$(echo "$sheet_line" | field seconds)
  result=$(echo "$sheet_line" | field result)

  # Peak memory of one call in a process of its own.
  local peak_kb
  peak_kb=$(/usr/bin/time -f "%M" "$build/bench/bench_sheet" "$video" "$out" 1 2>&1 >/dev/null | tail -n 1)

  local all nokey
  all=$(wall_seconds ffmpeg -hide_banner -nostdin -y -i "$video" \
    -vf "fps=1/$step,scale=$scale,tile=4x5" -frames:v 1 "$cache/ffmpeg_all.jpg")
  nokey=$(wall_seconds ffmpeg -hide_banner -nostdin -y -skip_frame nokey -i "$video" \
    -vf "fps=1/$step,scale=$scale,tile=4x5" -frames:v 1 "$cache/ffmpeg_nokey.jpg")

  echo "engine: 4x5 sheet of $video (step ${step} s, cells ${cell}), best of $runs runs where timed in-process"
  printf '  (1) tavolix call                          %8.3f s   (result %s)\n' "$tav" "$result"
  printf '  (2) seek + decode 20 key frames + scale   %8.3f s\n' "$ref"
  printf '  (3) ffmpeg decode everything, tile        %8.3f s\n' "$all"
  printf '  (4) ffmpeg -skip_frame nokey, tile        %8.3f s\n' "$nokey"
  printf '  (1)/(2) = %s   (goal <= 1.2)\n' "$(ratio "$tav" "$ref")"
  printf '  (3)/(1) = %s\n' "$(ratio "$all" "$tav")"
  printf '  (4)/(1) = %s   (goal >= 4)\n' "$(ratio "$nokey" "$tav")"
  printf '  peak memory of (1): %s MB   (goal < 200 MB)\n' "$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')"

  # The everyday tool for scripts and `make run`, for reference.
  printf '  sheet_once (3x4, own process)             %8.3f s\n' \
    "$(wall_seconds "$build/bench/sheet_once" "$video" "$cache/sheet_once.jpg")"
}
bench_engine

# ===========================================================================
# One section per part below: a function, then its call.
# ===========================================================================

# ===========================================================================
# Blank-frame check: its cost beside decoding one cell and whole sheets
# ===========================================================================
bench_blank() {
  "$here/blank.sh" "$build"
}
bench_blank

# ===========================================================================
# kadrello-cli: 8 videos with -j 2 against -j 1 (bench/cli.sh)
# ===========================================================================
bench_cli() {
  "$here/cli.sh" "$build"
}
bench_cli
