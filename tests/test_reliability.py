"""Hostile names, trees that change or lock up under a search, bad input and
output that cannot be written: shown safely, never a crash or hang, and a
signal only where the reader of the output has gone."""

import os
import re
import resource
import select
import signal
import shutil
import subprocess
import tempfile
import threading
import time
import unicodedata
import unittest

from tovren_env import (COMMAND, FINAL_LINE, FOLDER_PROMPT, HINT, INVALID, LISTENER_SAYS,
                        PAUSED, POOL_THREADS, STOPPING, SUMMARY_BYTES, WINDOWS, Session,
                        TerminalConsole, TovrenCase, as_nobody, make_bulk_tree, plain_env,
                        printed_paths, remove, run, scratch, search_input, styled, summary_total,
                        unix_only, with_slashes)

REPORT = "tovren: cannot write to standard output: "


def with_descriptor_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return apply


def search(folder, keyword="", preexec=None, timeout=120):
    out = run(search_input(folder, keyword), preexec=preexec, timeout=timeout)
    if out.returncode != 0:
        raise AssertionError(f"exit {out.returncode}: {out.stderr[-2000:]!r}")
    return out.stdout


# Names as stored, as a terminal shows them, and as a pipe receives them
# (None: the name itself). Invalid UTF-8 is one U+FFFD per bad byte here.
HOSTILE = [
    (b"osc\x1b]0;owned\x07title", r"osc\x1B]0;owned\x07title", None),
    (b"wipe\x1b[2J\x1b[Hscreen", r"wipe\x1B[2J\x1B[Hscreen", None),
    (b"c0\x01\x08\x0d\x1f\x7fend", r"c0\x01\x08\x0D\x1F\x7Fend", None),
    (b"tab\tkept", r"tab\tkept", None),
    (b"line\nbreak", r"line\x0Abreak", None),
    ("c1\u0085\u009b31m".encode(), r"c1\u{85}\u{9B}31m", None),
    ("bidi\u202etxt.exe\u2066x\u2069".encode(), r"bidi\u{202E}txt.exe\u{2066}x\u{2069}", None),
    ("zero\u200bwidth\u200f\ufeff\u00ad".encode(), r"zero\u{200B}width\u{200F}\u{FEFF}\u{AD}",
     None),
    ("seps\u2028\u2029".encode(), r"seps\u{2028}\u{2029}", None),
    (b"bad\xffbyte", "bad\ufffdbyte", "bad\ufffdbyte"),
    (b"\x80\xfe\xc3", "\ufffd" * 3, "\ufffd" * 3),
    (b"esc\x1b\xff\x07", "esc\\x1B\ufffd\\x07", "esc\x1b\ufffd\x07"),
    ("plain café 中文\u00a0ok".encode(), "plain café 中文\u00a0ok", None),
    (b"a" * 255, "a" * 255, None),
    (("é" * 127 + "z").encode(), "é" * 127 + "z", None),
    ("字".encode() * 85, "字" * 85, None),
    (b"\x1b" * 255, r"\x1B" * 255, None),
    (b"\xff" * 255, "\ufffd" * 255, "\ufffd" * 255),
]
# A hostile chain below the top level, so that escaped parents show too.
HOSTILE_CHAIN = [
    (b"\x1b[31mred\x9b", "\\x1B[31mred\ufffd", "\x1b[31mred\ufffd"),
    ("sub\u2066\x07".encode(), r"sub\u{2066}\x07", None),
    (b"leaf\x1b]8;;x\x07", r"leaf\x1B]8;;x\x07", None),
]
FOLDER_NAME = ("\x1b[2Jfold\u202eer\x07", r"\x1B[2Jfold\u{202E}er\x07")


def is_unsafe_on_terminal(ch):
    cp = ord(ch)
    return ((cp < 0x20 and ch != "\n") or 0x7F <= cp <= 0x9F or cp in (0x2028, 0x2029)
            or unicodedata.category(ch) == "Cf")


