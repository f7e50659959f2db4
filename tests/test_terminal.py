"""The terminal left as Tovren found it: a program ended from outside while
it prints coloured paths leaves no colour behind, and an answer ended
without a line break does not run into the next line."""

import os
import re
import resource
import signal
import termios
import unittest

from tovren_env import (BIN, FINAL_LINE, FOLDER_PROMPT, HINT, INVALID, KEYWORD_PROMPT,
                        STEP_DEADLINE, Pty, Session, TovrenCase, plain_env, remove, scratch,
                        styled, unix_only)

SGR = re.compile(rb"\x1b\[[0-9;]*m")
CTRL_Z = "\x1a"
# What a line editor changes in a terminal's mode and must put back.
EDITED_MODES = termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
RESET = b"\x1b[0m"
# What `stty -g` prints; its fourth field is the local modes.
STTY_LINE = re.compile(r"^[0-9a-f]+:[0-9a-f]+:[0-9a-f]+:([0-9a-f]+)(?::[0-9a-f]+)+\r?$", re.M)
ROOT = None
FLAT = None


def setUpModule():
    global ROOT, FLAT

    def build(root):
        os.mkdir(os.path.join(root, "flat"))
        # Long enough in printing that a signal lands while paths still flow.
        for i in range(30000):
            with open(os.path.join(root, "flat", f"entry{i}.txt"), "wb"):
                pass
    ROOT = scratch("tovren-terminal-", 30000, folders=1, build=build)
    FLAT = os.path.join(ROOT, "flat")


def tearDownModule():
    remove(ROOT)


def ctrl_c(term):
    term.send(b"\x03")


def kill_with(number):
    return lambda term: os.kill(term.pid, number)


def ignores(pid, number):
    """True when the process `pid` ignores signal `number` now."""
    with open(f"/proc/{pid}/status") as status:
        mask = next(line for line in status if line.startswith("SigIgn:")).split()[1]
    return bool(int(mask, 16) >> (number - 1) & 1)


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def quiet_child():
    """No core files, and the terminal's echo off before anything runs."""
    no_core_files()
    attrs = termios.tcgetattr(0)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, attrs)


@unix_only("Wine re-renders what a program writes to a pseudo-terminal")
class EndedFromOutside(TovrenCase):
    # A lost reset showed in most runs before; a rarer race still shows in
    # one of twenty.
    RUNS = 60

    def end_mid_search(self, end, env):
        """Starts a search of the flat folder, applies `end` once paths are
        being printed, and reads to the end: the exit status and every byte
        the terminal received."""
        session = Session(self.terminal(env=env), at=0, coloured=True)
        term = session.console
        start = session.begin(FLAT, typed="")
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


