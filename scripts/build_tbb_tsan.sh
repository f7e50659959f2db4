#!/usr/bin/env bash
# Builds oneTBB from Debian's own source package with ThreadSanitizer, so
# that the sanitizer sees the pool's synchronisation (the packaged library is
# not instrumented, and every hand-over of work through it would look like a
# race). Installs into build/tbb-tsan/install; does nothing when that exists.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build/tbb-tsan
[ -f "$top/install/lib/cmake/TBB/TBBConfig.cmake" ] && exit 0
version=$(dpkg-query -W -f='${source:Version}' libtbb-dev)
mkdir -p "$top/apt/lists/partial" "$top/apt/cache/archives/partial" "$top/src"
cat > "$top/apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
# A private apt state, so the system's sources and lists stay as they are.
apt_options=(-o "Dir::Etc::SourceList=$top/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$top/apt/lists" -o "Dir::Cache=$top/apt/cache" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$top/src" && apt-get "${apt_options[@]}" source --download-only -qq "onetbb=$version")
tar -xf "$top"/src/onetbb_*.orig.tar.* -C "$top/src"
source_dir=$(find "$top/src" -maxdepth 1 -type d -name 'oneTBB-*' | head -n 1)
cmake -S "$source_dir" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTBB_SANITIZE=thread \
  -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF \
  -DCMAKE_INSTALL_PREFIX="$top/install" >/dev/null
cmake --build "$top/build" -j "$(nproc)" >/dev/null
cmake --install "$top/build" >/dev/null
