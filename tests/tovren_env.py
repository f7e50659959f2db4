"""Test environment for running the built tovren binary as a user would.

A fixture tree is built in a temporary folder from lists of folders, files and
links; the binary is run with piped input or inside a pseudo-terminal; output
lines are compared sorted, with a diff on failure.
"""

import difflib
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

BIN = os.environ.get("TOVREN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "release", "tovren")

ESC = "\x1b"
FINAL_LINE = ">> Final search. Enter to start new session!"
FOLDER_PROMPT = "\n\u2328\ufe0f Enter folder path to find: "
KEYWORD_PROMPT = "\n\u2328\ufe0f Enter keyword: "
HINT = "Enter 'p' to Pause, 'r' to Resume, 's' to Stop"
PAUSED = "\u23f8  Paused \U0001f4a4! Enter 'r' to resume"
RESUMED = "\u25b6  Finding..."
STOPPING = ">> Stop..."
SUMMARY_RE = re.compile(r"\U0001f50e Total file: (\d+) \| Time: (\d+) min (\d+) s")
DEPTH_RE = re.compile(r"\U0001f4c1 Dept folder lever: (\d)")


def plain_env(**extra):
    """The environment with colour variables removed, then `extra` set."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR")}
    env.update(extra)
    return env


class Tree:
    """A fixture tree in a temporary folder."""

    def __init__(self, dirs=(), files=(), links=()):
        self.root = tempfile.mkdtemp(prefix="tovren-test-")
        for d in dirs:
            os.makedirs(self.path(d), exist_ok=True)
        for f in files:
            p = self.path(f)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb"):
                pass
        for name, target in links:
            p = self.path(name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            os.symlink(target, p)

    def path(self, relative):
        if isinstance(relative, bytes):
            return os.path.join(os.fsencode(self.root), relative)
        return os.path.join(self.root, relative)

    def cleanup(self):
        for dirpath, dirnames, _ in os.walk(self.root):
            for d in dirnames:
                p = os.path.join(dirpath, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)


def run(input_bytes, env=None, timeout=60, args=(), stdout=subprocess.PIPE, preexec=None):
    """Runs the binary with `input_bytes` on standard input."""
    return subprocess.run([BIN, *args], input=input_bytes, stdout=stdout,
                          stderr=subprocess.PIPE, env=env if env is not None else plain_env(),
                          timeout=timeout, preexec_fn=preexec)


def search_input(folder, keyword, rest=b""):
    """Input for one search: folder line, keyword line, then `rest`."""
    folder = os.fsencode(folder)
    keyword = keyword.encode() if isinstance(keyword, str) else keyword
    return folder + b"\n" + keyword + b"\n" + rest


def session_lines(output):
    """Lines of the first session between the hint and the summary."""
    text = output.decode("utf-8", "replace")
    start = text.index(HINT + "\n") + len(HINT) + 1
    end = SUMMARY_RE.search(text, start).start()
    return [l for l in text[start:end].split("\n") if l]


def summary_total(output):
    return int(SUMMARY_RE.search(output.decode("utf-8", "replace")).group(1))


def depth_level(output):
    return int(DEPTH_RE.search(output.decode("utf-8", "replace")).group(1))


class TovrenCase(unittest.TestCase):
    maxDiff = None

    def assertSameLines(self, actual, expected, msg=""):
        """Compares two lists of lines sorted, showing a diff on failure."""
        a, e = sorted(actual), sorted(expected)
        if a != e:
            diff = "\n".join(difflib.unified_diff(e, a, "expected", "actual", lineterm=""))
            self.fail(f"{msg}\n{diff}")


class Pty:
    """The binary inside a pseudo-terminal, driven line by line."""

    def __init__(self, env=None, cwd=None, preexec=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            if preexec:
                preexec()
            os.execve(BIN, [BIN], env if env is not None else plain_env())
        self.buffer = b""
        self.exit_status = None

    def echo_off(self):
        """Stops the terminal echoing typed lines into the output, so that
        many commands typed during a search cannot split a printed line."""
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def send(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

    def _read_some(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
        if ready:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise EOFError("terminal closed; output so far:\n" + self.text()[-2000:])
            self.buffer += chunk
        return True

    def expect(self, pattern, timeout=30, start=0):
        """Waits until `pattern` (text or compiled regex) appears in the output
        at or after offset `start`; returns the offset just after it."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.text()
            if isinstance(pattern, str):
                i = text.find(pattern, start)
                if i >= 0:
                    return i + len(pattern)
            else:
                m = pattern.search(text, start)
                if m:
                    return m.end()
            if not self._read_some(deadline):
                raise AssertionError(f"timed out waiting for {pattern!r}; output so far:\n"
                                     + text[-3000:])

    def drain(self, seconds):
        """Reads whatever arrives for `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while self._read_some(deadline):
                pass
        except EOFError:
            pass

    def text(self):
        return self.buffer.decode("utf-8", "replace").replace("\r\n", "\n")

    def wait_exit(self, timeout=30):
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


def make_bulk_tree(root, dirs_per_level=(10, 10, 10), files_per_dir=10, name="f"):
    """A regular tree: nested directories and files, for searches that must
    last long enough to be paused and stopped. Returns the number of entries."""
    count = 0
    frontier = [root]
    for width in dirs_per_level:
        nxt = []
        for parent in frontier:
            for i in range(width):
                d = os.path.join(parent, f"d{i}")
                os.mkdir(d)
                count += 1
                nxt.append(d)
                for j in range(files_per_dir):
                    with open(os.path.join(d, f"{name}{j}.txt"), "wb"):
                        pass
                    count += 1
        frontier = nxt
    return count
