#!/usr/bin/env bash
# Builds, once each, the libraries that the distribution does not ship in the
# form a build needs, and installs each into ROOT/NAME/install; a library
# whose install is already there is left alone.
#
#   scripts/build_deps.sh [NAME...]    the named ones, or all of them
#
# ROOT is build/ unless TOVREN_DEPS_ROOT names another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
root=${TOVREN_DEPS_ROOT:-$repo/build}
mingw="-DCMAKE_TOOLCHAIN_FILE=$repo/cmake/mingw-w64.cmake"

# NAME | SOURCE | FILE THAT PROVES THE INSTALL | CMAKE ARGUMENTS
# - tbb-tsan: oneTBB with ThreadSanitizer, so that the sanitizer sees the
#   pool's synchronisation (the packaged library is not instrumented, and every
#   hand-over of work through it would look like a race).
# - tbb-mingw: oneTBB for 64-bit Windows, static, so that tovren.exe needs no
#   DLL beside it. Upstream calls a static oneTBB unsupported because two
#   copies in one process would each make a pool; tovren.exe links exactly one.
# - win-gtest: GoogleTest for 64-bit Windows, so that the unit tests
#   cross-build and run under Wine.
# oneTBB comes from the source of Debian's own libtbb-dev; tbbmalloc is left
# out, since the program does not use it.
table="
tbb-tsan  | tbb    | lib/cmake/TBB/TBBConfig.cmake     | -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF
tbb-mingw | tbb    | lib/cmake/TBB/TBBConfig.cmake     | $mingw -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF
win-gtest | gtest  | lib/cmake/GTest/GTestConfig.cmake | $mingw -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
"

source_folder() {
  case "$1" in
    tbb) bash scripts/fetch_tbb_source.sh ;;
    gtest)
      bash scripts/ensure_packages.sh googletest >&2
      echo /usr/src/googletest
      ;;
  esac
}

build_one() {
  local name=$1 source=$2 proof=$3 args=$4
  local top=$root/$name
  [ -f "$top/install/$proof" ] && return 0
  echo "building $name into $top/install"
  local from
  from=$(source_folder "$source")
  rm -rf "$top/build"
  mkdir -p "$top"
  # shellcheck disable=SC2086 # the arguments are words of the table
  cmake -S "$from" -B "$top/build" $args -DCMAKE_INSTALL_PREFIX="$top/install" \
    >"$top/build.log" 2>&1 || { tail -n 40 "$top/build.log" >&2; return 1; }
  # The compilers' warnings about the libraries' own code stay in the log.
  cmake --build "$top/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >>"$top/build.log" 2>&1 ||
    { tail -n 40 "$top/build.log" >&2; return 1; }
  cmake --install "$top/build" >>"$top/build.log" 2>&1 || { tail -n 40 "$top/build.log" >&2; return 1; }
}

rows=()
declare -A known=()
while IFS='|' read -r name source proof args; do
  name=${name//[[:space:]]/}
  [ -n "$name" ] || continue
  known[$name]=1
  rows+=("$name|${source//[[:space:]]/}|${proof//[[:space:]]/}|$args")
done <<<"$table"
for name in "$@"; do
  [ -n "${known[$name]:-}" ] || { echo "build_deps: no library called $name" >&2; exit 2; }
done
for row in "${rows[@]}"; do
  IFS='|' read -r name source proof args <<<"$row"
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    build_one "$name" "$source" "$proof" "$args"
  fi
done
