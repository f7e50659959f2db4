"""The terminal left as Tovren found it: a program ended from outside while
it prints coloured paths leaves no colour behind, and an answer ended
without a line break does not run into the next line."""

import os
import re
import signal
import subprocess
import tempfile
import unittest

from tovren_env import (FINAL_LINE, FOLDER_PROMPT, HINT, INVALID, KEYWORD_PROMPT, STEP_DEADLINE,
                        TovrenCase, plain_env, styled, unix_only)

SGR = re.compile(rb"\x1b\[[0-9;]*m")
RESET = b"\x1b[0m"
ROOT = None
FLAT = None


def setUpModule():
    global ROOT, FLAT
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    ROOT = tempfile.mkdtemp(prefix="tovren-terminal-", dir=base)
    FLAT = os.path.join(ROOT, "flat")
    os.mkdir(FLAT)
    # Long enough in printing that a signal lands while paths still flow.
    for i in range(30000):
        with open(os.path.join(FLAT, f"entry{i}.txt"), "wb"):
            pass


def tearDownModule():
    subprocess.run(["rm", "-rf", ROOT])


def ctrl_c(term):
    term.send(b"\x03")


def kill_with(number):
    return lambda term: os.kill(term.pid, number)


@unix_only("Wine re-renders what a program writes to a pseudo-terminal")
class EndedFromOutside(TovrenCase):
    # A lost reset showed in most runs before; a rarer race still shows in
    # one of twenty.
    RUNS = 60

    def end_mid_search(self, end, env):
        """Starts a search of the flat folder, applies `end` once paths are
        being printed, and reads to the end: the exit status and every byte
        the terminal received."""
        term = self.terminal(env=env)
        term.send(FLAT + "\n\n")
        start = term.expect(HINT)
        term.expect(re.compile(re.escape(FLAT) + "/entry"), start=start)
        end(term)
        status = term.wait_exit()
        term.drain(STEP_DEADLINE)  # to the end of the output
        term.close()
        return status, term.buffer

    def test_colour_is_reset_whatever_ends_it(self):
        cases = [
            # name, how it is ended, the signal that must end it, runs
            ("Ctrl-C", ctrl_c, signal.SIGINT, self.RUNS),
            ("SIGTERM", kill_with(signal.SIGTERM), signal.SIGTERM, self.RUNS // 4),
            ("SIGHUP", kill_with(signal.SIGHUP), signal.SIGHUP, self.RUNS // 4),
        ]
        for name, end, number, runs in cases:
            for run in range(runs):
                status, out = self.end_mid_search(end, plain_env())
                what = (name, run, out[-300:])
                self.assertEqual(status, -number, what)
                colours = SGR.findall(out)
                self.assertIn(b"\x1b[36m", colours, what)
                self.assertEqual(colours[-1], RESET, what)

    def test_no_colour_nothing_added(self):
        status, out = self.end_mid_search(ctrl_c, plain_env(NO_COLOR="1"))
        self.assertEqual(status, -signal.SIGINT)
        self.assertEqual(SGR.findall(out), [], out[-300:])

    def test_an_interrupt_ignored_at_start_stays_ignored(self):
        term = self.terminal(env=plain_env(),
                             preexec=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        term.send(FLAT + "\n\n")
        start = term.expect(HINT)
        term.expect(re.compile(re.escape(FLAT) + "/entry"), start=start)
        ctrl_c(term)
        term.expect(FINAL_LINE, timeout=120, start=start)
        term.send("\n")
        term.expect(styled(FOLDER_PROMPT), start=start)


@unix_only("Wine re-renders what a program writes to a pseudo-terminal")
class AnswerEndedWithoutLineBreak(TovrenCase):
    """Ctrl-D twice after typing ends the answer without a line break; the
    next line must still begin on a line of its own. Where the prompts edit
    their lines, Ctrl-D after typing ends nothing, so these read plainly."""

    def test_next_output_begins_a_new_line(self):
        missing = os.path.join(ROOT, "missing")
        cases = [
            # typed before Ctrl-D twice at the folder prompt, what follows it
            (missing, "\n" + INVALID + FOLDER_PROMPT),
            (FLAT, "\n\U0001f4c1 Dept folder lever: 1\n" + KEYWORD_PROMPT),
        ]
        for typed, follows in cases:
            term = self.terminal(env=plain_env(NO_COLOR="1"), terminal_type="dumb")
            start = len(term.text())
            term.send(typed.encode() + b"\x04\x04")
            end = term.expect(follows, start=start)
            self.assertEqual(term.text()[start:end], follows, typed)

    def test_whole_lines_unchanged(self):
        term = self.terminal(env=plain_env(NO_COLOR="1"), terminal_type="dumb")
        start = len(term.text())
        term.send(FLAT + "\n")
        follows = "\U0001f4c1 Dept folder lever: 1\n" + KEYWORD_PROMPT
        end = term.expect(follows, start=start)
        self.assertEqual(term.text()[start:end], follows)


if __name__ == "__main__":
    unittest.main()
