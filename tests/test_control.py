"""Pause, resume and stop from the keyboard, through a pseudo-terminal.

Searches print every entry of a generated tree; the terminal is read only as
fast as each test needs, so a search lasts while its commands are typed.
Every wait is for a printed line, never for a sleep that happens to be long.
"""

import os
import time
import unittest

from tovren_env import (FINAL_LINE, FOLDER_PROMPT, HINT, KEYWORD_PROMPT, PAUSED, POOL_THREADS,
                        RESUMED, STOPPING, SUMMARY_RE, Session, TovrenCase, WINDOWS, lasting,
                        make_bulk_tree, path_lines, remove, scratch, unix_only)

ROOT = None
FLAT = None
ENTRIES = {}  # folder -> number of entries below it
FLAT_ENTRIES = lasting(30000)


def setUpModule():
    global ROOT, FLAT, ENTRIES
    deep_entries = []

    def build(root):
        flat, deep = os.path.join(root, "flat"), os.path.join(root, "deep")
        os.mkdir(flat)
        os.mkdir(deep)
        # Phase one sees the flat folder's entries; phase two the deep tree's,
        # below its top level, more still.
        for i in range(FLAT_ENTRIES):
            with open(os.path.join(flat, f"entry{i}.txt"), "wb"):
                pass
        # Under Wine a tenth: still more than the flat folder's fifth.
        deep_levels = (4, 10, 10) if WINDOWS else (4, 10, 10, 10)
        deep_entries[:] = [make_bulk_tree(deep, dirs_per_level=deep_levels, files_per_dir=20)]
    ROOT = scratch("tovren-control-", 125000, folders=4500, build=build)
    FLAT = os.path.join(ROOT, "flat")
    ENTRIES = {FLAT: FLAT_ENTRIES, os.path.join(ROOT, "deep"): deep_entries[0]}


def tearDownModule():
    remove(ROOT)


