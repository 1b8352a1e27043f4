#!/usr/bin/env bash
# Cost of the blank-frame check beside decoding and whole sheets.
# Usage: bench/blank.sh [BUILD_DIR]   (bench/run.sh may call it with its build folder)
# Makes a 200 s 640x360 video without blank pictures (a noisy test picture, so
# the detail check finds edges at once) in BUILD_DIR/bench-cache, then runs
# blank_bench on it; every figure is measured in the same run.
set -euo pipefail
build=${1:-build}
bench="$build/bench/blank_bench"
if [ ! -x "$bench" ]; then
  echo "blank.sh: $bench is missing (build the blank_bench target first)" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null; then
  echo "blank.sh: ffmpeg is not installed; skipped" >&2
  exit 0
fi
media="$build/bench-cache"
mkdir -p "$media"
video="$media/blank_bench_360p.mp4"
if [ ! -s "$video" ]; then
  # 200 s: 12 cells give a step of 15 s, so every picture of a sheet is checked.
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=640x360:r=2:d=200 \
    -vf "format=yuv420p,noise=c0s=12:c0f=t" -c:v libx264 -preset veryfast -crf 32 -g 2 \
    -pix_fmt yuv420p -f mp4 "$video.tmp"
  mv -f "$video.tmp" "$video"
fi
echo "== blank-frame check =="
"$bench" "$video" 334 188
