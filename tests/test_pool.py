"""The worker pool is twice the processors the process may run on, whatever
that set is: taskset, not the program, decides it here."""

import os
import re
import shutil
import subprocess
import unittest

from tovren_env import BIN, plain_env, unix_only

ANNOUNCEMENT = re.compile(r"\U0001f680 CPU logic threads: (\d+), set (\d+) threads to process\n")


@unittest.skipUnless(shutil.which("taskset"), "taskset is not installed")
@unix_only("on Windows the count is GetSystemInfo's, which no affinity mask changes")
class PoolSize(unittest.TestCase):
    def test_twice_the_processors_of_the_affinity_set(self):
        available = sorted(os.sched_getaffinity(0))
        for count in sorted({1, 2, len(available)}):
            cpus = ",".join(str(c) for c in available[:count])
            with self.subTest(cpus=cpus):
                out = subprocess.run(["taskset", "-c", cpus, BIN], input=b"", env=plain_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                text = out.stdout.decode()
                found = ANNOUNCEMENT.findall(text)
                self.assertEqual(found, [(str(count), str(2 * count))], text)


if __name__ == "__main__":
    unittest.main()