@unix_only("a Windows console has no such signals")
class SignalsAtPrompts(TovrenCase):
    """The prompts edit their lines with the terminal in the editor's mode;
    a signal there must leave the terminal as it was and touch nothing but
    the program, and the signals it does not end on must keep the prompt."""

    # A fault that shows once in twenty runs shows here.
    RUNS = 20
    ENDING = [("INT", signal.SIGINT), ("TERM", signal.SIGTERM), ("HUP", signal.SIGHUP),
              ("QUIT", signal.SIGQUIT), ("USR1", signal.SIGUSR1), ("USR2", signal.SIGUSR2),
              ("ALRM", signal.SIGALRM), ("ABRT", signal.SIGABRT),
              ("RTMIN+1", signal.SIGRTMIN + 1)]

    def at_prompt(self, term, prompt):
        """Waits for the folder prompt and, for "keyword", answers it and
        waits for the keyword prompt; returns the offset after the prompt."""
        at = term.expect(styled(FOLDER_PROMPT))
        if prompt == "keyword":
            term.send(FLAT + "\n")
            at = term.expect(styled(KEYWORD_PROMPT), start=at)
        return at

    def test_a_signal_at_a_prompt_ends_only_the_program(self):
        for name, number in self.ENDING:
            for prompt in ("folder", "keyword"):
                what = (name, prompt)
                # The mode as the shell found it before the program began:
                # read from here, the program might already have changed it.
                term = Pty(script='stty -g; "$0"; echo "status $?"', env=plain_env(),
                           preexec=quiet_child)
                self.addCleanup(term.close)
                term.expect(STTY_LINE)
                mode = int(STTY_LINE.search(term.text()).group(1), 16) & EDITED_MODES
                at = self.at_prompt(term, prompt)
                os.kill(term.program_pid(), number)
                # The script goes on after the program has ended, on a line
                # of its own.
                status = rf"\n(?:{re.escape(RESET.decode())})?status {128 + number}\n"
                term.expect(re.compile(status), start=at)
                self.assertEqual(termios.tcgetattr(term.fd)[3] & EDITED_MODES, mode, what)
                self.assertEqual(term.wait_exit(), 0, what)
                self.assertEqual(SGR.findall(term.buffer)[-1], RESET, what)

    def test_a_signal_ignored_at_start_stays_ignored_at_the_prompts(self):
        cases = [
            # (signal, how it is sent, how it was set aside at start)
            ("INT", signal.SIGINT, ctrl_c, "ignored"), ("TERM", signal.SIGTERM, None, "ignored"),
            ("HUP", signal.SIGHUP, None, "ignored"), ("USR1", signal.SIGUSR1, None, "ignored"),
            ("ALRM", signal.SIGALRM, None, "ignored"), ("USR1", signal.SIGUSR1, None, "blocked"),
        ]
        for name, number, send, aside in cases:
            for prompt in ("folder", "keyword"):
                what = (name, prompt, aside)
                if aside == "ignored":
                    term = Pty(script=f'trap "" {name}; "$0"; echo "status $?"',
                               env=plain_env(NO_COLOR="1"))
                    self.addCleanup(term.close)
                    term.echo_off()
                    pid = term.program_pid()
                else:
                    # Blocked, it waits for the program to take it: never. A
                    # shell would unblock it, so the program runs alone.
                    term = self.terminal(preexec=lambda: signal.pthread_sigmask(
                        signal.SIG_BLOCK, [number]))
                    pid = term.pid
                at = self.at_prompt(term, prompt)
                # Ignored while the prompt shows, not merely survived.
                if aside == "ignored":
                    self.assertTrue(ignores(pid, number), what)
                if send:
                    send(term)
                else:
                    os.kill(pid, number)
                # The prompt still takes its answer, and the next one ends
                # the program as the end of input does.
                if prompt == "folder":
                    term.send(FLAT + "\n")
                    at = term.expect(KEYWORD_PROMPT, start=at)
                else:
                    term.send("zzz\n")
                    at = term.expect(f"contains 'zzz' in '{FLAT}'", start=at)
                    at = term.expect(FINAL_LINE, start=at)
                    term.send("\n")
                    at = term.expect(FOLDER_PROMPT, start=at)
                term.send(Pty.END_KEY)
                if aside == "ignored":
                    term.expect("status 0\n", start=at)
                else:
                    self.assertEqual(term.wait_exit(), 0, what)
                self.assertNotIn("Error", term.text(), what)

    def test_ctrl_z_without_job_control_keeps_the_prompt(self):
        for how in ("sh -c", "alone"):
            for run in range(self.RUNS):
                what = (how, run)
                if how == "sh -c":
                    term = Pty(script='"$0"', env=plain_env(NO_COLOR="1"))
                    self.addCleanup(term.close)
                    term.echo_off()
                else:
                    term = self.terminal(env=plain_env(NO_COLOR="1"))
                at = term.expect(FOLDER_PROMPT)
                for answer, follows in [(FLAT, KEYWORD_PROMPT),
                                         ("zzz", f"contains 'zzz' in '{FLAT}'")]:
                    # Half the answer, Ctrl-Z, and at once the rest, the way
                    # a script types: nothing typed may be lost.
                    half = len(answer) // 2
                    term.send(answer[:half])
                    term.expect(answer[:half], start=at)
                    term.send(CTRL_Z)
                    term.send(answer[half:] + "\n")
                    at = term.expect(follows, start=at)
                self.assertNotIn("Error", term.text(), what)
                term.close()


    @unittest.skipIf(os.environ.get("TOVREN_SANITIZE") == "thread",
                     "ThreadSanitizer defers a signal's handler to a later call of its own, "
                     "so the redraw on the continue waits for the next key")
    def test_ctrl_z_under_a_job_control_shell_stops_and_continues(self):
        for run in range(self.RUNS):
            term = Pty(script="exec bash --norc --noprofile -i",
                       env=plain_env(NO_COLOR="1", PS1="$ ", HISTFILE="/dev/null"))
            self.addCleanup(term.close)
            at = term.expect("$ ")
            term.send(BIN + "\n")
            at = term.expect(FOLDER_PROMPT, start=at)
            half = len(FLAT) // 2
            term.send(FLAT[:half])
            at = term.expect(FLAT[:half], start=at)
            term.send(CTRL_Z)
            at = term.expect("Stopped", start=at)
            term.send("fg\n")
            # Continued, the line is drawn again, once, and takes the rest.
            drawn = FOLDER_PROMPT.lstrip("\n") + FLAT[:half]
            term.expect(drawn, start=at)
            term.send(FLAT[half:] + "\n")
            asked = term.expect(KEYWORD_PROMPT, start=at)
            self.assertEqual(term.text()[at:asked].count(FOLDER_PROMPT.lstrip("\n")), 1, run)
            term.send(Pty.END_KEY)
            term.expect("$ ", start=asked)
            term.send("exit\n")
            self.assertEqual(term.wait_exit(), 0, run)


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
