#!/usr/bin/env bash
# Builds GoogleTest for 64-bit Windows with mingw-w64 from the sources that
# Debian's googletest package ships, so that the unit tests cross-build and
# run under Wine. Installs into build/win-gtest/install; does nothing when
# that exists.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
top=$root/build/win-gtest
[ -f "$top/install/lib/cmake/GTest/GTestConfig.cmake" ] && exit 0
bash scripts/ensure_packages.sh googletest
mkdir -p "$top"
rm -rf "$top/build"
cmake -S /usr/src/googletest -B "$top/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF \
  -DCMAKE_INSTALL_PREFIX="$top/install" >"$top/build.log" 2>&1
if ! cmake --build "$top/build" -j "$(nproc)" >>"$top/build.log" 2>&1; then
  tail -n 40 "$top/build.log" >&2
  exit 1
fi
cmake --install "$top/build" >/dev/null
