#!/usr/bin/env bash
# The engine against the limits of what its sheets show and against the tools
# people compare it with, on generated videos (bench/videos.sh, cached in
# BUILD_DIR/bench-cache). For each video, as whole processes, best of 3 runs,
# with the peak memory of each (seconds/MB):
#   exact     kadrello-cli --defaults --aishow 0 --col 4 --row 5 --width 1305 --space 5 -j 1
#   fast      the same with --fast (the nearest key frame within a step)
#   key       the key-frame limit: the key frame before each of the 20 sample
#             times, decoded and scaled 320 wide (bench/ref_seek_decode)
#   exlim     the exact-frame limit: the first picture at or after each sample
#             time (bench/ref_exact_frames)
#   nokey     ffmpeg -skip_frame nokey -i F -vf "select=...,scale=320:-2,tile=4x5" -frames:v 1
#   ss20      20 x ffmpeg -ss T -noaccurate_seek -i F -frames:v 1 (at the engine's
#             sample times), then tile=4x5
#   thumb     ffmpegthumbnailer -s 320: one picture
# The limit tools and the one-liners sample where the engine samples. The two
# one-liners repeat key frames and stamp nothing; they are what people
# compare with. Then the bytes the engine reads from a 3-hour Matroska file
# (where its video ends is measured from its cues, not by reading it).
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
command -v ffmpegthumbnailer >/dev/null ||
  { echo "engine.sh: ffmpegthumbnailer is not installed (make bench installs it)" >&2; exit 1; }

mapfile -t videos < <("$here/videos.sh" "$cache" | grep -v '_3h_')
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
long_mkv=$("$here/videos.sh" "$cache" | grep '_3h_' | head -1)
out="$cache/engine-out"
mkdir -p "$out"
runs=${BENCH_RUNS:-3}  # best of this many runs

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

# ss_tile VIDEO STEP DIR: 20 pictures by ffmpeg's fast seek at the sample
# times, tiled 4 x 5.
ss_tile() {
  local video=$1 step=$2 dir=$3 i t
  for i in $(seq 1 20); do
    t=$(awk -v s="$step" -v i="$i" 'BEGIN { printf "%.3f", s * i }')
    ffmpeg -hide_banner -loglevel error -nostdin -y -ss "$t" -noaccurate_seek -i "$video" \
      -frames:v 1 -vf scale=320:-2 "$dir/ss_$i.png" || return 1
  done
  ffmpeg -hide_banner -loglevel error -nostdin -y -start_number 1 -i "$dir/ss_%d.png" \
    -vf tile=4x5 -frames:v 1 "$dir/ss20.jpg"
}
export -f ss_tile

printf '== engine: 4x5 sheets, whole processes, best of %d (load average before: %s) ==\n' \
  "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %-10s %5s | %13s %13s | %13s %13s | %13s %13s %13s | %6s %6s %6s %6s | %s\n' \
  video mode exact "exact s/MB" "fast s/MB" "key s/MB" "exlim s/MB" "nokey s/MB" "ss20 s/MB" \
  "thumb s/MB" e/key e/exlim f/key f/nokey goals
