#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the format check, the check
# of the benchmark report's targets, the optimised build's unit and
# end-to-end tests (warnings are errors), the same again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, a short fuzzing run of the name folding, the check that the
# committed Unicode tables are what the generator makes of the Unicode data,
# and the Windows build under Wine.
#
#   scripts/test.sh          everything
#   scripts/test.sh --quick  only the optimised build's tests
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/setup.sh
# The workflows' builds and tests run this many at once.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}

step() { printf '\n==> %s\n' "$*"; }

step "format check"
bash scripts/check_format.sh

step "the benchmark report's targets"
python3 bench/test_report.py

step "optimised build and tests"
cmake --workflow --preset ci
[ "$quick" = 1 ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake --workflow --preset asan

step "ThreadSanitizer build and concurrency tests"
bash scripts/build_deps.sh tbb-tsan
cmake --workflow --preset tsan
# Idle pool workers spin on atomics, which the sanitizer makes slow: a pool of
# twice many processors would crawl, so these run on at most four (five tests
# at once, from the test preset).
cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:4])))')
taskset -c "$cpus" ctest --preset tsan

step "fuzzing the name folding for a short while"
mkdir -p build/asan/fuzz-corpus
build/asan/fuzz/fold_fuzz -max_total_time="${TOVREN_FUZZ_SECONDS:-30}" -print_final_stats=1 \
  build/asan/fuzz-corpus

step "the Unicode tables match the Unicode data"
bash scripts/check_unicode_tables.sh

step "Windows build and tests under Wine"
bash scripts/test_windows.sh

echo
echo "all tests passed"
