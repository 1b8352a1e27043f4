#!/usr/bin/env bash
# Fixed cost of a kadrello-cli process: `--version` and a run that makes one
# small sheet (with its band), best of N runs each, against a program linked
# only to libavformat, libavcodec and libswscale (startup_ref), all measured
# in this run; and the libraries each one links and loads.
# Usage: bench/startup.sh [BUILD_DIR] [REFERENCE_CLI]
# With REFERENCE_CLI (another build's kadrello-cli, or a script running it)
# the same figures are taken of it, with the ratio of this build's to its.
set -euo pipefail
build=${1:-build}
reference_cli=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/cli/kadrello-cli"
ref="$build/bench/startup_ref"
for program in "$cli" "$ref"; do
  if [ ! -x "$program" ]; then
    echo "startup.sh: $program is missing (build the kadrello-cli and startup_ref targets first)" >&2
    exit 1
  fi
done
if ! command -v ffmpeg >/dev/null; then
  echo "startup.sh: ffmpeg is not installed; skipped" >&2
  exit 0
fi
cache="$build/bench-cache"
mkdir -p "$cache"
clip="$cache/startup-clip.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=30 \
    -f lavfi -i sine=d=30 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac \
    -shortest -f mp4 "$clip.tmp"
  mv -f "$clip.tmp" "$clip"
fi
out="$cache/startup-out"
rm -rf "$out"
mkdir -p "$out"
runs=${STARTUP_RUNS:-30}
best() { "$here/besttime.pl" "$@"; }
# Objects the dynamic loader maps into a process, dlopen()ed ones included.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true; }
linked() { ldd "$1" | grep -c '=>' || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

measure() {  # NAME PROGRAM...: prints the figures of one kadrello-cli
  local name=$1
  shift
  local version sheet
  version=$(best "$runs" "$@" --version)
  sheet=$(best 5 "$@" --defaults -q -o "$out" --col 2 --row 2 "$clip")
  echo "$name: --version ${version} ms ($(ratio "$version" "$ref_ms")x the reference)," \
    "one sheet with its band ${sheet} ms;" \
    "libraries loaded: $(loaded "$@" --version) at --version," \
    "$(loaded "$@" --defaults -q -o "$out" --col 2 --row 2 "$clip") for one sheet"
  last_version=$version last_sheet=$sheet
}

echo "== fixed cost of a process (best of $runs) =="
ref_ms=$(best "$runs" "$ref")
echo "reference (libavformat, libavcodec, libswscale only): ${ref_ms} ms," \
  "$(linked "$ref") libraries linked, $(loaded "$ref") loaded"
echo "kadrello-cli links $(linked "$cli") libraries"
measure "this build" "$cli"
if [ -n "$reference_cli" ]; then
  this_version=$last_version this_sheet=$last_sheet
  measure "reference build" "$reference_cli"
  echo "this build against the reference build: --version $(ratio "$this_version" "$last_version")x," \
    "one sheet $(ratio "$this_sheet" "$last_sheet")x"
fi
