#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: in the normal
# configuration (RelWithDebInfo, in build-test/) and with the address and
# undefined-behaviour sanitizers (Debug, in build-asan/). Ends with one line per
# step and a last line with the total, "N passed, N failed"; exits non-zero when
# anything failed.
#
#   SIS_TEST_JOBS=N             tests run at once (default: the number of processors)
#   CMAKE_BUILD_PARALLEL_LEVEL=N  compile jobs (default: ninja's own choice)
#   SIS_TEST_VERBOSE=1          show every step's whole output (ctest's included) as it runs
#
# Each step's whole output is kept in build-logs/STEP.log; without
# SIS_TEST_VERBOSE a failing step shows it, less the lines of what passed.
set -uo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"
sis_install_deps || exit 1

SIS_TEST_JOBS="${SIS_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}"
SIS_TEST_VERBOSE="${SIS_TEST_VERBOSE:-0}"
SIS_LOGS="$SIS_ROOT/build-logs"
mkdir -p "$SIS_LOGS"

sis_summary=()
sis_passed=0
sis_failed=0
sis_skipped=0

# The counts of the last "N passed, N failed[, N skipped]" line of a log, as
# "N N N".
sis_counts() {
  sed -n -E 's/^([A-Za-z-]+: )?([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) skipped)?.*$/\2 \3 0\5/p' "$1" | tail -n 1
}

# sis_step NAME COMMAND [ARGS...]: runs one step and records its result. The
# step's counts are the last "N passed, N failed" line it prints; a step that
# prints none counts as one check, passed or failed by its exit status. A step
# that exits non-zero counts at least one failure.
sis_step() {
  local name="$1"
  shift
  local log="$SIS_LOGS/$name.log"
  echo "$name: running ${*/#$SIS_ROOT\//} (output in ${log#$SIS_ROOT/})"
  local status
  if [ "$SIS_TEST_VERBOSE" = 1 ]; then
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    "$@" >"$log" 2>&1
    status=$?
  fi
  local counts passed failed skipped=0
  counts="$(sis_counts "$log")"
  if [ -n "$counts" ]; then
    read -r passed failed skipped <<<"$counts"
    skipped=$((10#$skipped))
  elif [ "$status" -eq 0 ]; then
    passed=1 failed=0
  else
    passed=0 failed=1
  fi
  [ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
  if [ "$failed" -ne 0 ] && [ "$SIS_TEST_VERBOSE" != 1 ]; then
    # What failed and why, without the progress lines and the tests that passed.
    grep -v -E '^\[[0-9]+/[0-9]+\] |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed |^ +Start +[0-9]+: ' "$log"
  fi
  local line="$name: $passed passed, $failed failed"
  [ "$skipped" -ne 0 ] && line+=", $skipped skipped"
  sis_summary+=("$line")
  sis_skipped=$((sis_skipped + skipped))
  sis_passed=$((sis_passed + passed))
  sis_failed=$((sis_failed + failed))
}

# sis_suite DIR [cmake options...]: configures and builds DIR, runs its ctest
# suite and ends with the count line ctest's summary gives.
sis_suite() {
  local dir="$1"
  shift
  sis_configure "$dir" "$@" || return 1
  sis_build "$dir" || return 1
  local out status
  out="$(mktemp)"
  ctest --test-dir "$SIS_ROOT/$dir" --output-on-failure -j "$SIS_TEST_JOBS" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  local total failed
  read -r failed total < <(sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$out")
  # ctest counts a skipped test as passed; the summary names them apart.
  local skipped
  skipped="$(grep -c -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$out" || true)"
  rm -f "$out"
  if [ -z "${total:-}" ]; then
    echo "no test ran"
    return 1
  fi
  echo "$((total - failed - skipped)) passed, $failed failed, $skipped skipped"
  return "$status"
}

sis_suite_normal() { sis_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo; }

# The emulator library keeps some bookkeeping it never frees; tests/lsan.supp names it.
sis_suite_sanitizers() {
  LSAN_OPTIONS="suppressions=$SIS_ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    sis_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DSIS_SANITIZE=ON -DSIS_BENCHMARKS=OFF
}

sis_step normal sis_suite_normal
sis_step sanitizers sis_suite_sanitizers
# The fuzzer for a short while from its corpus, both modes.
sis_step fuzz bash "$SIS_ROOT/tools/fuzz.sh" --smoke
# The playground in a browser, against the normal build's program.
sis_step web bash "$SIS_ROOT/tools/web.sh" --test --sis20x "$SIS_ROOT/build-test/sis20x"

printf '%s\n' "${sis_summary[@]}"
echo "$sis_passed passed, $sis_failed failed, $sis_skipped skipped"
[ "$sis_failed" -eq 0 ]
