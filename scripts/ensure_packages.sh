#!/usr/bin/env bash
# Installs the named Debian packages that are missing, with apt-get as root
# or through sudo; elsewhere it names them and fails. Safe to run again.
#
#   scripts/ensure_packages.sh PACKAGE...
#
# TOVREN_NO_INSTALL=1 only checks.
set -euo pipefail

missing=()
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: this system has no dpkg; install the equivalents of: $*" >&2
  exit 1
fi
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ -n "${TOVREN_NO_INSTALL:-}" ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  exit 1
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
# The package lists may be stale or absent on a fresh machine.
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
