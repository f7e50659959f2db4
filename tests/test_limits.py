"""Searches under resource limits set in a child shell: every run either
prints the whole result with status 0, or ends with one line of report on
standard error and status 1. Never an abort, never a short list with
status 0."""

import os
import shutil
import subprocess
import unittest

from tovren_env import (BIN, SANITIZED, TovrenCase, depth_level, make_bulk_tree, plain_env,
                        printed_paths, remove, scratch, search_input, summary_total, unix_only)

ROOT = None
TREE = None
EXPECTED = None
# Hundreds of empty folders and one that is not, at the top: the depth
# decision opens many at once.
SHALLOW = None
SHALLOW_EXPECTED = None
AFFINITY = sorted(os.sched_getaffinity(0))
# The pool is twice the processors, so both a small and the whole set.
CPU_SETS = sorted({",".join(map(str, AFFINITY[:2])), ",".join(map(str, AFFINITY))})


def setUpModule():
    global ROOT, TREE, EXPECTED, SHALLOW, SHALLOW_EXPECTED

    def build(root):
        tree = os.path.join(root, "tree")
        os.mkdir(tree)
        # Wide and deep: the workers hold many directories open at once.
        make_bulk_tree(tree, dirs_per_level=(8, 8, 8, 8), files_per_dir=2)
        for i in range(400):
            os.makedirs(os.path.join(root, "shallow", f"empty{i}"))
        os.makedirs(os.path.join(root, "shallow", "full", "inner"))
    ROOT = scratch("tovren-limits-", 15000, folders=5100, build=build)
    TREE = os.path.join(ROOT, "tree")
    EXPECTED = every_entry(TREE)
    SHALLOW = os.path.join(ROOT, "shallow")
    # Depth level 2: the folders at the top are examined once, those below
    # them and deeper once.
    SHALLOW_EXPECTED = sorted([os.path.join(SHALLOW, f"empty{i}") for i in range(400)] +
                              [os.path.join(SHALLOW, "full"),
                               os.path.join(SHALLOW, "full", "inner")])


def every_entry(folder):
    return sorted(os.path.join(dirpath, name) for dirpath, dirnames, filenames in os.walk(folder)
                  for name in dirnames + filenames)


def tearDownModule():
    remove(ROOT)


def limited_run(limit, cpus, folder=None):
    """Searches `folder` (TREE) for everything with `limit` (ulimit's options
    and value) set in a child shell, on processors `cpus`."""
    script = f'ulimit {limit} && exec taskset -c {cpus} "$0"'
    return subprocess.run(["bash", "-c", script, BIN], input=search_input(folder or TREE, ""),
                          capture_output=True, env=plain_env(), timeout=120, close_fds=True)


@unix_only("ulimit and taskset limit a Linux process; Wine needs far more to start at all")
@unittest.skipUnless(shutil.which("taskset"), "taskset is not installed")
class UnderLimits(TovrenCase):
    def check(self, limit, cpus, folder=None, expected=None, depth=None):
        """Whole result or one-line report; returns which it was."""
        folder = folder or TREE
        out = limited_run(limit, cpus, folder)
        what = (limit, cpus, folder, out.returncode, out.stderr[-500:])
        if out.returncode == 0:
            self.assertEqual(out.stderr, b"", what)
            self.assertSameLines(printed_paths(out.stdout, folder), expected or EXPECTED, str(what))
            self.assertEqual(summary_total(out.stdout), len(expected or EXPECTED), what)
            if depth is not None:
                self.assertEqual(depth_level(out.stdout), depth, what)
            return "whole"
        self.assertEqual(out.returncode, 1, what)
        self.assertRegex(out.stderr.decode("utf-8", "replace"), r"\Atovren: [^\n]+\n\Z", what)
        return "report"

    @unittest.skipIf(SANITIZED, "the sanitizers reserve terabytes of address space up front")
    def test_address_space(self):
        # From too little to start at all, past where the pool starts but the
        # search may not finish, to plenty.
        limits = [8000 + i * i * 1400 for i in range(40)]
        for cpus in CPU_SETS:
            seen = {kib: self.check(f"-v {kib}", cpus) for kib in limits}
            self.assertEqual(self.check("-v unlimited", cpus), "whole", cpus)
            # A thread's stack and a little more each is enough: no memory
            # pool reserved for every thread.
            pool = 2 * len(cpus.split(","))
            self.assertEqual(self.check(f"-v {48000 + 12000 * pool}", cpus), "whole", cpus)
            self.assertEqual(set(seen.values()), {"whole", "report"}, cpus)
            # Just below where a whole search fits, the pool starts and a
            # later thread or allocation fails: look closely there.
            low = max(k for k in limits if seen[k] == "report" and
                      any(seen[w] == "whole" for w in limits if w > k))
            high = min(k for k in limits if k > low and seen[k] == "whole")
            while high - low > 2000:
                middle = (low + high) // 2
                if self.check(f"-v {middle}", cpus) == "whole":
                    high = middle
                else:
                    low = middle
            for kib in range(high - 40000, high + 8000, 2000):
                self.check(f"-v {kib}", cpus)

    # The sanitizers' runtimes need descriptors of their own (a type check
    # opens a pipe to probe memory), and a walk that uses what the limit
    # leaves gives them none: they then report faults that are not there.
    @unittest.skipIf(SANITIZED, "the sanitizers need descriptors the walk is allowed to use")
    def test_descriptors(self):
        # The pool holds many directories open at once when it may; with few
        # descriptors the rest wait by their paths. Twelve leave room for the
        # standard streams and what a test runner passes down, so from there
        # up nothing short of the whole result will do.
        limits = [64, 32, 24, 16, 12, 10, 8, 6]
        for cpus in CPU_SETS:
            for limit in limits:
                for folder, expected, depth in ((TREE, EXPECTED, 2),
                                                (SHALLOW, SHALLOW_EXPECTED, 2)):
                    seen = self.check(f"-n {limit}", cpus, folder, expected, depth)
                    if limit >= 12:
                        self.assertEqual(seen, "whole", (limit, cpus, folder))


if __name__ == "__main__":
    unittest.main()
