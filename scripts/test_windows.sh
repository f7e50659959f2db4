#!/usr/bin/env bash
# The Windows part of the test suite: cross-builds build/windows/tovren.exe
# and its unit tests, then, under one keep-alive Wine process for the whole
# run, runs the unit tests through ctest and the end-to-end tests through
# pipes and, for the terminal tests, in the console that Wine makes for a
# pseudo-terminal, verbosely, so that every case that cannot hold under Wine
# prints why it was skipped. The end-to-end tests include the check of the zip
# that cpack makes. The end-to-end files are those that tests/e2e_tests.txt
# lists, as for the Linux run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build_windows.sh
export TOVREN_BIN=$PWD/build/windows/tovren.exe
python3 tests/wine_env.py bash -c '
  set -uo pipefail
  failed=0
  # Now and then wine64 ends at once with no output at all, before the
  # test program has started: a test that failed so is run once more.
  ctest --preset windows -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --repeat until-pass:2 || failed=1
  while read -r name _; do
    case "${name}" in "" | "#"*) continue ;; esac
    echo "== tests/${name}.py (Windows build, under Wine)"
    python3 "tests/${name}.py" -v 2>&1 </dev/null || failed=1
  done <tests/e2e_tests.txt
  exit "${failed}"
'