class Commands(TovrenCase):
    def setUp(self):
        self.session = Session(self.terminal())
        self.term = self.session.console

    def start_search(self, folder, keyword=""):
        return self.session.begin(folder, keyword)

    def finish(self, start):
        """Reads to the end of the session; returns (printed paths, total,
        the offset after the final line)."""
        found = self.session.finish(after=start)
        return found.paths(ROOT), found.total, found.end

    def test_pause_then_resume_in_both_phases(self):
        for folder in [FLAT, os.path.join(ROOT, "deep")]:
            start = self.start_search(folder)
            self.term.send("p\n")
            paused_at = self.term.expect(PAUSED + "\n", start=start)
            # Workers look at the flags before each entry; those already past
            # the gate may still print, one per worker at most.
            self.term.drain(0.5)
            after_pause = path_lines(self.term.text(), ROOT, paused_at)
            self.assertLessEqual(len(after_pause), POOL_THREADS, folder)
            self.assertIsNone(SUMMARY_RE.search(self.term.text(), start))
            self.term.send("r\n")
            resumed_at = self.term.expect(RESUMED + "\n", start=paused_at)
            lines, total, end = self.finish(resumed_at)
            everything = path_lines(self.term.text(), ROOT, start, end)
            self.assertEqual(total, len(everything))
            self.assertEqual(len(everything), len(set(everything)))
            self.term.send("\n")
            self.term.expect(FOLDER_PROMPT, start=end)

    def test_stop_in_each_phase_and_while_paused(self):
        cases = [(FLAT, False), (os.path.join(ROOT, "deep"), False), (FLAT, True),
                 (os.path.join(ROOT, "deep"), True)]
        for folder, pause_first in cases:
            start = self.start_search(folder)
            if pause_first:
                self.term.send("p\n")
                start = self.term.expect(PAUSED + "\n", start=start)
            self.term.send("s\n")
            stop_at = self.term.expect(STOPPING + "\n", start=start)
            lines, total, end = self.finish(stop_at)
            text = self.term.text()
            self.assertEqual(total, len(path_lines(text, ROOT, text.rfind(HINT, 0, stop_at), end)))
            # The stop cut the search short.
            self.assertLess(total, ENTRIES[folder], (folder, pause_first))
            # No Enter is awaited after a stop: the next prompt follows at once.
            self.term.expect(FINAL_LINE + "\n" + FOLDER_PROMPT, start=stop_at)

    def test_next_session_starts_unpaused_with_its_own_count(self):
        start = self.start_search(FLAT)
        self.term.send("p\n")
        self.term.expect(PAUSED + "\n", start=start)
        self.term.send("s\n")
        self.term.expect(FINAL_LINE, start=start)
        # Of 30,000 entries, entry2999 matches itself and entry29990 to 29999.
        tenth = FLAT_ENTRIES // 10 - 1
        start = self.start_search(FLAT, f"entry{tenth}")
        lines, total, _ = self.finish(start)
        self.assertEqual(sorted(lines), sorted(os.path.join(FLAT, f"entry{n}.txt") for n in
                                               [tenth] + list(range(tenth * 10, FLAT_ENTRIES))))
        self.assertEqual(total, 11)

    def test_commands_are_trimmed_and_others_ignored(self):
        start = self.start_search(FLAT)
        for ignored in ["P", "pause", "p r", "", "  ", "s s", "ps"]:
            self.term.send(ignored + "\n")
        self.term.send("r\n")  # resume while not paused still answers
        at = self.term.expect(RESUMED + "\n", start=start)
        self.term.send(" p \n")
        at = self.term.expect(PAUSED + "\n", start=at)
        self.term.send("p\t\n")
        at = self.term.expect(PAUSED + "\n", start=at)
        self.term.send("r\n")
        _, _, end = self.finish(at)
        text = self.term.text()[start:end]
        self.assertEqual(text.count(PAUSED), 2)
        self.assertEqual(text.count(RESUMED), 2)
        self.assertNotIn(STOPPING, text)

    def test_enter_awaited_after_normal_end_and_its_text_discarded(self):
        start = self.start_search(FLAT, f"entry{FLAT_ENTRIES - 1}")
        _, total, end = self.finish(start)
        self.assertEqual(total, 1)
        self.term.drain(0.3)
        self.assertNotIn(FOLDER_PROMPT, self.term.text()[end:])
        self.term.send("s\n")  # acts like a bare Enter once the search is over
        after = self.term.expect(FOLDER_PROMPT, start=end)
        self.assertNotIn(STOPPING, self.term.text()[end:after])

    def test_command_typed_before_the_search_starts_acts_first(self):
        self.term.send(f"{FLAT}\n")
        asked = self.term.expect("Enter keyword: ")
        self.term.send("\np\n")  # the keyword and, at once, a command
        start = self.term.expect(HINT + "\n")
        # The message may come before the header or after it, but the search
        # is paused from its start: nothing is printed until it is stopped.
        paused_at = self.term.expect(PAUSED + "\n", start=asked)
        self.term.drain(0.3)
        self.assertLessEqual(len(path_lines(self.term.text(), ROOT, max(start, paused_at))),
                             POOL_THREADS)
        self.term.send("s\n")
        _, total, _ = self.finish(start)
        self.assertLess(total, FLAT_ENTRIES)


class PipedInput(TovrenCase):
    @unix_only("the /proc entries of a program under Wine show Wine's threads too")
    def test_exhausted_input_costs_no_processor_time(self):
        console = self.piped()
        proc = console.proc
        console.send(os.fsencode(FLAT) + b"\n")
        console.expect(KEYWORD_PROMPT)
        # Every thread but the keyboard listener is running by now.
        before = set(os.listdir(f"/proc/{proc.pid}/task"))
        console.send(b"\n")
        proc.stdin.close()
        # Read slowly so that the search, and the listener at end of input
        # beside it, last about two seconds.
        began = time.monotonic()
        listener_cpu = None
        while True:
            chunk = os.read(console.fd, 8192)
            if not chunk:
                break
            console.received(chunk)
            elapsed = time.monotonic() - began
            if listener_cpu is None and elapsed > 1.5:
                listener_cpu = sum(thread_cpu_seconds(proc.pid, t)
                                   for t in set(os.listdir(f"/proc/{proc.pid}/task")) - before)
            if elapsed < 2:
                time.sleep(0.02)
        _, status, _ = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 0, console.errors())
        self.assertGreater(time.monotonic() - began, 1.5)
        # A listener that re-read its ended input at once would have spent
        # most of those 1.5 seconds on the processor; one that has ended
        # spends nothing.
        self.assertIsNotNone(listener_cpu)
        self.assertLess(listener_cpu, 0.2)
        out = console.text()
        self.assertEqual(len(path_lines(out, ROOT)), FLAT_ENTRIES)
        self.assertTrue(out.endswith(FINAL_LINE + "\n" + FOLDER_PROMPT + "\n"))


def thread_cpu_seconds(pid, tid):
    """Processor time of one thread of the process; 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return 0.0
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
