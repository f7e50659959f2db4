"""Hundreds of pause and resume commands typed as fast as the terminal takes
them, then a stop, session after session in one process: every search ends,
counts what it printed, and leaves the next one unpaused."""

import os
import select
import unittest

from tovren_env import (PAUSED, RESUMED, STOPPING, SUMMARY_RE,
                        Session, TovrenCase, make_bulk_tree, path_lines, remove, scratch)

ROOT = BIG = SMALL = None
BIG_ENTRIES = 0
SMALL_NAMES = [f"small{i}.txt" for i in range(20)]
STORMS, PAIRS = 20, 10  # bursts of pause and resume in each session


def setUpModule():
    global ROOT, BIG, SMALL

    def build(root):
        global BIG_ENTRIES
        big, small = os.path.join(root, "big"), os.path.join(root, "small")
        os.mkdir(big)
        os.mkdir(small)
        BIG_ENTRIES = make_bulk_tree(big, dirs_per_level=(5, 10, 10, 10), files_per_dir=40)
        assert BIG_ENTRIES >= 200000, BIG_ENTRIES
        for name in SMALL_NAMES:
            open(os.path.join(small, name), "wb").close()
    ROOT = scratch("tovren-stress-", 230000, folders=5600, build=build)
    BIG = os.path.join(ROOT, "big")
    SMALL = os.path.join(ROOT, "small")


def tearDownModule():
    remove(ROOT)


def type_lines(term, data):
    """Types `data`, reading what the program prints only while the terminal
    takes no more input, so that neither side waits on the other for good
    and the search gets no further than the checks let it."""
    data = data.encode()
    while data:
        readable, writable, _ = select.select([term.fd], [term.input_fd], [], 30)
        if not readable and not writable:
            raise AssertionError("the terminal took no input for 30 s")
        if writable:
            os.set_blocking(term.input_fd, False)
            try:
                data = data[os.write(term.input_fd, data[:256]):]
            except BlockingIOError:
                pass
            finally:
                os.set_blocking(term.input_fd, True)
        elif readable:
            term.received(os.read(term.fd, term.read_size))


def split_heads(text, folder):
    """How many paths the terminal's echo of a typed command split inside
    the folder's own prefix. The echo lands wherever the output stands when
    the command arrives; inside the prefix it leaves a line of the prefix's
    start and the echoed letter, and the path's rest on a line of its own,
    neither of which `path_lines` takes for a path."""
    inside = folder.rstrip("/") + "/"
    heads = 0
    for line in text.split("\n"):
        line = line.rstrip("\r")
        head = line[:-1]
        if head and line[-1] in "prs" and inside.startswith(head) and head != inside:
            heads += 1
    return heads


class RapidCommands(TovrenCase):
    def test_sessions_of_rapid_pause_resume_then_stop(self):
        session = Session(self.terminal())
        term = session.console
        # Each search must outlast its storms on a machine of any speed. Read
        # only as the checks need, the output holds the search back: a storm
        # lets through about a terminal's buffer of paths, the storms of a
        # session under 2 MB of the more than 12 MB the big tree prints.
        term.read_size = 4096
        for session_number in range(10):
            term.buffer = b""  # the sessions before are checked already
            session.at = 0
            start = at = session.begin(BIG, typed="")
            for _ in range(STORMS):
                type_lines(term, "p\nr\n" * PAIRS)
                for _ in range(PAIRS):
                    at = term.expect(RESUMED + "\n", start=at)
                # Workers run again between storms: a path after the last resume.
                at = term.expect("\n" + BIG + "/", start=at - 1)
            # Every other session stops while paused, with workers asleep.
            paused_last = session_number % 2 == 1
            type_lines(term, "p\ns\n" if paused_last else "s\n")
            # No Enter is awaited after a stop: the next prompt follows.
            found = session.stopped()
            text, end = found.text, session.at
            summary = SUMMARY_RE.search(text, start)
            lines = path_lines(text[start:summary.start()], BIG)
            what = f"session {session_number}"
            before = text[start:summary.start()]
            self.assertEqual(found.total, len(lines) + split_heads(before, BIG), what)
            self.assertEqual(len(lines), len(set(lines)), what)
            # Each command is answered, and the next one read, within about a
            # terminal's buffer of paths, however fast the workers print.
            self.assertLess(len(lines), BIG_ENTRIES // 4, what + ": commands answered late")
            self.assertEqual(path_lines(text[summary.end():end], BIG), [], what)
            said = text[start:end]
            self.assertEqual(said.count(PAUSED), STORMS * PAIRS + paused_last, what)
            self.assertEqual(said.count(RESUMED), STORMS * PAIRS, what)
            self.assertEqual(said.count(STOPPING), 1, what)

            # Nothing typed now: this search ends only if it starts unpaused.
            session.begin(SMALL, typed="")
            found = session.finish(timeout=60)
            lines = found.paths(SMALL)
            self.assertSameLines(lines, [os.path.join(SMALL, n) for n in SMALL_NAMES], what)
            self.assertEqual(found.total, len(lines), what)
            session.enter()

if __name__ == "__main__":
    unittest.main()
