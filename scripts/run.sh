#!/usr/bin/env bash
# `make run`: opens the window when a display is present; otherwise (or before
# the window is built) makes the contact sheet of a generated sample video.
set -euo pipefail
build=${1:-build}
sample_dir="$build/sample"
sample="$sample_dir/sample.mp4"
mkdir -p "$sample_dir"
if [ ! -s "$sample" ]; then
  echo "Generating a sample video: $sample"
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i testsrc2=s=1280x720:r=25:d=90 -f lavfi -i sine=f=440:d=90 \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 96k -shortest \
    -metadata title="Kadrello sample" "$sample_dir/tmp.sample.mp4"
  mv -f "$sample_dir/tmp.sample.mp4" "$sample"
fi

if [ -x "$build/app/Kadrello" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/Kadrello"
fi
if [ -x "$build/app/Kadrello" ]; then
  echo "No display found (DISPLAY is not set): making the sample sheet with the command-line tool instead."
fi
if [ -x "$build/cli/kadrello-cli" ]; then
  "$build/cli/kadrello-cli" --defaults -o "$sample_dir" "$sample"
  echo "Contact sheet: $(cd "$sample_dir" && pwd)/sample.jpg"
  exit 0
fi
if [ -x "$build/bench/sheet_once" ]; then
  "$build/bench/sheet_once" "$sample" "$sample_dir/sample.jpg"
  echo "Contact sheet: $(cd "$sample_dir" && pwd)/sample.jpg"
  exit 0
fi
echo "Nothing to run yet: neither the window nor a sheet tool was built." >&2
exit 1
