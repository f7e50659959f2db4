#!/usr/bin/env bash
# Installs what building and testing Tovren needs. Safe to run again: it only
# installs what is missing. On Debian and Ubuntu it uses apt-get (as root, or
# through sudo); elsewhere it says what to install.
set -euo pipefail

# Debian package that provides each tool or library.
packages=(
  g++ cmake make python3 libgtest-dev libgmock-dev libtbb-dev
  libbenchmark-dev clang libclang-rt-dev
)

missing=()
if command -v dpkg-query >/dev/null 2>&1; then
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  # npm often comes with a Node.js package of another name; only the command matters.
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if [ ${#missing[@]} -eq 0 ]; then
    exit 0
  fi
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "setup: not root and no sudo; install these packages: ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  exit 0
fi

cat >&2 <<'MSG'
setup: this system has no apt-get. Install these, then run the command again:
  a C++20 compiler (g++ 12 or clang 14 or newer), CMake 3.25 or newer, make,
  Python 3, GoogleTest and GoogleMock, oneTBB (2021 or newer),
  Google Benchmark, and for the sanitizer and fuzzing runs clang with its
  compiler-rt runtime; npm is only needed to check the Unicode tables.
MSG
for tool in c++ cmake python3; do
  command -v "$tool" >/dev/null 2>&1 || exit 1
done
