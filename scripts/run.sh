#!/usr/bin/env bash
# Sets up, builds and starts Tovren.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tovren >/dev/null
exec build/release/tovren
