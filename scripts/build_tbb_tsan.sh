#!/usr/bin/env bash
# Builds oneTBB from Debian's own source package with ThreadSanitizer, so
# that the sanitizer sees the pool's synchronisation (the packaged library is
# not instrumented, and every hand-over of work through it would look like a
# race). Installs into build/tbb-tsan/install; does nothing when that exists.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build/tbb-tsan
[ -f "$top/install/lib/cmake/TBB/TBBConfig.cmake" ] && exit 0
source_dir=$(bash scripts/fetch_tbb_source.sh)
cmake -S "$source_dir" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTBB_SANITIZE=thread \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF \
  -DCMAKE_INSTALL_PREFIX="$top/install" >/dev/null
cmake --build "$top/build" -j "$(nproc)" >/dev/null
cmake --install "$top/build" >/dev/null
