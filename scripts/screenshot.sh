#!/usr/bin/env bash
# `make screenshot`: shows the window under a virtual X display and saves a
# picture of it as docs/screenshot.png. The window shows a few rows in each
# state (the screenshot scene of the window tests); without the test program
# it shows the program's start state.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshot.png"

for tool in xvfb-run xwininfo import; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshot: $tool is missing (make deps installs xvfb, x11-utils and imagemagick)" >&2
    exit 1
  fi
done

scene="$build/tests/app/window_tests"
program="$build/app/Kadrello"
if [ -x "$scene" ]; then
  run=("$scene" --gtest_also_run_disabled_tests --gtest_filter=Screenshot.DISABLED_WindowWithRowsInEveryState)
elif [ -x "$program" ]; then
  run=("$program")
else
  echo "screenshot: neither $scene nor $program is built" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime" "$work/config"
mkdir -p "$(dirname "$out")"

# Inside the virtual display: start the window, wait until it can be grabbed,
# take the picture of the window alone, then end it.
cat > "$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
out=$1; shift
"$@" >"$WORK/window.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || break
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Kadrello"/ {print $1; exit}')
  [ -n "$id" ] || continue
  sleep 1  # let the window finish its first paints
  if timeout 20 import -window "$id" "$WORK/shot.png"; then
    mv -f "$WORK/shot.png" "$out"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 0
  fi
done
kill "$pid" 2>/dev/null
echo "screenshot: the window did not appear; its output:" >&2
cat "$WORK/window.log" >&2
exit 1
INSIDE
chmod +x "$work/inside.sh"

WORK="$work" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
  QT_QPA_PLATFORM=xcb KADRELLO_SCREENSHOT_HOLD_MS=30000 LC_ALL=C.UTF-8 \
  xvfb-run -a -s "-screen 0 800x600x24" "$work/inside.sh" "$out" "${run[@]}"
echo "Screenshot: $out"
