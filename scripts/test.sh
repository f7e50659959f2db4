#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the optimised build's unit
# and end-to-end tests, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, a
# short fuzzing run of the name folding, and the check that the committed
# Unicode tables are what the generator makes of the Unicode data.
#
#   scripts/test.sh          everything
#   scripts/test.sh --quick  only the optimised build's tests
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/setup.sh
jobs=$(nproc)
# Warnings are errors in CI, where the compiler is known.
if [ -n "${CI:-}" ]; then export TOVREN_WERROR=ON; fi

step() { printf '\n==> %s\n' "$*"; }

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

step "release build and tests"
build release
ctest --test-dir build/release --output-on-failure -j "$jobs"
[ "$quick" = 1 ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
build asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "ThreadSanitizer build and concurrency tests"
bash scripts/build_tbb_tsan.sh
build tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency

step "fuzzing the name folding for a short while"
mkdir -p build/asan/fuzz-corpus
build/asan/fuzz/fold_fuzz -max_total_time="${TOVREN_FUZZ_SECONDS:-30}" -print_final_stats=1 \
  build/asan/fuzz-corpus

step "the Unicode tables match the Unicode data"
bash scripts/check_unicode_tables.sh

echo
echo "all tests passed"
