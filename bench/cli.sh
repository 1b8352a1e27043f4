#!/usr/bin/env bash
# kadrello-cli on a folder of 8 videos: wall time of -j 2 against -j 1, both
# measured in this run on this machine (goal: ratio at most 0.6 on 2 cores).
# Usage: bench/cli.sh [BUILD_DIR]   (bench/run.sh calls it with its build folder)
# The videos are generated once into BUILD_DIR/bench-cache/cli-videos-1080p.
set -euo pipefail
build=${1:-build}
cli="$build/cli/kadrello-cli"
[ -x /usr/bin/time ] || { echo "cli.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
if [ ! -x "$cli" ]; then
  echo "cli.sh: $cli is missing (build the kadrello-cli target first)" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null; then
  echo "cli.sh: ffmpeg is not installed; skipped" >&2
  exit 0
fi
cache="$build/bench-cache"
videos="$cache/cli-videos-1080p"
mkdir -p "$videos"
for i in 1 2 3 4 5 6 7 8; do
  video="$videos/clip$i.mp4"
  [ -s "$video" ] && continue
  # 200 s of 1080p H.264 with sound, a key frame every 2 s; each clip has its
  # own picture so that no two sheets are alike.
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "testsrc2=s=1920x1080:r=5:d=200,hue=h=$((i * 40))" -f lavfi -i "sine=f=$((200 + i * 50)):d=200" \
    -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -b:a 32k -shortest \
    -f mp4 "$videos/tmp.clip$i.mp4"
  mv -f "$videos/tmp.clip$i.mp4" "$video"
done
cat "$videos"/*.mp4 >/dev/null  # every run reads from the page cache

runs=5
# A sheet of 8 x 10 pictures, 1920 wide, with the information band: enough
# work per video that the start of the program does not hide the workers.
grid=(--col 8 --row 10 --width 1920 --aishow 1)
seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }'; }
run_cli() { "$cli" --defaults "${grid[@]}" -q "$@" || { echo "cli.sh: kadrello-cli $* failed" >&2; exit 1; }; }
# One batch; its wall seconds and the cores it used (CPU seconds / wall
# seconds) go to cli-time.out.
timed_cli() {
  /usr/bin/time -f "%e %U %S" -o "$cache/cli-time" "$cli" --defaults "${grid[@]}" -q "$@" \
    || { echo "cli.sh: kadrello-cli $* failed" >&2; exit 1; }
  awk '{ printf "%.3f %.2f\n", $1, ($2 + $3) / $1 }' "$cache/cli-time" >"$cache/cli-time.out"
}

# The reference: the same 8 videos as two halves in two processes at once,
# which is what two cores give to separate programs at this moment.
halves="$cache/cli-halves"
rm -rf "$halves"
mkdir -p "$halves/a" "$halves/b"
for i in 1 2 3 4; do ln -s "$(cd "$videos" && pwd)/clip$i.mp4" "$halves/a/"; done
for i in 5 6 7 8; do ln -s "$(cd "$videos" && pwd)/clip$i.mp4" "$halves/b/"; done

one=() two=() procs=() cores1=() cores2=()
for _ in $(seq "$runs"); do
  # Alternate the contenders so that a burst of other load hits all alike.
  rm -rf "$cache/cli-out-j1" "$cache/cli-out-j2" "$cache/cli-out-halves"
  timed_cli -j 1 -o "$cache/cli-out-j1" "$videos"
  read -r w c <"$cache/cli-time.out"; one+=("$w"); cores1+=("$c")
  timed_cli -j 2 -o "$cache/cli-out-j2" "$videos"
  read -r w c <"$cache/cli-time.out"; two+=("$w"); cores2+=("$c")
  t=$(date +%s.%N)
  run_cli -j 1 -o "$cache/cli-out-halves" "$halves/a" &
  run_cli -j 1 -o "$cache/cli-out-halves" "$halves/b"
  wait
  procs+=("$(seconds_since "$t")")
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { sort -n | head -n 1; }
j1=$(printf '%s\n' "${one[@]}" | median)
j2=$(printf '%s\n' "${two[@]}" | median)
pp=$(printf '%s\n' "${procs[@]}" | median)
j1min=$(printf '%s\n' "${one[@]}" | least)
j2min=$(printf '%s\n' "${two[@]}" | least)
c1=$(printf '%s\n' "${cores1[@]}" | median)
c2=$(printf '%s\n' "${cores2[@]}" | median)
if ! cmp -s <(cd "$cache/cli-out-j1" && cat $(ls)) <(cd "$cache/cli-out-j2" && cat $(ls)); then
  echo "cli.sh: -j 2 made other sheets than -j 1" >&2
  exit 1
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "== kadrello-cli: 8 videos (200 s 1080p H.264 + AAC), 8x10 sheets with the info band, $runs runs =="
printf '  (1) -j 1                                 median %7.3f s   best %7.3f s   cores used %s\n' "$j1" "$j1min" "$c1"
printf '  (2) -j 2                                 median %7.3f s   best %7.3f s   cores used %s\n' "$j2" "$j2min" "$c2"
printf '  (3) two -j 1 processes, 4 videos each    median %7.3f s\n' "$pp"
printf '  (2)/(1) = %s median, %s best   (goal <= 0.6; %s cores, load average %s)\n' \
  "$(ratio "$j2" "$j1")" "$(ratio "$j2min" "$j1min")" "$(nproc)" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  (3)/(1) = %s   (what two processes get from the cores right now)\n' "$(ratio "$pp" "$j1")"
