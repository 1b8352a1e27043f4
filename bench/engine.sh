#!/usr/bin/env bash
# The engine against the limits of what its sheets show, on six generated
# videos (bench/videos.sh, cached in BUILD_DIR/bench-cache). For each video,
# as whole processes, best of 3 runs, with the peak memory of each:
#   kadrello  kadrello-cli --defaults --aishow 0 --col 4 --row 5 --width 1305 --space 5 -j 1
#   key       the key-frame limit: the key frame before each of the 20 sample
#             times, decoded and scaled 320 wide (bench/ref_seek_decode)
#   exact     the exact-frame limit: the first picture at or after each sample
#             time (bench/ref_exact_frames)
#   ffmpeg    ffmpeg -skip_frame nokey -i F -vf "select=...,scale=320:-2,tile=4x5" -frames:v 1
# Usage: bench/engine.sh [BUILD_DIR [NAME...]]   (bench/run.sh calls it with
# its build folder; NAMEs keep only the videos whose file names contain one)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cache="$build/bench-cache"
cli="$build/cli/kadrello-cli"
for tool in "$cli" "$build/bench/ref_seek_decode" "$build/bench/ref_exact_frames" "$build/bench/sheet_mode"; do
  [ -x "$tool" ] || { echo "engine.sh: $tool is missing (build it first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "engine.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "engine.sh: ffmpeg is not installed" >&2; exit 1; }

mapfile -t videos < <("$here/videos.sh" "$cache")
shift || true
if [ $# -gt 0 ]; then
  wanted=()
  for video in "${videos[@]}"; do
    for name in "$@"; do
      case "$(basename "$video")" in *"$name"*) wanted+=("$video"); break ;; esac
    done
  done
  videos=("${wanted[@]}")
fi
# The first six videos are the ones the geometric mean has always covered.
first_six=$(printf '%s\n' "$("$here/videos.sh" "$cache" | head -6)")
out="$cache/engine-out"
mkdir -p "$out"
runs=3

# best_of CMD...: runs CMD $runs times; prints the least wall seconds and the
# largest peak resident size in MB. A failing run ends the benchmark.
best_of() {
  local best="" peak=0 t m
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -f "%e %M" -o "$out/time" "$@" >/dev/null 2>"$out/stderr"; then
      echo "engine.sh: failed: $*" >&2
      cat "$out/stderr" >&2
      exit 1
    fi
    read -r t m <"$out/time"
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    peak=$(( m > peak ? m : peak ))
  done
  awk -v t="$best" -v m="$peak" 'BEGIN { printf "%.2f %.0f\n", t, m / 1024 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

printf '== engine: 4x5 sheets, whole processes, best of %d (load average before: %s) ==\n' \
  "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %-10s %5s | %13s %13s %13s %13s | %6s %6s %6s | %s\n' \
  video mode exact "kadrello s/MB" "key s/MB" "exact s/MB" "ffmpeg s/MB" k/key k/exact k/ffm goal
logsum=0
count=0
missed=0
for video in "${videos[@]}"; do
  name=$(basename "$video")
  cat "$video" >/dev/null  # every contender reads from the page cache
  read -r mode exact < <("$build/bench/sheet_mode" "$video" "$out/mode.jpg" |
    sed -n 's/^mode=\([^ ]*\) exact=\([0-9]*\).*/\1 \2/p')
  step=$("$build/bench/ref_seek_decode" "$video" | sed -n 's/.*step=\([0-9.]*\).*/\1/p')
  read -r kt km < <(best_of "$cli" --defaults --aishow 0 --col 4 --row 5 --width 1305 --space 5 \
    -j 1 -q -o "$out" "$video")
  read -r rt rm < <(best_of "$build/bench/ref_seek_decode" "$video")
  read -r et em < <(best_of "$build/bench/ref_exact_frames" "$video")
  # ffmpeg's times start at 0: the first key frame of each step-long stretch.
  select="select='gte(t,$step)*not(eq(floor(t/$step),floor(prev_selected_t/$step)))'"
  read -r ft fm < <(best_of ffmpeg -hide_banner -nostdin -y -skip_frame nokey -i "$video" \
    -vf "$select,scale=320:-2,tile=4x5" -frames:v 1 "$out/ffmpeg.jpg")
  kr=$(ratio "$kt" "$rt")
  er=$(ratio "$kt" "$et")
  fr=$(ratio "$kt" "$ft")
  # The goal of the file: a sheet of key frames within 1.3x the key-frame
  # limit; one whose cells need exact pictures (read from the start, or
  # decoded forward while seeking) within 1.2x the exact-frame limit; under
  # 200 MB either way.
  if [ "$mode" = from-start ] || [ "${exact:-0}" -gt 0 ]; then
    goal="k/exact <= 1.2"
    met=$(awk -v r="$er" 'BEGIN { print (r <= 1.2) }')
  else
    goal="k/key <= 1.3"
    met=$(awk -v r="$kr" 'BEGIN { print (r <= 1.3) }')
  fi
  [ "$km" -lt 200 ] || met=0
  [ "$met" = 1 ] && goal="$goal: met" || { goal="$goal: MISSED"; missed=$((missed + 1)); }
  printf '%-34s %-10s %5s | %6s %6s %6s %6s %6s %6s %6s %6s | %6s %6s %6s | %s\n' \
    "$name" "$mode" "$exact" "$kt" "$km" "$rt" "$rm" "$et" "$em" "$ft" "$fm" "$kr" "$er" "$fr" "$goal"
  if grep -qxF "$video" <<<"$first_six"; then
    logsum=$(awk -v s="$logsum" -v r="$kr" 'BEGIN { print s + log(r) }')
    count=$((count + 1))
  fi
done
geomean=$(awk -v s="$logsum" -v n="$count" 'BEGIN { printf "%.2f", (n > 0) ? exp(s / n) : 0 }')
printf 'geometric mean of kadrello / key-frame limit over the first six videos (%d here): %s (goal <= 3.5); files missing their goal: %d; load average after: %s\n' \
  "$count" "$geomean" "$missed" "$(cut -d' ' -f1-3 /proc/loadavg)"
