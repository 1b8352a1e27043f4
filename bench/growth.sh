#!/usr/bin/env bash
# What a sheet costs as the input grows, each against a reference measured in
# the same run on the same machine:
#  - running time: a 4 x 5 sheet of a 2-hour video against the same sheet of
#    a 10-minute one made the same way (the index to read grows twelvefold,
#    the sheet's work does not; goal: at most 1.5x);
#  - clips: the time per sheet of a folder of 300 clips of 30 s against one of
#    30 (the walk and the plan must stay out of the way; goal: at most 1.2x).
# Whole kadrello-cli processes, -j 1, without the band, best of 3.
# Usage: bench/growth.sh [BUILD_DIR]   (bench/run.sh calls it with its build folder)
# The inputs are made once into BUILD_DIR/bench-cache/growth.
set -euo pipefail
build=${1:-build}
cli="$build/cli/kadrello-cli"
[ -x "$cli" ] || { echo "growth.sh: $cli is missing (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "growth.sh: ffmpeg is not installed" >&2; exit 1; }
cache="$build/bench-cache/growth"
mkdir -p "$cache"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Small pictures keep the files and their making cheap; the index (one entry
# a picture, 25 a second) is what grows with the running time.
make_long() { # make_long NAME SECONDS
  local path="$cache/$1"
  if [ ! -s "$path" ]; then
    echo "bench: generating $1 (once)" >&2
    ff -f lavfi -i "testsrc2=s=320x180:r=25:d=$2" -f lavfi -i "sine=f=440:d=$2" \
      -c:v libx264 -preset ultrafast -crf 40 -g 250 -c:a aac -b:a 16k -shortest -f mp4 \
      "$cache/tmp.$1"
    mv -f "$cache/tmp.$1" "$path"
  fi
  echo "$path"
}
short=$(make_long long_10min.mp4 600)
long=$(make_long long_120min.mp4 7200)

clip="$cache/clip.mp4"
if [ ! -s "$clip" ]; then
  ff -f lavfi -i testsrc2=s=320x180:r=25:d=30 -f lavfi -i sine=f=440:d=30 \
    -c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 16k -shortest -f mp4 "$cache/tmp.clip.mp4"
  mv -f "$cache/tmp.clip.mp4" "$clip"
fi
for n in 30 300; do
  folder="$cache/clips-$n"
  if [ ! -f "$folder/.complete" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    for ((i = 0; i < n; i++)); do cp "$clip" "$folder/clip$i.mp4"; done
    touch "$folder/.complete"
  fi
done

out="$cache/out"
best_of() { # best_of CMD...: least wall seconds of 3 runs, to the millisecond
  local best="" start end t
  for _ in 1 2 3; do
    rm -rf "$out"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "growth.sh: failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    t=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
sheet=(--defaults --aishow 0 --col 4 --row 5 -j 1 -q -o "$out")

cat "$short" "$long" >/dev/null  # both read from the page cache
printf '== growth: whole kadrello-cli runs, best of 3 (load average before: %s) ==\n' \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
t10=$(best_of "$cli" "${sheet[@]}" "$short")
t120=$(best_of "$cli" "${sheet[@]}" "$long")
r=$(awk -v a="$t120" -v b="$t10" 'BEGIN { printf "%.2f", a / b }')
met=$(awk -v r="$r" 'BEGIN { print (r <= 1.5) ? "met" : "MISSED" }')
printf '  4x5 sheet: 10 min %s s, 120 min %s s, ratio %s (goal <= 1.5: %s)\n' "$t10" "$t120" "$r" "$met"

t30=$(best_of "$cli" "${sheet[@]}" "$cache/clips-30")
t300=$(best_of "$cli" "${sheet[@]}" "$cache/clips-300")
per30=$(awk -v t="$t30" 'BEGIN { printf "%.4f", t / 30 }')
per300=$(awk -v t="$t300" 'BEGIN { printf "%.4f", t / 300 }')
r=$(awk -v a="$per300" -v b="$per30" 'BEGIN { printf "%.2f", a / b }')
met=$(awk -v r="$r" 'BEGIN { print (r <= 1.2) ? "met" : "MISSED" }')
printf '  per sheet: 30 clips %s s, 300 clips %s s, ratio %s (goal <= 1.2: %s)\n' \
  "$per30" "$per300" "$r" "$met"
printf '  load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
