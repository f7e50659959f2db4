#!/usr/bin/env bash
# Times Tovren against fd, GNU find and a bare parallel directory walk on
# generated trees and on /usr; writes bench/RESULTS.md and bench/scaling.svg.
#
#   bench/run.sh            the full run, about 5 minutes on 15 processors
#   bench/run.sh --quick    trees a tenth the size, fewer runs; results go to
#                           bench/out/ only
#
# BUILD_DIR=DIR uses (and configures, if need be) that build folder instead of
# the release preset's. Trees go to /dev/shm when it is a tmpfs with room,
# else to $TMPDIR or /tmp, and are removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
out=bench
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick); out=bench/out ;;
    *) echo "usage: bench/run.sh [--quick]" >&2; exit 2 ;;
  esac
done

# Debian package of each command the run needs.
declare -A wanted=([hyperfine]=hyperfine [fdfind]=fd-find [find]=findutils [python3]=python3
  [/usr/bin/time]=time)
missing=()
for cmd in "${!wanted[@]}"; do
  command -v "$cmd" >/dev/null 2>&1 || missing+=("${wanted[$cmd]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "bench: install ${missing[*]}" >&2; exit 1; }
    sudo=sudo
  fi
  command -v apt-get >/dev/null 2>&1 || { echo "bench: install ${missing[*]}" >&2; exit 1; }
  echo "bench: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
if [ -n "${BUILD_DIR:-}" ]; then
  build="$BUILD_DIR"
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVREN_BENCH=ON >/dev/null
  cmake --build "$build" -j "$jobs" --target tovren walk_floor >/dev/null
else
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target tovren walk_floor >/dev/null
fi

# A tree of a million entries takes about as many inodes.
scratch="${TMPDIR:-/tmp}"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] &&
   [ "$(df --output=iavail /dev/shm | tail -1)" -gt 1500000 ] &&
   [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 1500000 ]; then
  scratch=/dev/shm
fi

exec python3 bench/bench.py "${quick[@]}" --tovren "$build/tovren" \
  --floor "$build/bench/walk_floor" --scratch "$scratch" --out "$out" --log bench/out