@unix_only("Windows forbids these names: Wine lists them but cannot open them")
class HostileNames(TovrenCase):
    @classmethod
    def setUpClass(cls):
        def build(root):
            folder = os.path.join(root, FOLDER_NAME[0])
            os.mkdir(folder)
            base = os.fsencode(folder)
            for raw, _, _ in HOSTILE:
                os.close(os.open(os.path.join(base, raw), os.O_CREAT | os.O_WRONLY, 0o644))
            chain = os.path.join(base, *[raw for raw, _, _ in HOSTILE_CHAIN])
            os.makedirs(os.path.dirname(chain))
            os.close(os.open(chain, os.O_CREAT | os.O_WRONLY, 0o644))
        cls.root = scratch("tovren-hostile-", 32, build=build)
        cls.folder = os.path.join(cls.root, FOLDER_NAME[0])

    @classmethod
    def tearDownClass(cls):
        remove(cls.root)

    def expected(self, on_terminal):
        """The names below the folder as shown on a terminal or a pipe."""
        def shown(entry):
            raw, terminal, piped = entry
            return terminal if on_terminal else (raw.decode() if piped is None else piped)
        chain = [shown(e) for e in HOSTILE_CHAIN]
        return [shown(e) for e in HOSTILE] + [os.path.join(*chain[:n]) for n in (1, 2, 3)]

    def test_terminal_shows_controls_as_escapes(self):
        shown_folder = os.path.join(self.root, FOLDER_NAME[1])
        for colour, (before, after) in [({"NO_COLOR": "1"}, ("", "")),
                                        ({"CLICOLOR_FORCE": "1"}, ("\x1b[36m", "\x1b[0m"))]:
            term = self.terminal(env=plain_env(**colour))
            # At a terminal's prompt a control character is an editing key:
            # the folder is entered as a user enters it, completed by Tab
            # (and its trailing "/" taken back).
            term.send(os.fsencode(self.root) + b"/\t\x7f\n")
            term.expect(styled("Enter keyword: "))
            term.send("\n")
            term.expect(FINAL_LINE, timeout=60)
            out = term.buffer
            # The line editor moves the cursor at the prompt; what the search
            # prints moves it nowhere.
            searched = out[out.index(HINT.encode()):]
            self.assertNotIn(b"\r", searched.replace(b"\r\n", b""), colour)
            out = out.replace(b"\r\n", b"\n")
            header = re.search(rb"contains '.*' in '(.*)'\.\.\.\n", out).group(1).decode()
            self.assertEqual(header.replace("\x1b[1;33m", "").replace("\x1b[0m", ""),
                             shown_folder, colour)
            start = out.index(b"\n", out.index(HINT.encode())) + 1
            body = out[start:SUMMARY_BYTES.search(out, start).start()].decode()  # strict
            lines = []
            for line in body.split("\n")[:-1]:
                self.assertTrue(line.startswith(before) and line.endswith(after), repr(line))
                line = line[len(before):len(line) - len(after)]
                # With the program's own colour sequences gone, nothing of a
                # name may reach the terminal raw.
                self.assertEqual([c for c in line if is_unsafe_on_terminal(c)], [],
                                 (colour, line))
                lines.append(line)
            self.assertSameLines(lines, [os.path.join(shown_folder, e)
                                         for e in self.expected(True)], str(colour))
            self.assertEqual(int(SUMMARY_BYTES.search(out).group(1)), len(lines), colour)

    def test_pipe_receives_names_raw_but_valid(self):
        out = self.assert_search(self.folder, "", self.expected(False))
        self.assertIn(("in '" + self.folder + "'...\n").encode(), out)
        self.assertIn("\ufffd".encode(), out)
        # Folding drops the controls, so a name is still found by its letters.
        self.assert_search(self.folder, "Osc-0-OwnedTitle", ["osc\x1b]0;owned\x07title"])

    def find(self):
        """Every path below the folder, as find gives it."""
        found = subprocess.run(["find", self.folder, "-mindepth", "1", "-print0"],
                               capture_output=True, check=True).stdout
        return found.split(b"\0")[:-1]

    def assertSameByteLines(self, actual, expected):
        # Each line as its bytes' repr, which the diff of a failure can show.
        self.assertSameLines([repr(line) for line in actual], [repr(line) for line in expected])

    def test_one_shot_pipe_and_print0_receive_the_bytes_find_gives(self):
        paths = self.find()
        self.assertEqual(len(paths), len(self.expected(False)))
        out = run(b"", args=["-0", self.folder, ""])
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertTrue(out.stdout.endswith(b"\0"), out.stdout[-80:])
        self.assertSameByteLines(out.stdout.split(b"\0")[:-1], paths)
        # With line breaks, a name holding one is split as find -print's is.
        out = run(b"", args=[self.folder, ""])
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertSameByteLines(out.stdout.split(b"\n"), (b"\n".join(paths) + b"\n").split(b"\n"))
        # A name is still found by its letters, its bad bytes untouched.
        out = run(b"", args=["-0", self.folder, "BadByte"])
        self.assertEqual(out.stdout, os.path.join(os.fsencode(self.folder), b"bad\xffbyte\0"))

    def test_one_shot_terminal_shows_the_same_escapes(self):
        shown_folder = os.path.join(self.root, FOLDER_NAME[1])
        want = [os.path.join(shown_folder, e) for e in self.expected(True)]
        for args in ([self.folder, ""], ["-0", self.folder, ""]):
            status, out = one_shot_on_terminal(args, plain_env(NO_COLOR="1"))
            self.assertEqual(status, 0, out[-2000:])
            end = "\0" if "-0" in args else "\n"
            text = out.decode()  # strict: nothing invalid reaches a terminal
            self.assertTrue(text.endswith(end), repr(text[-80:]))
            lines = text.split(end)[:-1]
            for line in lines:
                self.assertEqual([c for c in line if is_unsafe_on_terminal(c)], [], line)
            self.assertSameLines(lines, want, str(args))


