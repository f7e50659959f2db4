"""Programs run in a pseudo-terminal of their own, and the binary run so:
the one launcher that every test reaching a terminal starts its program by."""

import fcntl
import os
import pty
import signal
import struct
import sys
import termios
import time

from .console import Console
from .program import BIN, STEP_DEADLINE, plain_env


class TerminalConsole(Console):
    """A program run in a pseudo-terminal of its own, read from its master
    side; `argv[0]` is the program's path, and `size`, when given, the
    terminal's (rows, columns). The child is ended and reaped on `close`,
    unless it ended by itself."""

    crlf = True

    def __init__(self, argv, env, cwd=None, preexec=None, size=None):
        super().__init__()
        self.exit_status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if size:
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", *size, 0, 0))
                if cwd:
                    os.chdir(cwd)
                if preexec:
                    preexec()
                os.execve(argv[0], argv, env)
            except BaseException as error:
                # A forked copy of the test runner must not run on.
                print(f"could not start {argv[0]}: {error!r}", file=sys.stderr, flush=True)
            os._exit(127)
        self.input_fd = self.fd  # where typed text goes

    def echo_off(self):
        """Stops the terminal echoing typed lines into the output, so that
        many commands typed during a search cannot split a printed line."""
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def send(self, text):
        os.write(self.input_fd, text.encode() if isinstance(text, str) else text)

    def wait_exit(self, timeout=STEP_DEADLINE):
        """Reads on until the program ends by itself; returns its exit
        status (negative: the signal that ended it)."""
        deadline = time.monotonic() + timeout
        while self.exit_status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.exit_status = os.waitstatus_to_exitcode(status)
            elif time.monotonic() > deadline:
                raise AssertionError("the program did not end; output so far:\n"
                                     + self.text()[-2000:])
            else:
                self.drain(0.1)
        return self.exit_status

    def read_to_end(self, timeout=None):
        """Reads all the terminal's programs write until the last has gone
        (or `timeout` seconds have passed); returns every byte read."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while deadline is None or time.monotonic() < deadline:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the terminal's last program has gone
                break
            if not chunk:
                break
            self.received(chunk)
        return self.buffer

    def close(self):
        if self.fd is None:
            return
        # A child already reaped is not signalled: its number may be reused.
        if self.exit_status is None and self.pid > 0:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
        os.close(self.fd)
        self.fd = None


class Pty(TerminalConsole):
    """The binary inside a pseudo-terminal, driven line by line; or, given
    `script`, `sh -c script` there with "$0" naming the binary: a shell
    without job control, as `tmux new`, `ssh -t` and scripts give."""

    END_KEY = "\x04"  # typed at the start of a line: the end of input
    # The line editor draws the answer it reads, whatever the echo setting.
    shows_answers = True

    def __init__(self, env=None, cwd=None, preexec=None, terminal_type="xterm", script=None):
        env = dict(env if env is not None else plain_env())
        # A terminal that can redraw a line, wherever the tests run.
        env["TERM"] = terminal_type
        argv = [BIN] if script is None else ["/bin/sh", "-c", script, BIN]
        super().__init__(argv, env, cwd=cwd, preexec=preexec)

    def program_pid(self):
        """The binary's own process: the shell itself when it ran the binary
        in its place, or the shell's child."""
        binary = os.path.realpath(BIN)
        deadline = time.monotonic() + STEP_DEADLINE
        while time.monotonic() < deadline:
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                    exe = os.readlink(f"/proc/{entry}/exe")
                except OSError:
                    continue
                if exe == binary and (int(entry) == self.pid or parent == self.pid):
                    return int(entry)
            time.sleep(0.05)
        raise AssertionError("the binary did not start")
