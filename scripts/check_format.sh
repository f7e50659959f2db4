#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format makes of it, and
# shows the difference. The generated Unicode tables are left as written.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
  if ! diff -u "$file" <(clang-format --style=file "$file") >/tmp/tovren-format.diff; then
    cat /tmp/tovren-format.diff
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^src/text/unicode_tables.cpp$')
[ "$status" = 0 ] && echo "format: clean" || echo "format: run clang-format -i on the files above" >&2
exit "$status"
