"""Match lines when every entry is printed by many workers at once: each
line whole and once, to a pipe and to a file, whatever ends it, and those
directly inside the folder before any deeper one."""

import os
import subprocess
import tempfile
import unittest

from tovren_env import (COMMAND, SANITIZED, WINDOWS, TovrenCase, plain_env, printed_paths, run,
                        search_input, summary_total, with_slashes)

# Long names fill a worker's gathered lines many times over in one search,
# so that full buffers meet at the output while others are still filling.
TOP_FILES = 400
FOLDERS = 24
FILES_EACH = 250
ROUNDS = 3 if SANITIZED or WINDOWS else 8


def long_name(i, j):
    return f"entry-{i:03d}-{j:04d}-" + "x" * (60 + (i * 7 + j) % 90)


class ManyWorkers(TovrenCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.work.name, "tree")
        os.mkdir(cls.root)
        top = [f"top-{j:04d}-" + "y" * (j % 120) for j in range(TOP_FILES)]
        deep = []
        for name in top:
            open(os.path.join(cls.root, name), "wb").close()
        for i in range(FOLDERS):
            folder = f"folder-{i:02d}"
            os.mkdir(os.path.join(cls.root, folder))
            top.append(folder)
            for j in range(FILES_EACH):
                name = os.path.join(folder, long_name(i, j))
                open(os.path.join(cls.root, name), "wb").close()
                deep.append(name)
        cls.top = {os.path.join(cls.root, e) for e in top}
        cls.expected = sorted(cls.top | {os.path.join(cls.root, e) for e in deep})

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def check_paths(self, paths, msg):
        # Sorted comparison shows a split, lost or doubled line in the diff.
        self.assertSameLines(paths, self.expected, msg)
        first_deep = next(i for i, p in enumerate(paths) if p not in self.top)
        self.assertTrue(all(p not in self.top for p in paths[first_deep:]),
                        f"{msg}: an entry directly inside the folder came after a deeper one")

    def one_shot(self, terminator, to_file):
        args = ["-0"] if terminator == "\0" else []
        with tempfile.TemporaryFile() as sink:
            out = subprocess.run([*COMMAND, *args, "--", self.root, ""], stdin=subprocess.DEVNULL,
                                 stdout=sink if to_file else subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=plain_env(), timeout=120)
            if to_file:
                sink.seek(0)
                out.stdout = sink.read()
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        out.stdout = with_slashes(out.stdout)
        text = out.stdout.decode("utf-8")
        self.assertTrue(text.endswith(terminator), repr(text[-80:]))
        return text[:-1].split(terminator)

    def test_one_shot_lines_whole_and_once(self):
        for terminator, to_file in (("\n", False), ("\n", True), ("\0", False), ("\0", True)):
            for round_ in range(ROUNDS):
                msg = f"terminator {terminator!r}, {'file' if to_file else 'pipe'}, run {round_}"
                self.check_paths(self.one_shot(terminator, to_file), msg)

    def test_session_lines_whole_and_once_before_its_summary(self):
        for to_file in (False, True):
            for round_ in range(ROUNDS):
                msg = f"session, {'file' if to_file else 'pipe'}, run {round_}"
                with tempfile.TemporaryFile() as sink:
                    out = run(search_input(self.root, ""),
                              stdout=sink if to_file else subprocess.PIPE, timeout=120)
                    if to_file:
                        sink.seek(0)
                        out.stdout = with_slashes(sink.read())
                self.assertEqual((out.returncode, out.stderr[-2000:]), (0, b""), msg)
                # Only what stands before the summary counts.
                self.check_paths(printed_paths(out.stdout, self.root), msg)
                self.assertEqual(summary_total(out.stdout), len(self.expected), msg)

if __name__ == "__main__":
    unittest.main()
