#!/usr/bin/env bash
# Installs what building and testing Tovren needs. Safe to run again: it only
# installs what is missing (see ensure_packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: the compiler and build tools, the libraries, clang with
# its runtime for the sanitizer and fuzzing runs, clang-format for the format
# check, pyflakes for the check of the Python, lintian for the check of the
# Debian package, pyte, a terminal screen that the tests draw what a terminal
# received on, and the file systems the cache's tests mount: libfuse3 with
# pkg-config for the stand-in share they build, fusefat and exfat-fuse with
# the tools that make their images.
packages=(g++ cmake make python3 libgtest-dev libgmock-dev libtbb-dev libedit-dev clang
  libclang-rt-dev clang-format pyflakes3 lintian python3-pyte pkg-config libfuse3-dev fusefat
  exfat-fuse dosfstools exfatprogs)
# fuse and fuse3 conflict, and fusefat and exfat-fuse take either: bring fuse3
# only where neither's fusermount is there.
command -v fusermount3 >/dev/null 2>&1 || command -v fusermount >/dev/null 2>&1 ||
  packages+=(fuse3)
# npm, for the Unicode data the table check reads, often comes with a Node.js
# of another packaging; only the command matters.
command -v npm >/dev/null 2>&1 || packages+=(npm)
bash scripts/ensure_packages.sh "${packages[@]}"
