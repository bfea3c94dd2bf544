#!/usr/bin/env bash
# The fuzzer: two libFuzzer targets over host scripts, built with clang in
# build-fuzz/ (docs/reliability.md says what they check).
#
#   tools/fuzz.sh --smoke          both targets from the corpus for about 60 s in all
#                                  (35 s checks, 15 s engines, and loading the seeds); fails on any finding
#   tools/fuzz.sh --hours N        both targets for N hours (N may be a fraction),
#                                  SIS_FUZZ_JOBS processes each (default half the
#                                  cores), the new inputs kept in build-fuzz/corpus,
#                                  the findings in build-fuzz/findings
#   tools/fuzz.sh --replay FILE..  runs inputs through both targets once
#
# A finding is an input file; copy it into tests/fuzz/corpus, where the suite
# replays it from then on.
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"
sis_install_deps

mode="${1:-}"
case "$mode" in
  --smoke | --hours | --replay) ;;
  *)
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac

cmake -S "$SIS_ROOT" -B "$SIS_ROOT/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIS_FUZZ=ON -DSIS_BENCHMARKS=OFF >/dev/null
cores="$(nproc 2>/dev/null || echo 2)"
build_jobs=$((cores < 6 ? cores : 6))
# The build's output is kept, and shown when it fails: a compiler error is
# the one thing a failed build must not swallow.
if ! cmake --build "$SIS_ROOT/build-fuzz" -j "$build_jobs" --target sis_fuzz sis_fuzz_engines sis20x \
  >"$SIS_ROOT/build-fuzz/build.log" 2>&1; then
  grep -E "error|FAILED" "$SIS_ROOT/build-fuzz/build.log" | head -n 40
  echo "fuzz.sh: the fuzz build failed; its whole output is in build-fuzz/build.log" >&2
  exit 1
fi
bin="$SIS_ROOT/build-fuzz/tests/fuzz"

# The emulator library keeps some bookkeeping it never frees; tests/lsan.supp names it.
export LSAN_OPTIONS="suppressions=$SIS_ROOT/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1
seeds=("$SIS_ROOT/tests/fuzz/corpus" "$SIS_ROOT/examples" "$SIS_ROOT/tests/scripts")
dict="$SIS_ROOT/build-fuzz/entries.dict"
"$SIS_ROOT/build-fuzz/sis20x" entries | awk '{ print "\"" $2 "\"" }' >"$dict"
common=(-dict="$dict" -max_len=8192 -timeout=60 -rss_limit_mb=4096 -print_final_stats=1)

if [ "$mode" = --replay ]; then
  shift
  "$bin/sis_fuzz" "${common[@]}" "$@"
  "$bin/sis_fuzz_engines" "${common[@]}" "$@"
  exit 0
fi

if [ "$mode" = --smoke ]; then
  # A fixed seed: every run tries the same inputs in the same order, a slower
  # machine a prefix of them, so the suite does not pass or fail by luck.
  common+=(-seed=1)
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/checks" "$work/engines"
  status=0
  "$bin/sis_fuzz" "${common[@]}" -max_total_time=35 -artifact_prefix="$work/" "$work/checks" "${seeds[@]}" \
    >"$work/checks.log" 2>&1 || status=1
  # The examples are compared on both engines by the suite already; the engines'
  # quick run starts from the corpus alone, which loads in a few seconds.
  "$bin/sis_fuzz_engines" "${common[@]}" -max_total_time=15 -artifact_prefix="$work/" "$work/engines" "${seeds[0]}" \
    >"$work/engines.log" 2>&1 || status=1
  for log in checks engines; do
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "$work/$log.log" | sed "s/^/fuzz $log: /" || true
  done
  if [ "$status" -ne 0 ]; then
    for f in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
      [ -e "$f" ] || continue
      keep="$SIS_ROOT/build-fuzz/$(basename "$f")"
      cp "$f" "$keep"
      echo "fuzz: finding kept as $keep"
    done
    tail -n 40 "$work/checks.log" "$work/engines.log"
    echo "fuzz: FAILED"
    exit 1
  fi
  echo "fuzz: 2 passed, 0 failed"
  exit 0
fi

hours="${2:?--hours takes a number of hours}"
seconds="$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')"
# SIS_FUZZ_JOBS: processes for each of the two targets (default half the cores).
half="${SIS_FUZZ_JOBS:-$(((cores + 1) / 2))}"
out="$SIS_ROOT/build-fuzz"
mkdir -p "$out/corpus/checks" "$out/corpus/engines" "$out/findings"
# Every fuzzing process adds a line of what it ran; the sums are printed at the end.
rm -f "$out/checks.stats" "$out/engines.stats"
# Fork mode goes on after a finding, so a long run collects them all.
long=(-fork="$half" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds"
  -artifact_prefix="$out/findings/")
SIS_FUZZ_STATS_FILE="$out/checks.stats" "$bin/sis_fuzz" "${common[@]}" "${long[@]}" "$out/corpus/checks" \
  "${seeds[@]}" >"$out/checks.log" 2>&1 &
checks=$!
SIS_FUZZ_STATS_FILE="$out/engines.stats" "$bin/sis_fuzz_engines" "${common[@]}" "${long[@]}" "$out/corpus/engines" \
  "${seeds[@]}" >"$out/engines.log" 2>&1 &
engines=$!
wait "$checks" || true
wait "$engines" || true
for target in checks engines; do
  [ -e "$out/$target.stats" ] || continue
  awk -v t="$target" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "max_accesses") { if (kv[2] > m) m = kv[2] } else s[kv[1]] += kv[2] } }
    END { printf "fuzz %s: inputs=%d lines=%d calls=%d checks=%d pending_over_bound=%d max_accesses=%d\n", t, s["inputs"], s["lines"], s["calls"], s["checks"], s["pending_over_bound"], m }' \
    "$out/$target.stats"
done
ls "$out/findings"
echo "fuzz: logs in $out/checks.log and $out/engines.log, findings in $out/findings"
