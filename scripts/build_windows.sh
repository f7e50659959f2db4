#!/usr/bin/env bash
# Cross-builds the 64-bit Windows console program build/windows/tovren.exe,
# with its unit tests, using mingw-w64; Wine runs what the build must run.
# Installs the cross compiler and Wine when they are missing, and builds
# oneTBB and GoogleTest for mingw once, into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh g++-mingw-w64-x86-64-posix wine64 wine googletest
bash scripts/build_tbb_mingw.sh
bash scripts/build_gtest_mingw.sh
cmake --preset windows >/dev/null
# Test discovery runs the unit-test program under Wine as part of the build.
python3 tests/wine_env.py cmake --build --preset windows -j "$(nproc)"
