#!/usr/bin/env bash
# Cross-builds the 64-bit Windows console program build/windows/tovren.exe,
# with its unit tests, using mingw-w64; Wine runs what the build must run.
# Installs the cross compiler and Wine when they are missing, and builds
# oneTBB and GoogleTest for mingw once, into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh g++-mingw-w64-x86-64-posix wine64 wine googletest
bash scripts/build_deps.sh tbb-mingw win-gtest
# Test discovery runs the unit-test program under Wine as part of the build.
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
  python3 tests/wine_env.py cmake --workflow --preset windows
