#!/usr/bin/env bash
# Times Tovren against fd, GNU find, bfs, ripgrep and a bare parallel walk on
# generated trees of every shape, on /usr, cold, and on a slow FUSE share
# (bench/measure.py, which saves the numbers in results.json), then writes
# RESULTS.md and scaling.svg from them (bench/report.py).
#
#   bench/run.sh                  the full run, about 12 minutes on 15
#                                 processors; results go to bench/
#   bench/run.sh --quick          trees a tenth the size, fewer runs, about
#                                 2 minutes; results go to bench/out/ only
#   bench/run.sh --tovren PATH    measure that binary instead of building one
#   bench/run.sh --before PATH    measure an earlier binary beside it, for a
#                                 before-and-after table
#   bench/run.sh --cache-off      with the session's listing cache turned off
#                                 (TOVREN_CACHE_MIB=0), for the figures without it
#
# BUILD_DIR=DIR uses (and configures, if need be) that build folder instead of
# the release preset's. Trees go to /dev/shm when it is a tmpfs with room,
# else to $TMPDIR or /tmp; the cold tree goes to $DISK_TMPDIR or /var/tmp,
# which must lie on a disk. All are removed afterwards. Run as root for the
# cold rows (they drop the page cache) and the slow share (FUSE).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
out=bench
tovren=""
before=()
note="the current tree's release build"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); out=bench/out ;;
    --tovren) tovren="$2"; note="given with --tovren"; shift ;;
    --before) before=(--before "$2"); shift ;;
    --cache-off) export TOVREN_CACHE_MIB=0 ;;
    *) echo "usage: bench/run.sh [--quick] [--tovren PATH] [--before PATH] [--cache-off]" >&2
       exit 2 ;;
  esac
  shift
done
command="bench/run.sh${quick:+ --quick}${tovren:+ --tovren $tovren}${before:+ --before ${before[1]}}"
if [ "${TOVREN_CACHE_MIB:-}" = 0 ]; then command+=" --cache-off"; fi

packages=(hyperfine fd-find findutils bfs ripgrep time python3 python3-matplotlib g++ libtbb-dev
  gcc pkg-config libfuse3-dev)
# fuse and fuse3 conflict: bring fuse3 only where neither's fusermount is there.
command -v fusermount3 >/dev/null 2>&1 || command -v fusermount >/dev/null 2>&1 ||
  packages+=(fuse3)
scripts/ensure_packages.sh "${packages[@]}"

jobs=$(nproc)
mkdir -p bench/out
if [ -z "$tovren" ]; then
  if [ -n "${BUILD_DIR:-}" ]; then
    build="$BUILD_DIR"
    [ -f "$build/CMakeCache.txt" ] ||
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVREN_BENCH=ON >/dev/null
    cmake --build "$build" -j "$jobs" --target tovren >/dev/null
  else
    build=build/release
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs" --target tovren >/dev/null
  fi
  tovren="$build/tovren"
fi
# The floor shares nothing with the program, so it builds on its own, even
# while the program's build is broken.
floor=bench/out/walk_floor
if [ ! -x "$floor" ] || [ bench/walk_floor.cpp -nt "$floor" ]; then
  "${CXX:-c++}" -std=c++20 -O2 -DNDEBUG -Wall -Wextra -Wpedantic bench/walk_floor.cpp \
    -o "$floor" -ltbb -pthread
fi

# The slow share's server and the report, checked before anything is measured.
slow_fs=bench/out/slow_fs
if [ ! -x "$slow_fs" ] || [ bench/slow_fs.c -nt "$slow_fs" ]; then
  # shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
  "${CC:-cc}" -std=c11 -O2 -Wall -Wextra -Wpedantic bench/slow_fs.c -o "$slow_fs" \
    $(pkg-config fuse3 --cflags --libs)
fi
for check in bench/test_slow_fs.py bench/test_report.py; do
  if ! /usr/bin/python3 "$check" >bench/out/check.log 2>&1; then
    cat bench/out/check.log >&2
    exit 1
  fi
done

# A tree of a million entries takes about as many inodes.
scratch="${TMPDIR:-/tmp}"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] &&
   [ "$(df --output=iavail /dev/shm | tail -1)" -gt 1500000 ] &&
   [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 1500000 ]; then
  scratch=/dev/shm
fi

# Debian's python3, which sees Debian's matplotlib.
/usr/bin/python3 bench/measure.py "${quick[@]}" --tovren "$tovren" "${before[@]}" \
  --tovren-note "$note" --floor "$floor" --slow-fs "$slow_fs" --scratch "$scratch" \
  --disk-scratch "${DISK_TMPDIR:-/var/tmp}" --results "$out/results.json" --log bench/out \
  --command "$command"
/usr/bin/python3 bench/report.py "$out/results.json"