def one_shot_on_terminal(args, env):
    """Exit status and output of the one-shot form run in a pseudo-terminal,
    line breaks as the program wrote them."""
    term = TerminalConsole([*COMMAND, *args], env)
    try:
        out = term.read_to_end()
        return term.wait_exit(), out.replace(b"\r\n", b"\n")
    finally:
        term.close()


class Limits(TovrenCase):
    """Huge directories and chains deeper than a path may be long, each entry
    once, with few descriptors open at any time."""

    # Standard streams, the pool's threads each reading one directory, and
    # room for the runtime; far below what holding every level open needs.
    FD_LIMIT = POOL_THREADS + 32

    def make(self, entries, folders, build):
        """A scratch tree that `build(root)` makes, removed when the test ends."""
        root = scratch("tovren-limits-", entries, folders=folders, build=build)
        self.addCleanup(remove, root)
        return root

    @unix_only("Wine itself cannot start within a resource limit that the program alone would meet")
    def test_directory_of_200000_entries(self):
        def build(root):
            base = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for i in range(200000):
                    os.close(os.open(f"n{i}", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=base))
            finally:
                os.close(base)
        self.root = self.make(200000, 1, build)
        self.assert_search(self.root, "", [f"n{i}" for i in range(200000)],
                           preexec=with_descriptor_limit(self.FD_LIMIT))

    @unix_only("Wine itself cannot start within a resource limit that the program alone would meet")
    def test_chain_deeper_than_path_max(self):
        levels, name = 1000, "level_0001"
        self.assertEqual(len(name), 10)

        def build(root):
            fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for i in range(levels):
                    if i % 100 == 0:
                        os.close(os.open(f"file{i}", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
                    os.mkdir(name, dir_fd=fd)
                    below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                    os.close(fd)
                    fd = below
                os.close(os.open("bottom.txt", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
            finally:
                os.close(fd)
        self.root = self.make(levels + 20, levels, build)
        expected, parent = [], ""
        for i in range(levels):
            if i % 100 == 0:
                expected.append(os.path.join(parent, f"file{i}"))
            parent = os.path.join(parent, name)
            expected.append(parent)
        expected.append(os.path.join(parent, "bottom.txt"))
        self.assertGreater(len(os.path.join(self.root, expected[-1])),
                           os.pathconf("/", "PC_PATH_MAX") * 2)

        limit = with_descriptor_limit(self.FD_LIMIT)
        self.assert_search(self.root, "", expected, depth=2, preexec=limit)
        self.assert_search(self.root, "bottom", expected[-1:], preexec=limit)


class ChangingTrees(TovrenCase):
    """Entries that move, vanish or lock while the search runs: the rest is
    still found once each, and the count matches what was printed."""

    def setUp(self):
        # The churned tree, or the flat folder of 30,000 beside it.
        self.root = scratch("tovren-churn-", 90000, folders=4500, grows=True)
        self.addCleanup(remove, self.root)

    def test_subtree_churning_during_searches(self):
        folder = os.path.join(self.root, "folder")
        stable = os.path.join(folder, "stable")
        churn = os.path.join(folder, "churn")
        os.makedirs(stable)
        os.makedirs(os.path.join(churn, "moved"))
        os.mkdir(os.path.join(churn, "flip"))
        make_bulk_tree(stable, dirs_per_level=(4, 10, 10, 10), files_per_dir=20)
        expected = [stable]
        for dirpath, dirnames, filenames in os.walk(stable):
            expected += [os.path.join(dirpath, n) for n in dirnames + filenames]

        done = threading.Event()
        changes = [0]

        def churner():
            n = 0
            while not done.is_set():
                n += 1
                d = os.path.join(churn, f"gen{n}")
                os.makedirs(os.path.join(d, "inner"))
                for j in range(10):
                    open(os.path.join(d, "inner", f"f{j}"), "wb").close()
                os.chmod(os.path.join(d, "inner"), 0o000 if n % 2 else 0o755)
                os.rename(d, os.path.join(churn, "moved", f"gen{n}"))
                # Now a link back to the folder, now a plain directory.
                flip = os.path.join(churn, "flip")
                if os.path.islink(flip):
                    os.unlink(flip)
                    os.mkdir(flip)
                else:
                    os.rmdir(flip)
                    os.symlink("..", flip)
                shutil.rmtree(os.path.join(churn, "moved", f"gen{n - 3}"), ignore_errors=True)
                changes[0] = n

        worker = threading.Thread(target=churner)
        worker.start()
        try:
            for attempt in range(3):
                before = changes[0]
                out = search(folder, "", preexec=as_nobody())
                lines = printed_paths(out, folder)
                self.assertEqual(summary_total(out), len(lines), attempt)
                self.assertTrue(all(l.startswith(folder + "/") for l in lines))
                self.assertSameLines([l for l in lines if l == stable or
                                      l.startswith(stable + "/")], expected, attempt)
                self.assertGreater(changes[0], before, "the tree did not change meanwhile")
        finally:
            done.set()
            worker.join()

    def test_paused_search_meets_moved_locked_deleted_and_swapped_folders(self):
        folder = os.path.join(self.root, "folder")
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        open(os.path.join(outside, "secret.txt"), "wb").close()
        flat = [f"e{i}" for i in range(30000)]
        # A name renamed while its folder is still being listed may show by
        # its new name too: POSIX leaves that open, and a disk's hashed
        # folder, unlike one in memory, is listed in a few reads.
        changed = ["locked_late", "moved", "moved_away", "moved_away/m.txt", "deleted",
                   "swapped"]
        kept = ["kept", "kept/x.txt", "kept/sub", "kept/sub/y.txt"]
        tree_files = ["kept/x.txt", "kept/sub/y.txt", "locked_late/inner.txt",
                      "locked_late/deep/z.txt", "moved/m.txt", "deleted/d.txt",
                      "deleted/sub/e.txt", "swapped/s.txt"]
        os.makedirs(folder)
        for rel in tree_files:
            os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
            open(os.path.join(folder, rel), "wb").close()
        base = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        for name in flat:
            os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=base))
        os.close(base)

        session = Session(self.terminal(preexec=as_nobody()))
        term = session.console
        start = session.begin(folder)
        # A printed path shows that the top level has been listed; the
        # changes below must come after that listing.
        term.expect(re.compile(re.escape(folder) + r"/\S+\n"), start=start)
        term.send("p\n")
        paused_at = term.expect(PAUSED + "\n", start=start)
        so_far = [l for l in term.text()[start:paused_at].split("\n") if l.startswith(folder)]
        # The folders below the top are read only after every top-level
        # entry is through, and that is still far off.
        self.assertLess(len(so_far) + POOL_THREADS, len(flat))
        os.chmod(os.path.join(folder, "locked_late"), 0o000)
        os.rename(os.path.join(folder, "moved"), os.path.join(folder, "moved_away"))
        subprocess.run(["rm", "-rf", os.path.join(folder, "deleted")], check=True)
        subprocess.run(["rm", "-rf", os.path.join(folder, "swapped")], check=True)
        os.symlink("../outside", os.path.join(folder, "swapped"))
        term.send("r\n")
        found = session.finish(after=paused_at)
        text, end = found.text, found.end
        lines = [l for l in text[start:end].split("\n") if l.startswith(folder)]
        self.assertEqual(found.total, len(lines))
        self.assertEqual(len(lines), len(set(lines)))
        must = {os.path.join(folder, r) for r in flat + kept}
        may = {os.path.join(folder, r) for r in changed}
        self.assertEqual(must - set(lines), set())
        self.assertEqual(set(lines) - must - may, set())


class BadInput(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(files=["notes.txt", "other.bin"])

    def test_huge_lines_at_each_prompt(self):
        folder = os.fsencode(self.tree.root)
        huge = 8 << 20
        everything = ["notes.txt", "other.bin"]
        cases = [
            # input, folder accepted, expected matches
            (b"n" * huge + b"\n", False, None),
            (b" " * huge + folder + b"\t" * huge + b"\n\n", True, everything),
            (folder + b"\n" + b"n" * huge + b"\n", True, []),
            (folder + b"\n" + b"!" * huge + b"\n", True, everything),
            (folder + b"\n" + b" " * huge + b"NOTES" + b"\t" * huge + b"\n", True, ["notes.txt"]),
        ]
        for given, accepted, expected in cases:
            out = run(given, timeout=60)
            what = (given[:20], len(given))
            self.assertEqual(out.returncode, 0, (what, out.stderr[:300]))
            self.assertEqual(out.stderr, b"", what)
            text = out.stdout.decode()
            self.assertEqual(INVALID in text, not accepted, what)
            if accepted:
                self.assert_output(out.stdout, self.tree.root, expected, msg=str(what))

    def test_input_ending_or_failing_anywhere(self):
        folder = os.fsencode(self.tree.root)
        cases = [
            # shell redirection, input, exit status, standard error, searched
            ("", folder, 0, "", False),
            ("", folder + b"\nnotes", 0, "", True),
            ("", folder + b"\nnote\x00s\n", 0, "", True),
            # A closed input is a failed read, not an ended one.
            ("<&-", b"", 1, "tovren: Path Error, re enter: Bad file descriptor\n", False),
            ("</", b"", 1, "tovren: Path Error, re enter: Is a directory\n", False),
        ]
        for redirect, given, status, errors, searched in cases:
            if WINDOWS and redirect:
                with self.subTest(redirect=redirect):
                    self.skipTest("Wine shows a closed or unreadable Unix input as a handle "
                                  "that fails reads")
                continue
            out = subprocess.run(["sh", "-c", f'exec "$@" {redirect}', "sh", *COMMAND],
                                 input=given, capture_output=True, env=plain_env(), timeout=30)
            what = (redirect, given[-12:])
            self.assertEqual((out.returncode, out.stderr.decode()), (status, errors), what)
            self.assertEqual(b"Total file" in out.stdout, searched, what)
            if searched:
                self.assert_output(with_slashes(out.stdout), self.tree.root, ["notes.txt"],
                                   msg=str(what))

    def test_end_of_input_typed_during_a_search_and_at_the_prompt(self):
        def build(root):
            for i in range(30000):
                open(os.path.join(root, f"e{i}"), "wb").close()
        root = scratch("tovren-eof-", 30000, folders=1, build=build)
        self.addCleanup(remove, root)
        session = Session(self.terminal())
        term = session.console
        end_key = term.END_KEY
        # At a terminal the end-of-input key during a search is an empty
        # line: the listener goes on, a pause stays, and the "s" after it
        # stops the search rather than reaching the next folder prompt.
        cases = [(end_key + "s\n", [STOPPING]),
                 ("p\n" + end_key + "s\n", [PAUSED, STOPPING])]
        for typed, messages in cases:
            with self.subTest(typed=typed):
                start = session.begin(root, typed="")
                term.send(typed)
                found = session.stopped()
                self.assertEqual(LISTENER_SAYS.findall(found.text, start, session.at), messages)
                self.assertLess(found.total, 30000)
        # After a search, the key ends the wait for Enter like Enter does...
        session.begin(self.tree.root, typed="")
        end = session.wait(FINAL_LINE + "\n", session.start)
        term.send(end_key)
        term.expect(FOLDER_PROMPT, start=end)
        term.drain(0.3)
        self.assertNotIn(INVALID, term.text()[end:])
        term.send(end_key)  # ...and at the folder prompt it is a clean end
        self.assertEqual(term.wait_exit(30), 0)


class FailingOutput(TovrenCase):
    """Output that cannot be written ends the program with one line and
    status 1, never a search that runs on unseen; a reader that has gone
    ends it silently, as it ends grep."""

    @classmethod
    def setUpClass(cls):
        def build(root):
            for i in range(30000):
                open(os.path.join(root, f"entry{i}.txt"), "wb").close()
        cls.root = scratch("tovren-output-", 30000, folders=1, build=build)
        cls.given = search_input(cls.root, "")

    @classmethod
    def tearDownClass(cls):
        remove(cls.root)

    def check_failed(self, status, stderr, reason, what):
        self.assertEqual(status, 1, (what, stderr))
        self.assertEqual(stderr.decode(), REPORT + reason + "\n", what)

    def test_unwritable_standard_output(self):
        cases = [(">&-", "Bad file descriptor"), ("1</dev/null", "Bad file descriptor"),
                 (">/dev/full", "No space left on device")]
        for redirect, reason in cases:
            out = subprocess.run(["sh", "-c", f'exec "$@" {redirect}', "sh", *COMMAND],
                                 input=self.given, capture_output=True, env=plain_env(),
                                 timeout=60)
            self.check_failed(out.returncode, out.stderr, reason, redirect)

    @unix_only("Wine itself cannot start within a resource limit that the program alone would meet")
    def test_file_size_limit_reached_mid_search(self):
        with tempfile.TemporaryFile() as sink:
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
            out = subprocess.run(COMMAND, input=self.given, stdout=sink, stderr=subprocess.PIPE,
                                 env=plain_env(), timeout=60, preexec_fn=limit)
            self.check_failed(out.returncode, out.stderr, "File too large", "RLIMIT_FSIZE")

    def test_reader_that_goes_away_ends_it_silently(self):
        # As grep and find end: by SIGPIPE, which a shell shows as 141;
        # Windows has no such signal and exits with that status instead.
        closed_pipe = 141 if WINDOWS else -signal.SIGPIPE
        forms = [("a session", [], self.given, ["head", "-1"]),
                 ("the one-shot form", [self.root, ""], b"", ["head", "-1"]),
                 ("the one-shot form with -0", ["-0", self.root, ""], b"", ["head", "-c", "99"])]
        for form, args, given, reader in forms:
            for attempt in range(3):
                tovren = subprocess.Popen([*COMMAND, *args], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=plain_env())
                head = subprocess.Popen(reader, stdin=tovren.stdout,
                                        stdout=subprocess.PIPE)
                tovren.stdout.close()
                tovren.stdout = None
                try:
                    _, err = tovren.communicate(given, timeout=60)
                    first, _ = head.communicate(timeout=60)
                finally:
                    tovren.kill()
                    head.kill()
                    head.wait(timeout=60)
                what = (form, attempt, err[-500:])
                self.assertEqual((tovren.returncode, err), (closed_pipe, b""), what)
                self.assertTrue(first, what)

    @unix_only("under Wine the terminal is drawn by Wine's console, not written by the program")
    def test_terminal_that_goes_away_mid_search(self):
        # Each match goes straight to a terminal, so every worker meets the
        # failure at once; still one report. A new session keeps the hang-up
        # signal away, leaving the failed writes.
        master, slave = os.openpty()
        tovren = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=slave,
                                  stderr=subprocess.PIPE, env=plain_env(NO_COLOR="1"),
                                  start_new_session=True)
        os.close(slave)
        try:
            tovren.stdin.write(self.given)
            tovren.stdin.flush()
            seen, deadline = b"", time.monotonic() + 60
            while seen.count(b"\n" + os.fsencode(self.root)) < 100:
                self.assertLess(time.monotonic(), deadline, seen[-500:])
                if select.select([master], [], [], 1)[0]:
                    seen += os.read(master, 65536)
        finally:
            os.close(master)
        try:
            _, err = tovren.communicate(timeout=60)
        finally:
            tovren.kill()
        self.check_failed(tovren.returncode, err, "Input/output error", "terminal gone")


if __name__ == "__main__":
    unittest.main()
