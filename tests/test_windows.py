"""The Windows build as a Windows user meets it, through pipes: paths printed
with "\\" after the folder as typed, folders typed in Windows form, trees
deeper than MAX_PATH, and entries that only the Win32 API makes (symbolic
links, junctions, names that are not valid UTF-16). Under Wine, what Wine
cannot make is skipped with the reason."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tovren_env import (COMMAND, HINT, SUMMARY_BYTES, WINDOWS, TovrenCase, plain_env,
                        search_input)

HERE = os.path.dirname(os.path.abspath(__file__))
HELPER = None  # win32_links.exe, built for the run


def setUpModule():
    global HELPER
    if not WINDOWS:
        return
    out_dir = tempfile.mkdtemp(prefix="tovren-win32-links-")
    HELPER = os.path.join(out_dir, "win32_links.exe")
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-static", "-municode",
                    "-Wall", "-Wextra", "-Werror", os.path.join(HERE, "win32_links.cpp"), "-o",
                    HELPER], check=True)


def tearDownModule():
    if HELPER:
        shutil.rmtree(os.path.dirname(HELPER), ignore_errors=True)


def windows_form(path):
    """A Unix path as a Windows program names it: on drive Z:, with "\\"."""
    return "Z:" + path.replace("/", "\\")


def raw_search(folder, keyword=""):
    """Standard output of one search of `folder`, exactly as printed."""
    out = subprocess.run(COMMAND, input=search_input(folder, keyword), capture_output=True,
                         env=plain_env(), timeout=120)
    assert (out.returncode, out.stderr) == (0, b""), (out.returncode, out.stderr[-2000:])
    return out.stdout


def raw_lines(stdout):
    """The first session's match lines, as printed."""
    start = stdout.index(HINT.encode() + b"\n") + len(HINT) + 1
    end = SUMMARY_BYTES.search(stdout, start).start()
    return [line.decode("utf-8") for line in stdout[start:end].split(b"\n") if line]


def helper(*args):
    """Runs win32_links with `args`; the reason it failed, or None."""
    out = subprocess.run([*COMMAND[:-1], HELPER, *args], capture_output=True, env=plain_env(),
                         timeout=60)
    return None if out.returncode == 0 else out.stderr.decode(errors="replace").strip()


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class WindowsPaths(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(dirs=["Tài liệu/sub", "empty"],
                                   files=["Tài liệu/sub/báo cáo.txt", "a.txt"])

    def test_backslash_follows_the_folder_as_typed(self):
        root = self.tree.root
        everything = ["a.txt", "empty", "Tài liệu", "Tài liệu\\sub", "Tài liệu\\sub\\báo cáo.txt"]
        cases = [
            # folder as typed, what each printed path begins with
            (root, root + "\\"),
            (root + "/", root + "/"),
            (windows_form(root), windows_form(root) + "\\"),
            (windows_form(root) + "\\", windows_form(root) + "\\"),
        ]
        for folder, prefix in cases:
            with self.subTest(folder=folder):
                self.assertSameLines(raw_lines(raw_search(folder)),
                                     [prefix + e for e in everything])

    def test_long_path_form_and_a_relative_folder(self):
        long_form = "\\\\?\\" + windows_form(self.tree.root)
        self.assertSameLines(raw_lines(raw_search(long_form, "bao cao")),
                             [long_form + "\\Tài liệu\\sub\\báo cáo.txt"])
        out = subprocess.run(COMMAND, input=search_input("Tài liệu", "cao"), capture_output=True,
                             env=plain_env(), timeout=60, cwd=self.tree.root)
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
        self.assertGreater(len(windows_form(tree.path(relative))), 10 * 260)
        folder = windows_form(tree.root)
        expected = [folder + "\\" + "\\".join([name] * i) for i in range(1, levels + 1)]
        expected.append(expected[-1] + "\\bottom.txt")
        self.assertSameLines(raw_lines(raw_search(folder)), expected)
        self.assertEqual(raw_lines(raw_search(folder, "bottom")), expected[-1:])


@unittest.skipUnless(WINDOWS, "checks the Windows build")
class MadeByTheWin32Api(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(dirs=["top/real/inner"], files=["top/real/inner/deep.txt"])
        self.top = windows_form(self.tree.path("top"))
        self.target = windows_form(self.tree.path("top/real"))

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


if __name__ == "__main__":
    unittest.main()
