#!/usr/bin/env bash
# Costs that grow with the input, at 10,000, 20,000 and 40,000 items, each
# against a reference measured in the same run on the same machine:
#  - kadrello-cli's folder walk and plan (what passes before the first sheet
#    starts) against `find` listing the same folder;
#  - reading a settings file of that many values against `cat` of it.
# Linear cost doubles with the items (ratio 40k/10k near 4); a quadratic one
# grows fourfold per doubling (near 16).
# Usage: bench/scale.sh [BUILD_DIR]   (bench/run.sh calls it with its build folder)
# The folders are made once into BUILD_DIR/bench-cache/scale.
set -euo pipefail
build=${1:-build}
cli="$build/cli/kadrello-cli"
if [ ! -x "$cli" ]; then
  echo "scale.sh: $cli is missing (build the kadrello-cli target first)" >&2
  exit 1
fi
cache="$build/bench-cache/scale"
mkdir -p "$cache"

# Seconds (with milliseconds) that a command takes, its output dropped.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / (b + 0.001) }'; }

echo "== folder walk: kadrello-cli up to the first sheet, against find"
printf '%8s %10s %10s %8s\n' files cli_s find_s cli/find
declare -A walk
for n in 10000 20000 40000; do
  folder="$cache/walk-$n"
  if [ ! -f "$folder/.complete" ]; then
    rm -rf "$folder"
    # 100 sub-folders of empty files: the walk and plan see names only.
    for ((d = 0; d < 100; d++)); do mkdir -p "$folder/d$d"; done
    (cd "$folder" && for ((i = 0; i < n; i++)); do echo "d$((i % 100))/clip$i.mp4"; done | xargs touch)
    touch "$folder/.complete"
  fi
  # A share with no video in it: the run walks and plans everything, then
  # makes nothing, so the time is all before the first sheet would start.
  t=$(seconds "$cli" --defaults -q --shard 1/1000000 "$folder")
  f=$(seconds find "$folder" -type f -name '*.mp4')
  walk[$n]=$t
  printf '%8d %10s %10s %8s\n' "$n" "$t" "$f" "$(ratio "$t" "$f")"
done
echo "growth 10k -> 40k: $(ratio "${walk[40000]}" "${walk[10000]}")x (linear: about 4)"

echo "== settings file: kadrello-cli reading it, against cat"
printf '%8s %9s %10s %10s %8s\n' values bytes cli_s cat_s cli/cat
declare -A store
empty="$cache/no-videos"
mkdir -p "$empty"
for n in 10000 20000 40000; do
  config="$cache/settings-$n"
  file="$config/Kadrello/settings.reg"
  if [ ! -s "$file" ]; then
    mkdir -p "$config/Kadrello"
    { echo '[Software\\Kadrello]'; for ((i = 0; i < n; i++)); do printf '"v%06d"=dword:%08x\n' "$i" "$i"; done; } >"$file"
  fi
  t=$(XDG_CONFIG_HOME="$config" seconds "$cli" -q "$empty")
  c=$(seconds cat "$file")
  store[$n]=$t
  printf '%8d %9d %10s %10s %8s\n' "$n" "$(stat -c %s "$file")" "$t" "$c" "$(ratio "$t" "$c")"
done
echo "growth 10k -> 40k: $(ratio "${store[40000]}" "${store[10000]}")x (linear: about 4; a program start is in every figure)"
