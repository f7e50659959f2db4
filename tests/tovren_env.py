"""Test environment for running the built tovren binary as a user would.

A fixture tree is built in a temporary folder from lists of folders, files and
links; the binary is run with piped input or inside a pseudo-terminal; output
lines are compared sorted, with a diff on failure.
"""

import atexit
import codecs
import difflib
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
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


def lasting(entries):
    """How many entries a search printed to a terminal needs, in place of
    `entries`, to outlast the commands typed during it. Wine's console shows
    about a thousand lines a second, a hundredth of what a pseudo-terminal
    takes: a fifth of the entries there still lasts seconds, long enough for
    a command typed on a busy machine of two processors to arrive, and the
    whole tree does not take minutes to show."""
    return entries // 5 if WINDOWS else entries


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

    def terminal(self, env=None, preexec=None, terminal_type="xterm"):
        """The binary in a pseudo-terminal without echo, at its first folder
        prompt; it is ended when the test ends. The Windows build runs in
        the console that Wine makes for the terminal. A `terminal_type` of
        "dumb" keeps the prompts' plain read."""
        env = env if env is not None else plain_env(NO_COLOR="1")
        if WINDOWS:
            term = WineConsole(env=env, preexec=preexec)
        else:
            term = Pty(env=env, preexec=preexec, terminal_type=terminal_type)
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
    """Output of a running binary, read as it comes and searched for text.

    A run may print megabytes a few kilobytes at a time, so nothing here
    costs time in proportion to all the output for each piece that arrives:
    bytes and text grow in place, and a wait searches only what is new."""

    fd = None  # where the output is read from
    crlf = False  # whether line ends come as CR LF, to be read as LF
    shows_answers = False  # whether a prompt's answer is shown after it
    # How far back a regex wait searches again when more text arrives: a
    # match that ends in new text and starts further back is not found.
    REGEX_REACH = 4096

    def __init__(self):
        self._bytes = bytearray()
        self._forget()

    @property
    def buffer(self):
        """Every byte read so far."""
        return bytes(self._bytes)

    @buffer.setter
    def buffer(self, data):
        # Replaced, it is decoded afresh.
        self._bytes = bytearray(data)
        self._forget()

    def received(self, chunk):
        """Takes in output that the caller read from `fd` itself."""
        self._bytes += with_slashes(chunk)

    def _forget(self):
        self._fed = 0  # how many bytes of the buffer are decoded
        self._pieces = []  # the decoded text, in the pieces it was decoded in
        self._length = 0  # of the pieces together
        self._joined = ""  # the first `_joined_count` pieces, joined
        self._joined_count = 0
        self._cr = ""  # a CR held back until what follows it is known
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def _settle(self, piece):
        """The text that newly decoded output adds for good."""
        if not self.crlf:
            return piece
        piece = self._cr + piece
        self._cr = "\r" if piece.endswith("\r") else ""
        return piece[:len(piece) - len(self._cr)].replace("\r\n", "\n")

    def _unsettled(self):
        """Text shown after the settled text that may still change."""
        return ""

    def _take_in(self):
        if len(self._bytes) > self._fed:
            piece = self._settle(self._decoder.decode(bytes(self._bytes[self._fed:])))
            self._fed = len(self._bytes)
            if piece:
                self._pieces.append(piece)
                self._length += len(piece)

    def _tail(self, start):
        """text()[start:], joining only the pieces it takes."""
        taken, reach = [], self._length
        while reach > start and len(taken) < len(self._pieces):
            taken.append(self._pieces[-1 - len(taken)])
            reach -= len(taken[-1])
        taken.reverse()
        return "".join(taken)[max(0, start - reach):] + self._unsettled()[max(0, start - self._length):]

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
            self.received(chunk)
        return True

    def expect(self, pattern, timeout=STEP_DEADLINE, start=0):
        """Waits until `pattern` (text or compiled regex) appears in the output
        at or after offset `start`; returns the offset just after it."""
        deadline = time.monotonic() + timeout
        searched = start  # settled text before this offset holds no match
        while True:
            self._take_in()
            if isinstance(pattern, str):
                begin = max(start, searched - len(pattern) + 1)
                i = self._tail(begin).find(pattern)
                if i >= 0:
                    return begin + i + len(pattern)
            else:
                begin = max(start, searched - self.REGEX_REACH)
                m = pattern.search(self._tail(begin))
                if m:
                    return begin + m.end()
            searched = max(searched, self._length)
            if not self._read_some(deadline):
                raise AssertionError(f"timed out waiting for {pattern!r}; output so far:\n"
                                     + self.text()[-3000:])

    def drain(self, seconds):
        """Reads whatever arrives for `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while self._read_some(deadline):
                pass
        except EOFError:
            pass

    def text(self):
        """The output so far, decoded."""
        self._take_in()
        if self._joined_count < len(self._pieces):
            self._joined += "".join(self._pieces[self._joined_count:])
            self._joined_count = len(self._pieces)
        return self._joined + self._unsettled()


class Pty(Console):
    """The binary inside a pseudo-terminal, driven line by line."""

    crlf = True
    END_KEY = "\x04"  # typed at the start of a line: the end of input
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


HERE = os.path.dirname(os.path.abspath(__file__))
_console_helper = None


def console_helper():
    """win32_console.exe, built once for the run of a test file."""
    global _console_helper
    if _console_helper is None:
        out_dir = tempfile.mkdtemp(prefix="tovren-win32-console-")
        atexit.register(shutil.rmtree, out_dir, True)
        helper = os.path.join(out_dir, "win32_console.exe")
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-static",
                        "-municode", "-Wall", "-Wextra", "-Werror",
                        os.path.join(HERE, "win32_console.cpp"), "-o", helper], check=True)
        _console_helper = helper
    return _console_helper


def windows_path(path):
    """A Unix path as a Windows program under Wine names it: on drive Z:."""
    return "Z:" + path.replace("/", "\\")


# What Wine's console shows in place of a character outside the Basic
# Multilingual Plane: one U+FFFD for each of its UTF-16 units. The program's
# own messages are known, so their emoji are put back.
_WINE_EMOJI = {m.replace(e, "\ufffd\ufffd"): m for m, e in [
    ("\U0001f50d Developed by", "\U0001f50d"), ("\U0001f680 CPU logic", "\U0001f680"),
    ("\U0001f4c1 Dept folder", "\U0001f4c1"), ("\U0001f50d Looking file", "\U0001f50d"),
    ("\U0001f50e Total file", "\U0001f50e"), ("Paused \U0001f4a4!", "\U0001f4a4")]}
_WINE_EMOJI_RE = re.compile("|".join(re.escape(k) for k in _WINE_EMOJI))
# Wine draws the screen with cursor codes: hidden and shown again around each
# write, a line's end erased, and spaces stepped over.
_CURSOR_CODE = re.compile(r"\x1b\[(\??)([0-9;]*)([A-Za-z])|\x1b\][^\x07]*\x07")
_CODE_CUT_OFF = re.compile(r"(\x1b(\[[0-9;?]*|\][^\x07]*)?|\r+)\Z")


def without_cursor_codes(text):
    """What Wine's console wrote to a terminal, with its cursor codes left
    out and its line ends as LF."""
    def replace(m):
        if m.group(3) == "C" and not m.group(1):
            return " " * int(m.group(2) or 1)
        # The program's own colours stay; everything else is Wine's drawing.
        if m.group(3) == "m":
            return m.group(0)
        return ""
    return re.sub(r"\r+\n", "\n", _CURSOR_CODE.sub(replace, text))


class WineConsole(Console):
    """The Windows build in the console that Wine makes for a pseudo-terminal,
    read as a stream with Wine's cursor codes left out. Keys are typed into
    the console by win32_console.exe, which also keeps the console's echo
    off; the end-of-input key is Ctrl+Z then Enter."""

    END_KEY = "\x1a\n"
    # Wide enough that no printed line wraps.
    COLUMNS, ROWS = 2000, 50

    def __init__(self, env=None, cwd=None, preexec=None):
        super().__init__()
        self.exit_status = None
        self._keys_dir = tempfile.mkdtemp(prefix="tovren-keys-")
        keys = os.path.join(self._keys_dir, "keys")
        os.mkfifo(keys)
        helper = console_helper()
        command = [*COMMAND[:-1], helper, "type", windows_path(keys), BIN]
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", self.ROWS, self.COLUMNS, 0, 0))
            if cwd:
                os.chdir(cwd)
            if preexec:
                preexec()
            os.execve(command[0], command, env if env is not None else plain_env())
        # Read and write, so that opening does not wait for the helper.
        self.input_fd = os.open(keys, os.O_RDWR)

    def echo_off(self):
        pass  # the helper turns the console's own echo off

    def send(self, text):
        data = text.encode() if isinstance(text, str) else text
        while data:
            data = data[os.write(self.input_fd, data):]

    def _forget(self):
        super()._forget()
        self._line = ""  # the last line, not yet whole

    def _settle(self, piece):
        # A code or CR cut off at the end waits for the rest of it.
        piece = self._cr + piece
        cut = _CODE_CUT_OFF.search(piece)
        self._cr = piece[cut.start():] if cut else ""
        self._line += without_cursor_codes(piece[:len(piece) - len(self._cr)])
        # Emoji only in whole lines, so that none is cut in two.
        done = self._line.rfind("\n") + 1
        whole, self._line = self._line[:done], self._line[done:]
        return _WINE_EMOJI_RE.sub(lambda m: _WINE_EMOJI[m.group(0)], whole)

    def _unsettled(self):
        return self._line

    wait_exit = Pty.wait_exit

    def close(self):
        if self.fd is None:
            return
        # The helper ends the program once nobody types any more.
        os.close(self.input_fd)
        try:
            self.wait_exit(STEP_DEADLINE)
        except AssertionError:
            pass
        Pty.close(self)
        shutil.rmtree(self._keys_dir, ignore_errors=True)


class Piped(Console):
    """The binary with pipes for its standard streams, driven line by line.
    Prompts and the final line reach the pipe as soon as they are printed;
    match lines may be gathered until then. `command` runs another binary
    (the benchmarks time more than one)."""

    def __init__(self, env=None, preexec=None, command=None):
        super().__init__()
        # A file, not a pipe: nobody reads it while the program runs.
        self._errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(command or COMMAND, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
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
