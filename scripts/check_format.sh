#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format makes of it, and
# shows the difference; then when pyflakes finds a fault in the Python of the
# tests, the benchmarks or the scripts. The generated Unicode tables are left
# as written.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
diff_file=$(mktemp "${TMPDIR:-/tmp}/tovren-format.XXXXXX")
trap 'rm -f "$diff_file"' EXIT
while IFS= read -r file; do
  if ! diff -u "$file" <(clang-format --style=file "$file") >"$diff_file"; then
    cat "$diff_file"
    status=1
  fi
done < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v '^src/text/unicode_tables.cpp$')
[ "$status" = 0 ] && echo "format: clean" || echo "format: run clang-format -i on the files above" >&2
if ! pyflakes3 tests bench scripts; then
  echo "pyflakes: fix the Python above" >&2
  status=1
else
  echo "pyflakes: clean"
fi
exit "$status"
