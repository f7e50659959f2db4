#!/usr/bin/env bash
# Builds oneTBB from Debian's own source package for 64-bit Windows with
# mingw-w64, as a static library, so that tovren.exe is one file that needs
# no DLL beside it. Installs into build/tbb-mingw/install; does nothing when
# that exists.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
top=$root/build/tbb-mingw
[ -f "$top/install/lib/cmake/TBB/TBBConfig.cmake" ] && exit 0
source_dir=$(bash scripts/fetch_tbb_source.sh)
# Upstream calls a static oneTBB unsupported because two copies of it in one
# process would each make their own pool; tovren.exe links exactly one.
# tbbmalloc is left out: the program does not use it.
rm -rf "$top/build"
mkdir -p "$top"
cmake -S "$source_dir" -B "$top/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DTBBMALLOC_BUILD=OFF \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
  -DCMAKE_INSTALL_PREFIX="$top/install" >"$top/build.log" 2>&1
# The compiler's warnings about oneTBB's own code are kept in the log.
if ! cmake --build "$top/build" -j "$(nproc)" >>"$top/build.log" 2>&1; then
  tail -n 40 "$top/build.log" >&2
  exit 1
fi
cmake --install "$top/build" >/dev/null
