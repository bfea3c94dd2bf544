#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: in the
# normal configuration and with the address and undefined-behaviour sanitizers.
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"
sis_install_deps
jobs="$(nproc 2>/dev/null || echo 2)"
sis_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$SIS_ROOT/build" --output-on-failure -j "$jobs"
sis_build build-asan -DCMAKE_BUILD_TYPE=Debug -DSIS_SANITIZE=ON -DSIS_BENCHMARKS=OFF
# The emulator library keeps some bookkeeping it never frees; tests/lsan.supp names it.
LSAN_OPTIONS="suppressions=$SIS_ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$SIS_ROOT/build-asan" --output-on-failure -j "$jobs"
