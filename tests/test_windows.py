"""The Windows build as a Windows user meets it, through pipes: paths printed
with "\\" after the folder as typed, folders typed in Windows form (quoted as
Explorer copies them, or a drive alone), trees deeper than MAX_PATH, and
entries that only the Win32 API makes (symbolic links, junctions, names that
are not valid UTF-16); and in a console, the output mode that colour needs,
put back however the program ends. Under Wine, what Wine cannot make or
deliver is skipped with the reason."""

import os
import re
import subprocess
import tempfile
import unittest

from tovren_env import (BIN, COMMAND, HINT, INVALID, SUMMARY_BYTES, WINDOWS,
                        Session, TovrenCase, in_console, plain_env, run, search_input,
                        win32_helper, windows_path)

UNDER_WINE = "wine" in os.path.basename(COMMAND[0])


def raw_search(folder, keyword="", cwd=None):
    """Standard output of one search of `folder`, exactly as printed."""
    out = run(search_input(folder, keyword), timeout=120, cwd=cwd, as_printed=True)
    assert (out.returncode, out.stderr) == (0, b""), (out.returncode, out.stderr[-2000:])
    return out.stdout


def raw_lines(stdout):
    """The first session's match lines, as printed."""
    start = stdout.index(HINT.encode() + b"\n") + len(HINT) + 1
    end = SUMMARY_BYTES.search(stdout, start).start()
    return [line.decode("utf-8") for line in stdout[start:end].split(b"\n") if line]


