#!/usr/bin/env bash
# Memory and time of long runs (docs/reliability.md): a random script of
# 1,000,000 calls on the native engine and one of 100,000 on the x86 engine,
# each also at a tenth of its length, so that a peak resident size growing with
# the number of calls would show. Prints one line a run:
#   engine calls exit peak_rss_kb elapsed_s driver_ms
# tools/longrun.sh [NATIVE_CALLS [X86_CALLS]] changes the two lengths.
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"
sis_install_deps
# The suite's own folder and build type; only the two programs it runs.
sis_configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
sis_build build-test sis20x sis_random_script >/dev/null
native_calls="${1:-1000000}"
x86_calls="${2:-100000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "engine calls exit peak_rss_kb elapsed_s driver_ms"
for run in "native $((native_calls / 10))" "native $native_calls" "x86 $((x86_calls / 10))" "x86 $x86_calls"; do
  set -- $run
  "$SIS_ROOT/build-test/tests/sis_random_script" "$2" 1 >"$work/script.host"
  status=0
  /usr/bin/time -f "rss=%M elapsed=%e" -o "$work/time" \
    "$SIS_ROOT/build-test/sis20x" run "$work/script.host" --engine "$1" --quiet --time 2>"$work/err" >/dev/null || status=$?
  rss="$(sed -n 's/.*rss=\([0-9]*\).*/\1/p' "$work/time")"
  elapsed="$(sed -n 's/.*elapsed=\([0-9.]*\).*/\1/p' "$work/time")"
  driver="$(sed -n 's/.*driver_ms=\([0-9.]*\).*/\1/p' "$work/err")"
  echo "$1 $2 $status $rss $elapsed ${driver:-?}"
  [ "$status" -le 1 ] || { echo "longrun: the run stopped:" >&2; tail -n 3 "$work/err" >&2; }
done
