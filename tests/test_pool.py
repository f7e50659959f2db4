"""The worker pool is twice the processors the process may run on, whatever
that set is: the affinity set, not the program, decides it here. The one
check of that rule: what the program announces, and the threads it runs."""

import os
import re
import unittest

from tovren_env import (PAUSED, PROCESSORS, SANITIZED, WINDOWS, Session, TovrenCase, lasting,
                        remove, scratch)

ANNOUNCEMENT = re.compile(r"\U0001f680 CPU logic threads: (\d+), set (\d+) threads to process\n")
FLAT = None
ENTRIES = lasting(30000)  # a search that outlasts the count


def setUpModule():
    global FLAT

    def build(root):
        for i in range(ENTRIES):
            with open(os.path.join(root, f"entry{i}.txt"), "wb"):
                pass
    FLAT = scratch("tovren-pool-", ENTRIES, folders=1, build=build)


def tearDownModule():
    remove(FLAT)


class PoolSize(TovrenCase):
    def test_twice_the_processors_of_the_affinity_set(self):
        # Windows counts every processor of the machine (GetSystemInfo),
        # which no affinity mask changes.
        available = [None] if WINDOWS else sorted(os.sched_getaffinity(0))
        for count in sorted({1, 2, len(available)} & set(range(1, len(available) + 1))):
            cpus = available[:count]
            with self.subTest(cpus=cpus):
                term = self.terminal(
                    preexec=None if WINDOWS else lambda: os.sched_setaffinity(0, cpus))
                processors = PROCESSORS if WINDOWS else count
                found = ANNOUNCEMENT.findall(term.text())
                self.assertEqual(found, [(str(processors), str(2 * processors))], term.text())
                if WINDOWS:
                    # Under Wine /proc shows Wine's threads, not the program's.
                    continue
                session = Session(term)
                start = session.begin(FLAT)
                term.send("p\n")
                term.expect(PAUSED + "\n", start=start)
                threads = len(os.listdir(f"/proc/{term.pid}/task"))
                # The main thread, the keyboard listener and the watch on the
                # terminal's writes run beside the pool, and ThreadSanitizer's
                # runtime adds a thread of its own.
                runtime = 1 if SANITIZED and "thread" in os.environ["TOVREN_SANITIZE"] else 0
                self.assertEqual(threads, 2 * processors + 3 + runtime)
                term.send("s\n")
                session.stopped()


if __name__ == "__main__":
    unittest.main()
