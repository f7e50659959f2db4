#!/usr/bin/env bash
# Installs what building and testing Tovren needs. Safe to run again: it only
# installs what is missing (see ensure_packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: the compiler and build tools, the libraries, clang with
# its runtime for the sanitizer and fuzzing runs, clang-format for the format
# check, pyflakes for the check of the Python, lintian for the check of the
# Debian package, and pyte, a terminal screen that the tests draw what a
# terminal received on.
packages=(g++ cmake make python3 libgtest-dev libgmock-dev libtbb-dev libedit-dev clang
  libclang-rt-dev clang-format pyflakes3 lintian python3-pyte)
# npm, for the Unicode data the table check reads, often comes with a Node.js
# of another packaging; only the command matters.
command -v npm >/dev/null 2>&1 || packages+=(npm)
bash scripts/ensure_packages.sh "${packages[@]}"