logsum=0
count=0
missed=0
for video in "${videos[@]}"; do
  name=$(basename "$video")
  cat "$video" >/dev/null  # every contender reads from the page cache
  read -r mode exact < <("$build/bench/sheet_mode" "$video" "$out/mode.jpg" |
    sed -n 's/^mode=\([^ ]*\) exact=\([0-9]*\).*/\1 \2/p')
  step=$("$build/bench/ref_seek_decode" "$video" | sed -n 's/.*step=\([0-9.]*\).*/\1/p')
  sheet=(--defaults --aishow 0 --col 4 --row 5 --width 1305 --space 5 -j 1 -q)
  mkdir -p "$out/exact" "$out/fast"
  read -r kt km < <(best_of "$cli" "${sheet[@]}" -o "$out/exact" "$video")
  read -r qt qm < <(best_of "$cli" "${sheet[@]}" --fast -o "$out/fast" "$video")
  read -r rt rm < <(best_of "$build/bench/ref_seek_decode" "$video")
  read -r et em < <(best_of "$build/bench/ref_exact_frames" "$video")
  # ffmpeg's times start at 0: the first key frame of each step-long stretch.
  select="select='gte(t,$step)*not(eq(floor(t/$step),floor(prev_selected_t/$step)))'"
  read -r ft fm < <(best_of ffmpeg -hide_banner -nostdin -y -skip_frame nokey -i "$video" \
    -vf "$select,scale=320:-2,tile=4x5" -frames:v 1 "$out/ffmpeg.jpg")
  read -r st sm < <(best_of bash -c 'ss_tile "$@"' ss_tile "$video" "$step" "$out")
  read -r tt tm < <(best_of ffmpegthumbnailer -i "$video" -o "$out/thumb.jpg" -s 320)
  kr=$(ratio "$kt" "$rt")
  er=$(ratio "$kt" "$et")
  qr=$(ratio "$qt" "$rt")
  qf=$(ratio "$qt" "$ft")
  # The goals of the file: an exact sheet of key frames within 1.3x the
  # key-frame limit; one whose cells need exact pictures (read from the
  # start, or decoded forward while seeking) within 1.2x the exact-frame
  # limit; a fast sheet within 1.3x the key-frame limit and no slower than
  # the nokey one-liner; under 200 MB each.
  if [ "$mode" = from-start ] || [ "${exact:-0}" -gt 0 ]; then
    goal="e/exlim <= 1.2"
    met=$(awk -v r="$er" 'BEGIN { print (r <= 1.2) }')
  else
    goal="e/key <= 1.3"
    met=$(awk -v r="$kr" 'BEGIN { print (r <= 1.3) }')
  fi
  fast_met=$(awk -v a="$qr" -v b="$qf" 'BEGIN { print (a <= 1.3 && b <= 1.0) }')
  [ "$km" -lt 200 ] && [ "$qm" -lt 200 ] || { met=0; fast_met=0; }
  [ "$met" = 1 ] && goal="$goal: met" || { goal="$goal: MISSED"; missed=$((missed + 1)); }
  [ "$fast_met" = 1 ] && goal="$goal; fast: met" ||
    { goal="$goal; f/key <= 1.3, f/nokey <= 1: MISSED"; missed=$((missed + 1)); }
  printf '%-34s %-10s %5s | %6s %6s %6s %6s | %6s %6s %6s %6s | %6s %6s %6s %6s %6s %6s | %6s %6s %6s %6s | %s\n' \
    "$name" "$mode" "$exact" "$kt" "$km" "$qt" "$qm" "$rt" "$rm" "$et" "$em" "$ft" "$fm" \
    "$st" "$sm" "$tt" "$tm" "$kr" "$er" "$qr" "$qf" "$goal"
  if grep -qxF "$video" <<<"$first_six"; then
    logsum=$(awk -v s="$logsum" -v r="$kr" 'BEGIN { print s + log(r) }')
    count=$((count + 1))
  fi
done
geomean=$(awk -v s="$logsum" -v n="$count" 'BEGIN { printf "%.2f", (n > 0) ? exp(s / n) : 0 }')
printf 'geometric mean of kadrello / key-frame limit over the first six videos (%d here): %s (goal <= 3.5); goals missed: %d; load average after: %s\n' \
  "$count" "$geomean" "$missed" "$(cut -d' ' -f1-3 /proc/loadavg)"

# Bytes read from a 3-hour Matroska file: the engine's sheet, and of it the
# stretch read to find where the video ends (a few megabytes whatever the
# length), beside the file's size.
if [ -n "$long_mkv" ] && { [ $# -eq 0 ] || printf '%s\n' "$@" | grep -q '3h'; }; then
  line=$("$build/bench/sheet_mode" "$long_mkv" "$out/long.jpg")
  read_bytes=$(sed -n 's/.* read=\([0-9]*\).*/\1/p' <<<"$line")
  measure_bytes=$(sed -n 's/.* measure=\([0-9]*\).*/\1/p' <<<"$line")
  read -r lt lm < <(best_of "$cli" --defaults --aishow 0 --col 4 --row 5 --width 1305 --space 5 \
    -j 1 -q -o "$out/exact" "$long_mkv")
  awk -v n="$(basename "$long_mkv")" -v size="$(stat -c %s "$long_mkv")" -v r="$read_bytes" \
    -v m="$measure_bytes" -v t="$lt" -v mb="$lm" 'BEGIN {
      printf "3-hour Matroska %s: %.0f MB; the sheet reads %.1f MB, %.1f MB of them to find its end (goal: a few MB); %s s, %s MB\n",
        n, size / 1048576, r / 1048576, m / 1048576, t, mb }'
fi