def helper(*args):
    """Runs win32_links with `args`; the reason it failed, or None."""
    out = subprocess.run([*COMMAND[:-1], win32_helper("win32_links"), *args],
                         capture_output=True, env=plain_env(), timeout=60)
    return None if out.returncode == 0 else out.stderr.decode(errors="replace").strip()


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class WindowsPaths(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(dirs=["Tài liệu/sub", "empty"],
                                   files=["Tài liệu/sub/báo cáo.txt", "a.txt"])

    def test_backslash_follows_the_folder_as_typed(self):
        root = self.tree.root
        everything = ["a.txt", "empty", "Tài liệu", "Tài liệu\\sub", "Tài liệu\\sub\\báo cáo.txt"]
        form = windows_path(root)
        cases = [
            # folder as typed, as the header shows it, what each path begins with
            (root, root, root + "\\"),
            (root + "/", root + "/", root + "/"),
            (form, form, form + "\\"),
            (form + "\\", form + "\\", form + "\\"),
            # As Explorer's "Copy as path" gives it: the quotes are no name's.
            (f'"{form}"', form, form + "\\"),
            (f'"{root}/"', root + "/", root + "/"),
            # The current folder of drive Z:, joined as typed.
            ("Z:", "Z:", "Z:"),
            ("z:", "z:", "z:"),
        ]
        for folder, shown, prefix in cases:
            with self.subTest(folder=folder):
                stdout = raw_search(folder, cwd=root)
                self.assertIn(f"' in '{shown}'...".encode(), stdout)
                self.assertSameLines(raw_lines(stdout), [prefix + e for e in everything])

    def test_long_path_form_and_a_relative_folder(self):
        long_form = "\\\\?\\" + windows_path(self.tree.root)
        self.assertSameLines(raw_lines(raw_search(long_form, "bao cao")),
                             [long_form + "\\Tài liệu\\sub\\báo cáo.txt"])
        out = run(search_input("Tài liệu", "cao"), cwd=self.tree.root, as_printed=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(raw_lines(out.stdout), ["Tài liệu\\sub\\báo cáo.txt"])


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class DeeperThanMaxPath(TovrenCase):
    def test_every_level_of_a_chain_far_past_max_path(self):
        tree = self.make_tree()
        name, levels = "level_" + "x" * 44, 60  # 51 characters a level
        relative = "/".join([name] * levels)
        os.makedirs(tree.path(relative))
        open(tree.path(relative + "/bottom.txt"), "wb").close()
        self.assertGreater(len(windows_path(tree.path(relative))), 10 * 260)
        folder = windows_path(tree.root)
        expected = [folder + "\\" + "\\".join([name] * i) for i in range(1, levels + 1)]
        expected.append(expected[-1] + "\\bottom.txt")
        self.assertSameLines(raw_lines(raw_search(folder)), expected)
        self.assertEqual(raw_lines(raw_search(folder, "bottom")), expected[-1:])


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class MadeByTheWin32Api(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(dirs=["top/real/inner"], files=["top/real/inner/deep.txt"])
        self.top = windows_path(self.tree.path("top"))
        self.target = windows_path(self.tree.path("top/real"))

    def check_link_is_examined_not_walked(self, kind):
        failure = helper(kind, self.top + "\\link", self.target)
        if failure is not None:
            self.skipTest(f"this system cannot make a {kind} through the Win32 API: {failure}")
        # The link sits at depth 1 beside a folder that holds something: it is
        # examined by its own name, and nothing below it is reached.
        self.assertSameLines(raw_lines(raw_search(self.top)), [
            self.top + "\\real", self.top + "\\link", self.top + "\\real\\inner",
            self.top + "\\real\\inner\\deep.txt"])
        # Given as the folder, it is followed.
        self.assertSameLines(raw_lines(raw_search(self.top + "\\link")), [
            self.top + "\\link\\inner", self.top + "\\link\\inner\\deep.txt"])

    def test_symbolic_link(self):
        self.check_link_is_examined_not_walked("symlink")

    def test_junction(self):
        self.check_link_is_examined_not_walked("junction")

    def test_name_that_is_not_valid_utf16(self):
        failure = helper("lone-surrogate", self.top)
        if failure is not None:
            self.skipTest(f"this system cannot make a name holding a lone surrogate: {failure}")
        lines = raw_lines(raw_search(self.top, "name"))
        self.assertEqual(lines, [self.top + "\\bad\ufffdname"])
        # The one-shot form hands a pipe the name itself, the lone surrogate
        # as its three bytes, and a name found below it opens it by that.
        unix_top = self.tree.path("top")
        (bad,) = [n for n in os.listdir(unix_top) if n.startswith("bad")]
        open(os.path.join(unix_top, bad, "inner.txt"), "wb").close()
        out = run(b"", args=[self.top, "inner"], timeout=120, as_printed=True)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        top = self.top.encode()
        self.assertSameLines([repr(p) for p in out.stdout.split(b"\n")], [repr(p) for p in [
            top + b"\\real\\inner", top + b"\\bad\xed\xa0\x80name\\inner.txt", b""]])


VIRTUAL_TERMINAL_PROCESSING = 0x4
MODES = re.compile(r"modes: (?:([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) (\d+) (\d+)|not-ended)\n")


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class ConsoleOutputMode(TovrenCase):
    """Colour on a console whose output mode does not interpret escape
    sequences: the mode is turned on for the output alone while the program
    runs and put back however it ends. (Wine's console shows colour whatever
    the mode says, so only the mode itself can be checked there.)"""

    def test_mode_set_for_colour_and_put_back_on_every_way_out(self):
        cases = [
            # colour settings, how the program is ended, whether colour is on
            ({}, "end-of-input", True),
            ({}, "failure", True),
            ({}, "ctrl-c", True),
            ({}, "ctrl-break", True),
            ({"CLICOLOR_FORCE": "1"}, "end-of-input", True),
            ({"NO_COLOR": "1"}, "end-of-input", False),
            ({"CLICOLOR": "0"}, "ctrl-c", False),
        ]
        for colour, way, coloured in cases:
            with self.subTest(colour=colour, way=way):
                if way == "ctrl-break" and UNDER_WINE:
                    self.skipTest("Wine's console delivers Ctrl+Break to no program")
                shown = in_console("mode", way, windows_path(BIN), env=plain_env(**colour))
                found = MODES.search(shown)
                self.assertIsNotNone(found, shown[-2000:])
                self.assertIsNotNone(found.group(1), f"the program did not end: {shown[-2000:]}")
                before, during, after = (int(found.group(i), 16) for i in (1, 2, 3))
                self.assertFalse(before & VIRTUAL_TERMINAL_PROCESSING)
                self.assertEqual(during, before | VIRTUAL_TERMINAL_PROCESSING if coloured
                                 else before)
                self.assertEqual(after, before)
                # Its own failure, and only that, exits with status 1; Wine
                # reports 0 after Ctrl+C whatever the program does.
                if way in ("end-of-input", "failure"):
                    self.assertEqual(int(found.group(4)), 1 if way == "failure" else 0, shown)
                # However it ends, the prompt's line is ended: no shell does
                # that on Windows.
                self.assertEqual(int(found.group(5)), 0, shown)


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class WindowsInput(TovrenCase):
    """Input as Windows gives it: redirected with a byte-order mark, or in
    UTF-16 as PowerShell 5.1's `>` writes it; typed at a console, where only
    Enter ends a line and Ctrl+Z then Enter ends the input after the text
    before it. (Ctrl+C during a console read, which a real console reports
    as an aborted read, Wine's console does not deliver that way.)"""

    def setUp(self):
        self.root = self.make_tree(files=["ba.txt", "bx.txt"]).root

    def test_redirected_input_with_a_byte_order_mark(self):
        text = f"{self.root}\r\nba\r\n"
        encodings = [
            ("UTF-8 with a mark", text.encode("utf-8-sig")),
            ("UTF-16, little end first", b"\xff\xfe" + text.encode("utf-16-le")),
            ("UTF-16, big end first", b"\xfe\xff" + text.encode("utf-16-be")),
        ]
        for what, given in encodings:
            for way in ("pipe", "file"):
                with tempfile.TemporaryFile() as file:
                    if way == "file":
                        file.write(given)
                        file.seek(0)
                    out = subprocess.run(COMMAND, input=given if way == "pipe" else None,
                                         stdin=file if way == "file" else None,
                                         capture_output=True, env=plain_env(), timeout=120)
                self.assertEqual((out.returncode, out.stderr), (0, b""), (what, way))
                self.assertSameLines(raw_lines(out.stdout), [self.root + "\\ba.txt"],
                                     f"{what}, {way}")

    def test_console_lines(self):
        cases = [
            # typed at the folder prompt, then at the keyword prompt, what is
            # found; None: the input has ended after the folder
            ("Ctrl+Z then Enter after the folder", "\x1a\n", None, None),
            ("a line feed typed inside the keyword", "\n", "b\u240aa\n", ["ba.txt"]),
            ("both", "\n", "b\u240aa\x1a\n", ["ba.txt"]),
            ("Ctrl+Z then Enter after the keyword", "\n", "ba\x1a\n", ["ba.txt"]),
        ]
        for what, folder_end, keyword, found in cases:
            with self.subTest(what):
                driven = Session(self.terminal())
                pos = driven.ask(self.root, enter=folder_end)
                if keyword is None:
                    # The folder was the answer; the keyword prompt meets the end.
                    term = driven.console
                    self.assertEqual(term.wait_exit(), 0, term.text()[driven.at:])
                    self.assertNotIn(INVALID, term.text()[driven.at:])
                    continue
                driven.console.send(keyword)
                search = driven.finish(after=pos)
                session = search.text[pos:search.end]
                shown = [line.replace("\\", "/").rsplit("/", 1)[-1]
                         for line in session.split("\n") if line.startswith(self.root)]
                self.assertSameLines(shown, found, session)
                self.assertEqual(search.total, len(found), session)
                self.assertIn("'ba'", session)
                if keyword.endswith("\x1a\n"):
                    # The input ended after the keyword: not lost in the
                    # search, it ends the program once the search has.
                    self.assertEqual(term.wait_exit(), 0, term.text()[pos:])


if __name__ == "__main__":
    unittest.main()
