#!/usr/bin/env bash
# Runs the fuzz targets of a KADRELLO_FUZZ build folder for SECONDS each and
# prints executions, coverage and findings per target. A finding is any input
# that crashed a target, tripped a sanitizer or one of its checks, leaked,
# ran out of the time bound per input or the memory bound. Exits 1 when any
# target found something; the inputs are in BUILDDIR/fuzz/findings/TARGET/
# (an input over the time bound is a "timeout-" file there)
# and belong under tests/fuzz/regressions/TARGET/ until the fault is mended.
#
# Usage: run_fuzz.sh BUILDDIR SECONDS [TARGET...]
# The corpus grows in BUILDDIR/fuzz/corpus/TARGET/ from run to run; the
# seeds (BUILDDIR/fuzz/seeds/TARGET/) are read only.
set -uo pipefail
build=${1:?usage: run_fuzz.sh BUILDDIR SECONDS [TARGET...]}
seconds=${2:?usage: run_fuzz.sh BUILDDIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tavolix registry report)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)
work=$build/fuzz

# The targets write their scratch files below TMPDIR; memory-backed when possible,
# since the settings target syncs every file it saves.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/kadrello-fuzz.XXXXXX)
else
  mkdir -p "$work/tmp"
  scratch=$(mktemp -d "$work/tmp/run.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

# A smaller quarantine of freed blocks than ASan's 256 MB, so that the memory
# bound measures the target rather than the sanitizer.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$src/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
summary=$(printf '%-8s %7s %11s %7s %6s %7s %7s %8s  %s' \
  target seconds executions exec/s cov ft corpus peak-MB findings)
for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/fuzz_$target
  seeds=$work/seeds/$target
  corpus=$work/corpus/$target
  findings=$work/findings/$target
  log=$work/logs/$target.log
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "run_fuzz: $binary or $seeds is missing (build the 'fuzzers' target)" >&2
    exit 2
  fi
  mkdir -p "$corpus" "$findings" "$work/logs"
  # Findings of an earlier run are kept beside, so that this run's count is its own.
  if [ -n "$(ls -A "$findings")" ]; then
    old=$work/findings/$target.earlier-$(date +%Y%m%d-%H%M%S)
    mv "$findings" "$old" && mkdir -p "$findings"
    echo "run_fuzz: earlier findings of $target moved to $old"
  fi
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  scratchTarget=$scratch/$target
  mkdir -p "$scratchTarget"

  # The time one input may take. An input of the engine target is a tiny
  # video for a sheet of two or three cells, read in some tens of
  # milliseconds even under the sanitizers: one that takes seconds is a slow
  # input (a reading loop without its bound), a finding in its own right,
  # not something to wait out. The other targets read text.
  case $target in
    tavolix) timeout=${FUZZ_TIMEOUT_TAVOLIX:-3} ;;
    *) timeout=10 ;;
  esac

  echo "== fuzzing $target for $seconds s, at most $timeout s an input (log: $log)"
  TMPDIR=$scratchTarget "$binary" -max_total_time="$seconds" -rss_limit_mb=512 -timeout="$timeout" \
    -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "$seeds" \
    >"$log" 2>&1
  status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$findings" -type f | wc -l)
  summary+=$'\n'$(printf '%-8s %7s %11s %7s %6s %7s %7s %8s  %s' "$target" "$seconds" \
    "${executions:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${peak:-?}" "$found")

  if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
    failed=1
    echo "!! $target: exit status $status, $found finding(s) in $findings:"
    find "$findings" -type f -printf '   %p (%s bytes)\n'
    grep -E 'ERROR: |SUMMARY: |runtime error|fuzz check failed|out-of-memory|ALARM|Test unit written' \
      "$log" | head -20 | sed 's/^/   /'
  fi
done

echo
echo "$summary"
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults: keep each input under tests/fuzz/regressions/<target>/"
  exit 1
fi
echo "no findings"
