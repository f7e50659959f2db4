"""The command line end to end: --help, --version, wrong arguments, and the
one-shot form `tovren FOLDER KEYWORD`, whose paths must be the interactive
search's on the same fixture."""

import os
import re
import unittest

from tovren_env import (ESC, WINDOWS, Tree, TovrenCase, as_nobody, plain_env, printed_paths,
                        project_version, run, search_input, unix_only)

# The problem, then the usage on a line of its own, each within 80 columns.
USAGE = re.compile(rb"\Atovren: [^\n]{1,71}\nusage: tovren \[[^\n]{1,58}FOLDER KEYWORD\]\n\Z")
HELP = re.compile(rb"\AUsage: tovren\n")
KEYWORD_REFUSED = re.compile(rb"\Atovren: Error keyword input: not valid UTF-8\n\Z")


class CommandLine(TovrenCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tree = tree = Tree(
            dirs=["Báo cáo", "Documents/Báo cáo", "Đường phố/sub", "-dir", "empty"],
            files=["Báo cáo/Báo cáo tháng 1.docx", "Documents/bao-cao.png",
                   "Documents/Báo cáo/ghi chú.txt", "notes.txt", "-dir/báo cáo.txt",
                   "Đường phố/sub/duong pho.txt"],
            links=[("docs", "Documents")])
        cls.addClassCleanup(tree.cleanup)
        cls.folder = tree.root

    def one_shot(self, *args, **kwargs):
        return run(b"", args=args, **kwargs)

    def test_one_shot_prints_what_the_interactive_search_prints(self):
        for keyword in ["bao cao", "", "ĐƯỜNG", "txt", "docs"]:
            with self.subTest(keyword=keyword):
                interactive = run(search_input(self.folder, keyword))
                self.assertEqual(interactive.returncode, 0, interactive.stderr)
                expected = printed_paths(interactive.stdout, self.folder)
                self.assertTrue(expected, "the fixture should hold matches")
                out = self.one_shot(self.folder, keyword)
                self.assertEqual((out.returncode, out.stderr), (0, b""))
                self.assertTrue(out.stdout.endswith(b"\n"), out.stdout[-80:])
                self.assertSameLines(out.stdout.decode().split("\n")[:-1], expected)

    def test_print0_ends_every_path_with_nul(self):
        lines = self.one_shot(self.folder, "bao cao").stdout.decode().split("\n")[:-1]
        out = self.one_shot("-0", self.folder, "bao cao")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertNotIn(b"\n", out.stdout)
        self.assertTrue(out.stdout.endswith(b"\0"), out.stdout[-80:])
        self.assertSameLines(out.stdout.decode().split("\0")[:-1], lines)

    def test_statuses_and_messages(self):
        folder = self.folder
        version = f"tovren {project_version()}\n".encode()
        loops = Tree(links=[("loop", "loop")])
        self.addCleanup(loops.cleanup)
        # (arguments, status, standard output, standard error): a bytes value
        # is compared whole, a regex must match, None means empty.
        cases = [
            (["--version"], 0, version, None),
            (["--help", "--version"], 0, HELP, None),
            (["/?"], 0, HELP, None),
            (["--help", "extra"], 2, None, USAGE),
            (["a", "b", "--version"], 2, None, USAGE),
            (["--version", "a", "b", "c"], 2, None, USAGE),
            # Wine hands a program its arguments as UTF-16: no such bytes.
            *([] if WINDOWS else [
                ([folder, b"\xff"], 2, None, KEYWORD_REFUSED),
                ([folder, b"lat\xe9"], 2, None, KEYWORD_REFUSED),
                ([folder, b"ghi\xed\xa0\x80"], 2, None, KEYWORD_REFUSED)]),
            ([folder, "zzz"], 1, None, None),
            ([os.path.join(folder, "empty"), ""], 1, None, None),
            ([os.path.join(folder, "notes.txt"), "notes"], 2, None,
             re.compile(rb"\Atovren: not a folder: [^\n]*notes\.txt\n\Z")),
            ([os.path.join(folder, "missing"), "x"], 2, None,
             re.compile(rb"\Atovren: not a folder: [^\n]*missing\n\Z")),
            # Wine gives a loop of links no reason of its own.
            *([] if WINDOWS else [
                ([loops.path("loop"), "x"], 2, None, re.compile(
                    rb"\Atovren: cannot read folder: [^\n]*loop: Too many levels of symbolic"
                    rb" links\n\Z"))]),
            (["--frob"], 2, None, USAGE),
            (["--frob", "--help"], 2, None, USAGE),
            ([folder, "-x"], 2, None, USAGE),
            ([folder], 2, None, USAGE),
            ([folder, "a", "b"], 2, None, USAGE),
            (["-0"], 2, None, USAGE),
            (["--"], 2, None, USAGE),
            (["--", folder, "--", "x"], 2, None, USAGE),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                out = self.one_shot(*args)
                self.assertEqual(out.returncode, status, out.stderr)
                for got, want in ((out.stdout, stdout), (out.stderr, stderr)):
                    if want is None:
                        self.assertEqual(got, b"")
                    elif isinstance(want, bytes):
                        self.assertEqual(got, want)
                    else:
                        self.assertRegex(got, want)

    def test_a_folder_that_cannot_be_listed_is_reported(self):
        locked = Tree(dirs=["inner/deeper"], files=["inner/cafe.txt"])
        self.addCleanup(locked.cleanup)
        os.chmod(locked.path("inner"), 0)
        # As a user who is not root, for whom the folder is really closed;
        # the interactive form finds nothing in it, which is no failure there.
        out = self.one_shot(locked.path("inner"), "cafe", preexec=as_nobody())
        self.assertEqual((out.returncode, out.stdout), (2, b""), out.stderr)
        self.assertRegex(out.stderr,
                         rb"\Atovren: cannot read folder: [^\n]*inner: Permission denied\n\Z")
        # Inside it, the reason is the same, not "not a folder".
        out = self.one_shot(locked.path("inner/deeper"), "x", preexec=as_nobody())
        self.assertEqual((out.returncode, out.stdout), (2, b""), out.stderr)
        self.assertRegex(out.stderr,
                         rb"\Atovren: cannot read folder: [^\n]*deeper: Permission denied\n\Z")
        # Readable again, the same search finds the file.
        os.chmod(locked.path("inner"), 0o755)
        out = self.one_shot(locked.path("inner"), "cafe", preexec=as_nobody())
        self.assertEqual((out.returncode, out.stderr), (0, b""))

    def test_help_shows_both_forms_commands_colours_and_statuses(self):
        out = self.one_shot("--help")
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        text = out.stdout.decode()
        for needed in ("tovren [-0] [--] FOLDER KEYWORD", "--print0", "pause", "resume", "stop",
                       "CLICOLOR_FORCE", "NO_COLOR", "CLICOLOR=0", "Exit status: 0"):
            self.assertIn(needed, text)

    def test_double_dash_lets_a_folder_begin_with_a_dash(self):
        out = self.one_shot("--", "-dir", "bao", cwd=self.folder)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.assertEqual(out.stdout, b"-dir/b\xc3\xa1o c\xc3\xa1o.txt\n")

    def test_colour_follows_the_same_rules(self):
        forced = self.one_shot(self.folder, "ghi", env=plain_env(CLICOLOR_FORCE="1"))
        path = os.path.join(self.folder, "Documents", "Báo cáo", "ghi chú.txt")
        self.assertEqual(forced.stdout.decode(), f"{ESC}[36m{path}{ESC}[0m\n")
        plain = self.one_shot(self.folder, "ghi")
        self.assertEqual(plain.stdout.decode(), path + "\n")

    @unix_only("a closed standard input and /dev/full are POSIX things")
    def test_standard_input_is_not_read_and_a_failed_write_is_reported(self):
        closed = run(None, args=[self.folder, "ghi"], preexec=lambda: os.close(0))
        self.assertEqual((closed.returncode, closed.stderr), (0, b""))
        with open("/dev/full", "wb") as full:
            out = run(b"", args=[self.folder, ""], stdout=full)
        self.assertEqual(out.returncode, 1)
        self.assertRegex(out.stderr, rb"\Atovren: cannot write to standard output: [^\n]+\n\Z")


if __name__ == "__main__":
    unittest.main()
