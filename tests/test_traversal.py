"""Which entries a search examines: each entry below the folder exactly once,
depth-1 entries first, links followed only where they should be."""

import os
import subprocess
import unittest

from tovren_env import (Tree, TovrenCase, depth_level, plain_env, run, search_input,
                        session_lines, summary_total)


def search(folder, keyword="", env=None):
    out = run(search_input(folder, keyword), env=env)
    assert out.returncode == 0, out.stderr
    return out.stdout


def expected_paths(tree, relatives):
    return [tree.path(r) for r in relatives]


class Coverage(TovrenCase):
    def tearDown(self):
        self.tree.cleanup()

    def check_all_once(self, relatives, level, keyword=""):
        out = search(self.tree.root, keyword)
        self.assertEqual(depth_level(out), level)
        lines = session_lines(out)
        self.assertSameLines(lines, expected_paths(self.tree, relatives))
        self.assertEqual(summary_total(out), len(lines))
        # Everything directly inside the folder comes before anything deeper;
        # deeper entries come in no particular order.
        top = [os.path.relpath(l, self.tree.root).count("/") == 0 for l in lines]
        self.assertEqual(top, sorted(top, reverse=True), lines)

    def test_level_one_files_and_empty_directories_once_each(self):
        self.tree = Tree(dirs=["empty1", "empty2"], files=["a.txt", "b.bin"],
                         links=[("to_file", "a.txt"), ("broken", "nowhere")])
        self.check_all_once(["empty1", "empty2", "a.txt", "b.bin", "to_file", "broken"], 1)

    def test_level_two_every_entry_once(self):
        entries = ["top.txt", "empty", "docs", "docs/report.pdf", "docs/sub", "docs/sub/deep.txt",
                   "docs/sub/deeper", "docs/sub/deeper/deepest.txt", "docs/link_up",
                   "docs/sub/loop", "other", "other/x"]
        self.tree = Tree(dirs=["empty", "docs/sub/deeper", "other"],
                         files=["top.txt", "docs/report.pdf", "docs/sub/deep.txt",
                                "docs/sub/deeper/deepest.txt", "other/x"],
                         links=[("docs/link_up", ".."), ("docs/sub/loop", "../..")])
        # docs/link_up is a depth-2 link to a directory: walked, so the whole
        # folder shows again below it, but the links met inside that walk
        # (docs/link_up itself among them) are not descended again.
        below_link = entries
        out = search(self.tree.root)
        self.assertEqual(depth_level(out), 2)
        lines = session_lines(out)
        self.assertSameLines(lines, expected_paths(
            self.tree, entries + ["docs/link_up/" + e for e in below_link]))
        self.assertEqual(summary_total(out), len(lines))

    def test_level_two_plain_tree_in_order(self):
        self.tree = Tree(dirs=["a/b/c", "d"], files=["f1", "a/f2", "a/b/f3", "a/b/c/f4", "d/f5"])
        self.check_all_once(["f1", "a", "d", "a/f2", "a/b", "d/f5", "a/b/f3", "a/b/c",
                             "a/b/c/f4"], 2)


class Links(TovrenCase):
    def tearDown(self):
        self.tree.cleanup()

    def test_top_level_link_to_nonempty_directory_is_only_examined(self):
        self.tree = Tree(dirs=["real"], files=["real/inside.txt"], links=[("alias", "real")])
        out = search(self.tree.root)
        self.assertEqual(depth_level(out), 2)
        self.assertSameLines(session_lines(out),
                             expected_paths(self.tree, ["real", "real/inside.txt", "alias"]))

    def test_link_as_folder_is_followed(self):
        self.tree = Tree(dirs=["real/sub"], files=["real/sub/file.txt", "real/top.txt"],
                         links=[("alias", "real")])
        alias = self.tree.path("alias")
        out = search(alias)
        self.assertEqual(depth_level(out), 2)
        self.assertSameLines(session_lines(out), [os.path.join(alias, p) for p in
                                                  ["sub", "sub/file.txt", "top.txt"]])

    def test_broken_link_examined_by_its_own_name(self):
        self.tree = Tree(links=[("dangling_target_name", "missing_report.pdf")])
        lines = session_lines(search(self.tree.root, "dangling"))
        self.assertSameLines(lines, expected_paths(self.tree, ["dangling_target_name"]))
        self.assertEqual(session_lines(search(self.tree.root, "report")), [])

    def test_link_to_the_folder_itself_never_loops(self):
        self.tree = Tree(dirs=["a/b"], files=["a/b/f"], links=[("a/self", ".."), ("a/b/up", "../..")])
        out = search(self.tree.root)
        lines = session_lines(out)
        self.assertEqual(len(lines), len(set(lines)))
        self.assertEqual(summary_total(out), len(lines))


class Permissions(TovrenCase):
    def tearDown(self):
        self.tree.cleanup()

    def test_unreadable_directories_are_examined_and_skipped(self):
        self.tree = Tree(dirs=["open/sub", "locked/inner", "nosearch/inner", "top_locked"],
                         files=["open/sub/f", "locked/inner/secret", "nosearch/inner/hidden"])
        os.chmod(self.tree.path("locked"), 0o000)
        os.chmod(self.tree.path("nosearch"), 0o600)
        os.chmod(self.tree.path("top_locked"), 0o000)
        preexec = None
        if os.geteuid() == 0:
            # Root reads everything; drop to an unprivileged user or this proves nothing.
            os.chmod(self.tree.root, 0o755)
            def preexec():
                os.setgid(65534)
                os.setuid(65534)
        out = run(search_input(self.tree.root, ""), preexec=preexec)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(depth_level(out.stdout), 2)
        self.assertSameLines(session_lines(out.stdout), expected_paths(
            self.tree, ["open", "open/sub", "open/sub/f", "locked", "nosearch", "top_locked"]))


class Keywords(TovrenCase):
    def setUp(self):
        self.tree = Tree(dirs=["Docs"], files=["Docs/a.txt", "A.pdf", "Á.PDF", "a_pdf",
                                               "zapdfz.doc", "apd.f", "b.txt"])

    def tearDown(self):
        self.tree.cleanup()

    def test_keyword_table(self):
        cases = [
            ("docs", ["Docs"]),
            ("a.pdf", ["A.pdf", "Á.PDF", "a_pdf", "zapdfz.doc", "apd.f"]),
            ("A PDF", []),
            ("!!!", ["Docs", "Docs/a.txt", "A.pdf", "Á.PDF", "a_pdf", "zapdfz.doc", "apd.f",
                     "b.txt"]),
            ("txtx", []),
        ]
        for keyword, expected in cases:
            out = search(self.tree.root, keyword)
            lines = session_lines(out)
            self.assertSameLines(lines, expected_paths(self.tree, expected), keyword)
            self.assertEqual(summary_total(out), len(lines), keyword)


class PathsAsGiven(TovrenCase):
    def test_relative_folder_and_trailing_separator(self):
        self.tree = Tree(dirs=["d"], files=["d/x.txt"])
        out = subprocess.run(["sh", "-c", 'printf ".\\nx\\n" | "$0"', os.environ.get(
            "TOVREN_BIN", "")], cwd=self.tree.path("d"), capture_output=True, env=plain_env())
        self.assertIn(b"\n./x.txt\n", out.stdout)
        lines = session_lines(search(self.tree.path("d") + "/", "x"))
        self.assertEqual(lines, [self.tree.path("d") + "/x.txt"])
        self.tree.cleanup()


if __name__ == "__main__":
    unittest.main()
