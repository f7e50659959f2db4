"""Programs run in a pseudo-terminal of their own, and the binary run so."""

import os
import pty
import signal
import sys
import termios
import time

from console_base import Console
from tovren_program import BIN, STEP_DEADLINE, plain_env


def read_until_closed(fd, deadline=None):
    """All a pseudo-terminal's programs write until the last has gone (or
    until `deadline`, a time.monotonic() value), then the master closed."""
    out = b""
    try:
        while deadline is None or time.monotonic() < deadline:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's last program has gone
                break
            if not chunk:
                break
            out += chunk
    finally:
        os.close(fd)
    return out


class TerminalConsole(Console):
    """A program run in a pseudo-terminal of its own, read from its master
    side; `argv[0]` is the program's path. The child is ended and reaped on
    `close`, unless it ended by itself."""

    def __init__(self, argv, env, cwd=None, preexec=None):
        super().__init__()
        self.exit_status = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                self._in_child()
                if cwd:
                    os.chdir(cwd)
                if preexec:
                    preexec()
                os.execve(argv[0], argv, env)
            except BaseException as error:
                # A forked copy of the test runner must not run on.
                print(f"could not start {argv[0]}: {error!r}", file=sys.stderr, flush=True)
            os._exit(127)

    def _in_child(self):
        """Prepares the child's terminal, before `cwd` and `preexec`."""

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
    """The binary inside a pseudo-terminal, driven line by line."""

    crlf = True
    END_KEY = "\x04"  # typed at the start of a line: the end of input
    # The line editor draws the answer it reads, whatever the echo setting.
    shows_answers = True

    def __init__(self, env=None, cwd=None, preexec=None, terminal_type="xterm"):
        env = dict(env if env is not None else plain_env())
        # A terminal that can redraw a line, wherever the tests run.
        env["TERM"] = terminal_type
        super().__init__([BIN], env, cwd=cwd, preexec=preexec)

    @property
    def input_fd(self):
        """Where typed text goes."""
        return self.fd

    def echo_off(self):
        """Stops the terminal echoing typed lines into the output, so that
        many commands typed during a search cannot split a printed line."""
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def send(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)
