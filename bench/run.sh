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

# ===========================================================================
# Engine: 4 x 5 sheets of six generated videos against the key-frame limit,
# the exact-frame limit and an ffmpeg one-liner (bench/engine.sh)
# ===========================================================================
bench_engine() {
  "$here/engine.sh" "$build"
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
# HDR tone mapping: the engine's tone curve against libavfilter's
# ===========================================================================
bench_tonemap() {
  "$here/tonemap.sh" "$build"
}
bench_tonemap

# ===========================================================================
# kadrello-cli: 8 videos with -j 2 against -j 1 (bench/cli.sh)
# ===========================================================================
bench_cli() {
  "$here/cli.sh" "$build"
}
bench_cli

# ===========================================================================
# Costs that grow with the input: the folder walk and the settings file at
# 10k, 20k and 40k items, against find and cat (bench/scale.sh)
# ===========================================================================
bench_scale() {
  "$here/scale.sh" "$build"
}
bench_scale

# ===========================================================================
# Costs that grow with the running time and the number of clips: a 2-hour
# against a 10-minute video, 300 against 30 clips (bench/growth.sh)
# ===========================================================================
bench_growth() {
  "$here/growth.sh" "$build"
}
bench_growth

# ===========================================================================
# Crafted videos: time and peak memory of one sheet with and without the
# band for many streams, a huge tag, many chapters (bench/crafted.sh)
# ===========================================================================
bench_crafted() {
  "$here/crafted.sh" "$build" full
}
bench_crafted

# ===========================================================================
# The information band: its cost per sheet over 100 small clips and a 45-MB
# MPEG-TS, the sheet without the band as the reference (bench/band.sh)
# ===========================================================================
bench_band() {
  "$here/band.sh" "$build"
}
bench_band

# ===========================================================================
# Fixed cost of a process: kadrello-cli --version and one small sheet against
# a program linked only to libavformat, libavcodec and libswscale
# (bench/startup.sh)
# ===========================================================================
bench_startup() {
  "$here/startup.sh" "$build"
}
bench_startup
