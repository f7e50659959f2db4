"""Hostile names, trees that change or lock up under a search, bad input and
output that cannot be written: shown safely, never a crash, hang or signal."""

import os
import re
import resource
import select
import shutil
import subprocess
import tempfile
import threading
import time
import unicodedata
import unittest

from tovren_env import (BIN, FINAL_LINE, FOLDER_PROMPT, HINT, PAUSED, SUMMARY_RE, Pty, Tree,
                        TovrenCase, depth_level, make_bulk_tree, plain_env, run, search_input,
                        session_lines, summary_total)

POOL_THREADS = 2 * len(os.sched_getaffinity(0))
SUMMARY_BYTES = re.compile(rb"\n\xf0\x9f\x94\x8e Total file: (\d+) \|")
INVALID = "\u274c Error: Invalid path! Re enter path.\n"
REPORT = "tovren: cannot write to standard output: "


def scratch(prefix):
    """A temporary folder that an unprivileged user can read, in memory
    where possible so that big trees are quick to make."""
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    root = tempfile.mkdtemp(prefix=prefix, dir=base)
    os.chmod(root, 0o755)
    return root


def remove(root):
    # Deeper than Python's recursion allows, and with locked folders.
    subprocess.run(["chmod", "-R", "u+rwx", root], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", root], check=True)


def as_nobody():
    """Drops root's privileges in the child, or nothing proves that a
    directory without permissions is really unreadable."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def with_descriptor_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return apply


def printed_paths(stdout, folder):
    """The paths printed by the first session, split where a path of
    `folder` begins, so that a name holding a line break stays whole."""
    start = stdout.index(HINT.encode() + b"\n") + len(HINT) + 1
    summary = SUMMARY_BYTES.search(stdout, start)
    body = stdout[start:summary.start()].decode("utf-8")  # strict: must be valid
    if not body:
        return []
    assert body.endswith("\n"), repr(body[-80:])
    prefix = re.escape(folder.rstrip("/") + "/")
    return re.split("\n(?=" + prefix + ")", body[:-1])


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
    (b"tab\tkept", "tab\tkept", None),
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
    return ((cp < 0x20 and ch not in "\t\n") or 0x7F <= cp <= 0x9F or cp in (0x2028, 0x2029)
            or unicodedata.category(ch) == "Cf")


class HostileNames(TovrenCase):
    @classmethod
    def setUpClass(cls):
        cls.root = scratch("tovren-hostile-")
        cls.folder = os.path.join(cls.root, FOLDER_NAME[0])
        os.mkdir(cls.folder)
        base = os.fsencode(cls.folder)
        for raw, _, _ in HOSTILE:
            os.close(os.open(os.path.join(base, raw), os.O_CREAT | os.O_WRONLY, 0o644))
        chain = os.path.join(base, *[raw for raw, _, _ in HOSTILE_CHAIN])
        os.makedirs(os.path.dirname(chain))
        os.close(os.open(chain, os.O_CREAT | os.O_WRONLY, 0o644))

    @classmethod
    def tearDownClass(cls):
        remove(cls.root)

    def expected(self, folder_shown, on_terminal):
        def shown(entry):
            raw, terminal, piped = entry
            return terminal if on_terminal else (raw.decode() if piped is None else piped)
        chain = [shown(e) for e in HOSTILE_CHAIN]
        return ([os.path.join(folder_shown, shown(e)) for e in HOSTILE]
                + [os.path.join(folder_shown, *chain[:n]) for n in (1, 2, 3)])

    def test_terminal_shows_controls_as_escapes(self):
        shown_folder = os.path.join(self.root, FOLDER_NAME[1])
        for colour, (before, after) in [({"NO_COLOR": "1"}, ("", "")),
                                        ({"CLICOLOR_FORCE": "1"}, ("\x1b[36m", "\x1b[0m"))]:
            term = Pty(env=plain_env(**colour))
            try:
                term.echo_off()
                term.expect("Enter folder path to find: ")
                term.send(os.fsencode(self.folder) + b"\n")
                term.expect("Enter keyword: ")
                term.send("\n")
                term.expect(FINAL_LINE, timeout=60)
                out = term.buffer
            finally:
                term.close()
            self.assertNotIn(b"\r", out.replace(b"\r\n", b""), colour)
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
            self.assertSameLines(lines, self.expected(shown_folder, True), str(colour))
            self.assertEqual(int(SUMMARY_BYTES.search(out).group(1)), len(lines), colour)

    def test_pipe_receives_names_raw_but_valid(self):
        out = search(self.folder)
        self.assertIn(("in '" + self.folder + "'...\n").encode(), out)
        self.assertIn("\ufffd".encode(), out)
        lines = printed_paths(out, self.folder)
        self.assertSameLines(lines, self.expected(self.folder, False))
        self.assertEqual(summary_total(out), len(lines))
        # Folding drops the controls, so a name is still found by its letters.
        hits = printed_paths(search(self.folder, "Osc-0-OwnedTitle"), self.folder)
        self.assertEqual(hits, [os.path.join(self.folder, "osc\x1b]0;owned\x07title")])


class Limits(TovrenCase):
    """Huge directories and chains deeper than a path may be long, each entry
    once, with few descriptors open at any time."""

    # Standard streams, the pool's threads each reading one directory, and
    # room for the runtime; far below what holding every level open needs.
    FD_LIMIT = POOL_THREADS + 32

    def setUp(self):
        self.root = scratch("tovren-limits-")

    def tearDown(self):
        remove(self.root)

    def test_directory_of_200000_entries(self):
        base = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for i in range(200000):
                os.close(os.open(f"n{i}", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=base))
        finally:
            os.close(base)
        out = search(self.root, "", preexec=with_descriptor_limit(self.FD_LIMIT))
        lines = printed_paths(out, self.root)
        self.assertEqual(len(lines), 200000)
        self.assertEqual(set(lines), {os.path.join(self.root, f"n{i}") for i in range(200000)})
        self.assertEqual(summary_total(out), 200000)

    def test_chain_deeper_than_path_max(self):
        levels, name = 1000, "level_0001"
        self.assertEqual(len(name), 10)
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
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
        expected, parent = [], self.root
        for i in range(levels):
            if i % 100 == 0:
                expected.append(os.path.join(parent, f"file{i}"))
            parent = os.path.join(parent, name)
            expected.append(parent)
        expected.append(os.path.join(parent, "bottom.txt"))
        self.assertGreater(len(expected[-1]), os.pathconf("/", "PC_PATH_MAX") * 2)

        limit = with_descriptor_limit(self.FD_LIMIT)
        out = search(self.root, "", preexec=limit)
        self.assertEqual(depth_level(out), 2)
        lines = printed_paths(out, self.root)
        self.assertSameLines(lines, expected)
        self.assertEqual(summary_total(out), len(lines))
        self.assertEqual(printed_paths(search(self.root, "bottom", preexec=limit), self.root),
                         [expected[-1]])


class ChangingTrees(TovrenCase):
    """Entries that move, vanish or lock while the search runs: the rest is
    still found once each, and the count matches what was printed."""

    def setUp(self):
        self.root = scratch("tovren-churn-")

    def tearDown(self):
        remove(self.root)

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
        changed = ["locked_late", "moved", "deleted", "swapped"]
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

        term = Pty(env=plain_env(NO_COLOR="1"), preexec=as_nobody())
        try:
            term.echo_off()
            term.expect("Enter folder path to find: ")
            term.send(folder + "\n")
            term.expect("Enter keyword: ")
            term.send("\n")
            start = term.expect(HINT + "\n")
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
            end = term.expect(FINAL_LINE, timeout=120, start=paused_at)
            text = term.text()
        finally:
            term.close()
        lines = [l for l in text[start:end].split("\n") if l.startswith(folder)]
        self.assertEqual(int(SUMMARY_RE.search(text, start).group(1)), len(lines))
        self.assertEqual(len(lines), len(set(lines)))
        must = {os.path.join(folder, r) for r in flat + kept}
        may = {os.path.join(folder, r) for r in changed}
        self.assertEqual(must - set(lines), set())
        self.assertEqual(set(lines) - must - may, set())


class Permissions(TovrenCase):
    def test_unreadable_folder_given_as_the_folder(self):
        root = scratch("tovren-perm-")
        try:
            folder = os.path.join(root, "folder")
            os.makedirs(os.path.join(folder, "d"))
            open(os.path.join(folder, "f"), "wb").close()
            open(os.path.join(folder, "d", "inner"), "wb").close()
            drop = as_nobody()
            # Modes as another user sees them: nothing, search only, list only, both.
            cases = [(0o700, 1, []), (0o701, 1, []), (0o704, 1, ["f", "d"]),
                     (0o705, 2, ["f", "d", "d/inner"])]
            if drop is None:
                cases = cases[-1:]
            for mode, level, expected in cases:
                os.chmod(folder, mode)
                out = search(folder, "", preexec=drop)
                self.assertEqual(depth_level(out), level, oct(mode))
                lines = session_lines(out)
                self.assertSameLines(lines, [os.path.join(folder, e) for e in expected], oct(mode))
                self.assertEqual(summary_total(out), len(lines), oct(mode))
        finally:
            remove(root)


class Links(TovrenCase):
    def setUp(self):
        self.tree = Tree(
            dirs=["folder/sub/deeper", "folder/target"],
            files=["folder/target/t1.txt", "folder/sub/deeper/d.txt"],
            links=[("folder/loop_a", "loop_b"), ("folder/loop_b", "loop_a"),
                   ("folder/self", "."), ("folder/to_root", "/"),
                   ("folder/target_link", "target"),
                   ("folder/sub/chain1", "chain2"), ("folder/sub/chain2", "../target_link"),
                   ("folder/sub/deeper/to_root", "/"), ("folder/sub/deeper/to_top", "../.."),
                   ("folder/sub/deeper/loop", "loop"), ("folder/sub/deeper/broken", "no/such"),
                   ("folder/sub/deeper/chain", "../chain1"),
                   ("alias1", "alias2"), ("alias2", "folder"), ("loop_folder", "loop_folder")])

    def tearDown(self):
        self.tree.cleanup()

    def test_loops_chains_and_links_out_never_descend_too_far(self):
        entries = ["loop_a", "loop_b", "self", "to_root", "target_link", "target",
                   "target/t1.txt", "sub", "sub/deeper", "sub/deeper/d.txt",
                   "sub/deeper/to_root", "sub/deeper/to_top", "sub/deeper/loop",
                   "sub/deeper/broken", "sub/deeper/chain",
                   # Depth-two links to a directory are walked, through the
                   # whole chain; nothing met inside is followed again.
                   "sub/chain1", "sub/chain1/t1.txt", "sub/chain2", "sub/chain2/t1.txt"]
        for folder in ["folder", "alias1"]:
            out = search(self.tree.path(folder), timeout=30)
            self.assertEqual(depth_level(out), 2)
            lines = session_lines(out)
            self.assertSameLines(lines, [self.tree.path(os.path.join(folder, e))
                                         for e in entries], folder)
            self.assertEqual(summary_total(out), len(lines))

    def test_folder_that_is_a_link_loop_is_refused(self):
        out = run(search_input(self.tree.path("loop_folder"), ""), timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(INVALID, out.stdout.decode())
        self.assertNotIn(b"Dept folder lever", out.stdout)


class BadInput(TovrenCase):
    def setUp(self):
        self.tree = Tree(files=["notes.txt", "other.bin"])

    def tearDown(self):
        self.tree.cleanup()

    def test_huge_lines_at_each_prompt(self):
        folder = os.fsencode(self.tree.root)
        huge = 8 << 20
        everything = [self.tree.path("notes.txt"), self.tree.path("other.bin")]
        cases = [
            # input, folder accepted, expected matches
            (b"n" * huge + b"\n", False, None),
            (b" " * huge + folder + b"\t" * huge + b"\n\n", True, everything),
            (folder + b"\n" + b"n" * huge + b"\n", True, []),
            (folder + b"\n" + b"!" * huge + b"\n", True, everything),
            (folder + b"\n" + b" " * huge + b"NOTES" + b"\t" * huge + b"\n", True,
             [self.tree.path("notes.txt")]),
        ]
        for given, accepted, expected in cases:
            out = run(given, timeout=60)
            what = (given[:20], len(given))
            self.assertEqual(out.returncode, 0, (what, out.stderr[:300]))
            self.assertEqual(out.stderr, b"", what)
            text = out.stdout.decode()
            self.assertEqual(INVALID in text, not accepted, what)
            if accepted:
                lines = session_lines(out.stdout)
                self.assertSameLines(lines, expected, str(what))
                self.assertEqual(summary_total(out.stdout), len(lines), what)

    def test_input_ending_or_failing_anywhere(self):
        folder = os.fsencode(self.tree.root)
        cases = [
            # shell redirection, input, exit status, report on stderr, searched
            ("", folder, 0, "", False),
            ("", folder + b"\nnotes", 0, "", True),
            ("", folder + b"\nnote\x00s\n", 0, "", True),
            ("<&-", b"", 0, "", False),
            ("</", b"", 1, "Path Error, re enter", False),
        ]
        for redirect, given, status, report, searched in cases:
            out = subprocess.run(["sh", "-c", f'exec "$0" {redirect}', BIN], input=given,
                                 capture_output=True, env=plain_env(), timeout=30)
            what = (redirect, given[-12:])
            self.assertEqual(out.returncode, status, (what, out.stderr))
            err = out.stderr.decode()
            if report:
                self.assertIn(report, err, what)
                self.assertEqual(err.count("\n"), 1, (what, err))
            else:
                self.assertEqual(err, "", what)
            self.assertEqual(b"Total file" in out.stdout, searched, what)
            if searched:
                self.assertEqual(session_lines(out.stdout), [self.tree.path("notes.txt")], what)

    def test_end_of_input_typed_during_a_search_and_at_the_prompt(self):
        root = scratch("tovren-eof-")
        try:
            for i in range(30000):
                open(os.path.join(root, f"e{i}"), "wb").close()
            term = Pty(env=plain_env(NO_COLOR="1"))
            try:
                term.echo_off()
                term.expect("Enter folder path to find: ")
                term.send(root + "\n\n")
                start = term.expect(HINT + "\n")
                term.send(b"\x04")  # the terminal's end of input, mid-search
                end = term.expect(FINAL_LINE, timeout=120, start=start)
                text = term.text()
                lines = [l for l in text[start:end].split("\n") if l.startswith(root)]
                self.assertEqual(len(lines), 30000)
                self.assertEqual(int(SUMMARY_RE.search(text, start).group(1)), 30000)
                term.send("\n")
                term.expect(FOLDER_PROMPT, start=end)
                term.send(b"\x04")  # and again at the folder prompt: a clean end
                self.assertEqual(term.wait_exit(30), 0)
            finally:
                term.close()
        finally:
            remove(root)


class FailingOutput(TovrenCase):
    """Output that cannot be written ends the program with one line and
    status 1: never a signal, never a search that runs on unseen."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch("tovren-output-")
        for i in range(30000):
            open(os.path.join(cls.root, f"entry{i}.txt"), "wb").close()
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
            out = subprocess.run(["sh", "-c", f'exec "$0" {redirect}', BIN], input=self.given,
                                 capture_output=True, env=plain_env(), timeout=60)
            self.check_failed(out.returncode, out.stderr, reason, redirect)

    def test_file_size_limit_reached_mid_search(self):
        with tempfile.TemporaryFile() as sink:
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
            out = subprocess.run([BIN], input=self.given, stdout=sink, stderr=subprocess.PIPE,
                                 env=plain_env(), timeout=60, preexec_fn=limit)
            self.check_failed(out.returncode, out.stderr, "File too large", "RLIMIT_FSIZE")

    def test_reader_that_goes_away(self):
        tovren = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=plain_env())
        head = subprocess.Popen(["head", "-1"], stdin=tovren.stdout, stdout=subprocess.DEVNULL)
        tovren.stdout.close()
        tovren.stdout = None
        try:
            _, err = tovren.communicate(self.given, timeout=60)
        finally:
            tovren.kill()
            head.wait(timeout=60)
        self.check_failed(tovren.returncode, err, "Broken pipe", "head -1")

    def test_terminal_that_goes_away_mid_search(self):
        # Each match goes straight to a terminal, so every worker meets the
        # failure at once; still one report. A new session keeps the hang-up
        # signal away, leaving the failed writes.
        master, slave = os.openpty()
        tovren = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=slave,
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
