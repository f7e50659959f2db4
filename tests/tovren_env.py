"""Test environment for running the built tovren binary as a user would.

A fixture tree is built in a temporary folder from lists of folders, files and
links; the binary is run with piped input or inside a pseudo-terminal; output
lines are compared sorted, with a diff on failure.
"""

import codecs
import difflib
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

# Absolute, so that a test may run the binary from another current directory.
BIN = os.path.abspath(os.environ.get("TOVREN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "release", "tovren"))
SANITIZED = bool(os.environ.get("TOVREN_SANITIZE"))
# How long a step may take before it counts as a hang; sanitized builds on a
# busy machine run many times slower.
STEP_DEADLINE = 90 if SANITIZED else 30
# The Windows build runs under what TOVREN_RUNNER names (Wine).
WINDOWS = BIN.endswith(".exe")
COMMAND = [*shlex.split(os.environ.get("TOVREN_RUNNER", "")), BIN]


def unix_only(reason):
    """Skips a test that cannot hold for the Windows build, saying why."""
    return unittest.skipIf(WINDOWS, reason)


def with_slashes(output):
    """Output with the Windows build's path separator shown as "/", so that
    one expectation serves both builds; test_windows.py checks the "\\"."""
    return output.replace(b"\\", b"/") if WINDOWS else output

ESC = "\x1b"


def styled(text):
    """A pattern for `text` as a terminal shows it: colour sequences may
    stand anywhere inside it, as the line editor places them in a prompt."""
    return re.compile("(?:\x1b\\[[0-9;]*m)*".join(re.escape(c) for c in text))

FINAL_LINE = ">> Final search. Enter to start new session!"
FOLDER_PROMPT = "\n\u2328\ufe0f Enter folder path to find: "
KEYWORD_PROMPT = "\n\u2328\ufe0f Enter keyword: "
HINT = "Enter 'p' to Pause, 'r' to Resume, 's' to Stop"
PAUSED = "\u23f8  Paused \U0001f4a4! Enter 'r' to resume"
RESUMED = "\u25b6  Finding..."
STOPPING = ">> Stop..."
INVALID = "\u274c Error: Invalid path! Re enter path.\n"
SUMMARY_RE = re.compile(r"\U0001f50e Total file: (\d+) \| Time: (\d+) min (\d+) s")
SUMMARY_BYTES = re.compile(rb"\n\xf0\x9f\x94\x8e Total file: (\d+) \|")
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
        # Readable by an unprivileged user, for searches run as one.
        os.chmod(self.root, 0o755)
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


def as_nobody():
    """Drops root's privileges in the child, or nothing proves that a
    directory without permissions is really unreadable."""
    if os.geteuid() != 0:
        return None
    if WINDOWS:
        raise unittest.SkipTest("Wine runs a program only as the owner of its prefix")

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def run(input_bytes, env=None, timeout=60, args=(), stdout=subprocess.PIPE, preexec=None,
        cwd=None):
    """Runs the binary with `input_bytes` on standard input."""
    out = subprocess.run([*COMMAND, *args], input=input_bytes, stdout=stdout,
                         stderr=subprocess.PIPE, env=env if env is not None else plain_env(),
                         timeout=timeout, preexec_fn=preexec, cwd=cwd)
    if out.stdout is not None:
        out.stdout = with_slashes(out.stdout)
    return out


def search_input(folder, keyword, rest=b""):
    """Input for one search: folder line, keyword line, then `rest`."""
    folder = os.fsencode(folder)
    keyword = keyword.encode() if isinstance(keyword, str) else keyword
    return folder + b"\n" + keyword + b"\n" + rest


def printed_paths(stdout, folder):
    """The paths printed by the first session, in print order, split where a
    path of `folder` begins, so that a name holding a line break stays whole.
    The text must be valid UTF-8."""
    start = stdout.index(HINT.encode() + b"\n") + len(HINT) + 1
    summary = SUMMARY_BYTES.search(stdout, start)
    body = stdout[start:summary.start()].decode("utf-8")
    if not body:
        return []
    assert body.endswith("\n"), repr(body[-80:])
    prefix = re.escape(folder.rstrip("/") + "/")
    return re.split("\n(?=" + prefix + ")", body[:-1])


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

    def make_tree(self, dirs=(), files=(), links=()):
        """A fixture tree removed when the test ends, however it ends."""
        tree = Tree(dirs, files, links)
        self.addCleanup(tree.cleanup)
        return tree

    def assert_output(self, stdout, folder, expected, depth=None, msg=""):
        """Checks the first session in `stdout`: its printed paths, sorted,
        are `expected` (relative to `folder`), its total counts them, and its
        depth line shows `depth` where given. Returns the paths as printed."""
        if depth is not None:
            self.assertEqual(depth_level(stdout), depth, msg)
        lines = printed_paths(stdout, folder)
        self.assertSameLines(lines, [os.path.join(folder, e) for e in expected], msg)
        self.assertEqual(summary_total(stdout), len(lines), msg)
        return lines

    def assert_search(self, folder, keyword, expected, depth=None, msg="", preexec=None,
                      cwd=None, timeout=120):
        """Searches `folder` for `keyword` with piped input, then checks the
        session as `assert_output` does and that the program ended cleanly
        at the end of its input. Returns its standard output."""
        out = run(search_input(folder, keyword), preexec=preexec, cwd=cwd, timeout=timeout)
        self.assertEqual((out.returncode, out.stderr[-2000:]), (0, b""), msg)
        self.assert_output(out.stdout, folder, expected, depth, msg)
        return out.stdout

    def terminal(self, env=None, preexec=None):
        """The binary in a pseudo-terminal without echo, at its first folder
        prompt; it is ended when the test ends."""
        if WINDOWS:
            self.skipTest("Wine re-renders what a program writes to a pseudo-terminal")
        term = Pty(env=env if env is not None else plain_env(NO_COLOR="1"), preexec=preexec)
        self.addCleanup(term.close)
        # An echo of a typed line could land inside a printed path.
        term.echo_off()
        term.expect(styled(FOLDER_PROMPT))
        return term

    def piped(self, env=None, preexec=None):
        """The binary with pipes for its standard streams, at its first
        folder prompt; it is ended when the test ends."""
        proc = Piped(env=env, preexec=preexec)
        self.addCleanup(proc.close)
        proc.expect(FOLDER_PROMPT)
        return proc


class Console:
    """Output of a running binary, read as it comes and searched for text."""

    fd = None  # where the output is read from
    crlf = False  # whether line ends come as CR LF, to be read as LF
    shows_answers = False  # whether a prompt's answer is shown after it

    def __init__(self):
        self.buffer = b""
        self._forget()

    def _forget(self):
        self._fed = b""  # the part of `buffer` already decoded into `_text`
        self._text = ""
        self._cr = ""  # a CR held back until what follows it is known
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")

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
                raise EOFError("output closed; output so far:\n" + self.text()[-2000:])
            self.buffer += with_slashes(chunk)
        return True

    def expect(self, pattern, timeout=STEP_DEADLINE, start=0):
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
        """The output so far, decoded. Only what arrived since the last call
        is decoded, so that answering a prompt does not wait on the whole
        output of a long run being decoded again."""
        if not self.buffer.startswith(self._fed):  # the buffer was replaced
            self._forget()
        if len(self.buffer) > len(self._fed):
            piece = self._decoder.decode(self.buffer[len(self._fed):])
            self._fed = self.buffer
            if self.crlf:
                piece = self._cr + piece
                self._cr = "\r" if piece.endswith("\r") else ""
                piece = piece[:len(piece) - len(self._cr)].replace("\r\n", "\n")
            self._text += piece
        return self._text


class Pty(Console):
    """The binary inside a pseudo-terminal, driven line by line."""

    crlf = True
    # The line editor draws the answer it reads, whatever the echo setting.
    shows_answers = True

    def __init__(self, env=None, cwd=None, preexec=None, terminal_type="xterm"):
        super().__init__()
        self.exit_status = None
        env = dict(env if env is not None else plain_env())
        # A terminal that can redraw a line, wherever the tests run.
        env["TERM"] = terminal_type
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            if preexec:
                preexec()
            os.execve(BIN, [BIN], env)

    def echo_off(self):
        """Stops the terminal echoing typed lines into the output, so that
        many commands typed during a search cannot split a printed line."""
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def send(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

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


class Piped(Console):
    """The binary with pipes for its standard streams, driven line by line.
    Prompts and the final line reach the pipe as soon as they are printed;
    match lines may be gathered until then."""

    def __init__(self, env=None, preexec=None):
        super().__init__()
        # A file, not a pipe: nobody reads it while the program runs.
        self._errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._errors, preexec_fn=preexec,
                                     env=env if env is not None else plain_env())
        self.fd = self.proc.stdout.fileno()

    def errors(self):
        """What the program has written to standard error so far."""
        self._errors.seek(0)
        return self._errors.read().decode("utf-8", "replace")

    def send(self, text):
        """Writes `text` to standard input in one write."""
        data = text.encode() if isinstance(text, str) else text
        try:
            written = os.write(self.proc.stdin.fileno(), data)
        except BrokenPipeError:
            raise AssertionError("the program no longer reads its input; output so far:\n"
                                 + self.text()[-2000:]) from None
        assert written == len(data), (written, len(data))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self._errors.close()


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
