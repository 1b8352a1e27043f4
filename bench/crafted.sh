#!/usr/bin/env bash
# The cost of one sheet of a crafted video (bench/crafted_videos.sh: many
# audio streams, many video streams, a huge tag, many chapters) against the
# same picture without its crafted part, made in this run. For each file,
# one whole kadrello-cli process with the information band and one without:
# wall seconds, CPU seconds (user and system; on a busy machine they show the
# cost better than the wall clock), peak memory (maximum resident set, MB),
# the ratio of wall time and memory to the plain video's, and the result the
# tool printed.
#
# Usage: bench/crafted.sh [BUILD_DIR] [full|small]
# The videos are generated once into BUILD_DIR/bench-cache/crafted-SIZE.
# Goal: every crafted file within a few seconds and under 300 MB.
set -euo pipefail
build=${1:-build}
size=${2:-full}
here=$(cd "$(dirname "$0")" && pwd)
# KADRELLO_CLI: another kadrello-cli to measure (an older build, for before and after).
cli=${KADRELLO_CLI:-$build/cli/kadrello-cli}
[ -x /usr/bin/time ] || { echo "crafted.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
[ -x "$cli" ] || { echo "crafted.sh: $cli is missing (build kadrello-cli first)" >&2; exit 1; }

cache="$build/bench-cache"
videos="$cache/crafted-$size"
mapfile -t files < <("$here/crafted_videos.sh" "$videos" "$size")
cat "${files[@]}" >/dev/null  # every run reads from the page cache
work=$(mktemp -d "$cache/crafted-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure FILE BAND: "seconds cpu-seconds peak-MB result" of one kadrello-cli run.
measure() {
  local file=$1 band=$2
  rm -rf "$work/out"
  mkdir -p "$work/out"
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
    "$cli" --defaults --aishow "$band" --json -o "$work/out" "$file" >"$work/json" 2>"$work/err" ||
    status=$?
  local result
  result=$(sed -n 's/.*"result": *\(-\{0,1\}[0-9]*\).*/\1/p' "$work/json" | head -n 1)
  [ -n "$result" ] || result="exit $status"
  # time writes "Command exited with non-zero status N" before its figures
  # when the tool fails: the figures are its last line.
  tail -n 1 "$work/time" |
    awk -v r="$result" '{ printf "%.2f %.2f %.0f %s\n", $1, $2 + $3, $4 / 1024, r }'
}

printf '%-22s %5s %9s %8s %8s %7s %7s  %s\n' video band seconds cpu-s peak-MB x-time x-mem result
for band in 1 0; do
  read -r ref_s _ ref_m _ < <(measure "$videos/plain.mkv" "$band")
  for file in "${files[@]}"; do
    read -r s c m result < <(measure "$file" "$band")
    printf '%-22s %5s %9s %8s %8s %7s %7s  %s\n' "$(basename "$file")" "$band" "$s" "$c" "$m" \
      "$(awk -v a="$s" -v b="$ref_s" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')" \
      "$(awk -v a="$m" -v b="$ref_m" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')" "$result"
  done
done
echo "(x-time, x-mem: against plain.mkv with the same band setting in this run;"
echo " goal: every crafted file within a few seconds and under 300 MB)"
