"""Which entries a search examines: each entry below the folder exactly once,
depth-1 entries first, links followed only where they should be, unreadable
folders examined but not entered."""

import os
import unittest

from tovren_env import (INVALID, TovrenCase, as_nobody, printed_paths, run, search_input,
                        unix_only)


class Coverage(TovrenCase):
    def check_all_once(self, relatives, level):
        out = self.assert_search(self.tree.root, "", relatives, depth=level)
        lines = printed_paths(out, self.tree.root)
        # Everything directly inside the folder comes before anything deeper;
        # deeper entries come in no particular order.
        top = [os.path.relpath(l, self.tree.root).count("/") == 0 for l in lines]
        self.assertEqual(top, sorted(top, reverse=True), lines)

    @unix_only("Wine leaves broken links and link loops out of listings")
    def test_level_one_files_and_empty_directories_once_each(self):
        self.tree = self.make_tree(dirs=["empty1", "empty2"], files=["a.txt", "b.bin"],
                                   links=[("to_file", "a.txt"), ("broken", "nowhere")])
        self.check_all_once(["empty1", "empty2", "a.txt", "b.bin", "to_file", "broken"], 1)

    def test_level_two_every_entry_once(self):
        entries = ["top.txt", "empty", "docs", "docs/report.pdf", "docs/sub", "docs/sub/deep.txt",
                   "docs/sub/deeper", "docs/sub/deeper/deepest.txt", "docs/link_up",
                   "docs/sub/loop", "other", "other/x"]
        tree = self.make_tree(dirs=["empty", "docs/sub/deeper", "other"],
                              files=["top.txt", "docs/report.pdf", "docs/sub/deep.txt",
                                     "docs/sub/deeper/deepest.txt", "other/x"],
                              links=[("docs/link_up", ".."), ("docs/sub/loop", "../..")])
        # docs/link_up is a depth-2 link to a directory: walked, so the whole
        # folder shows again below it, but the links met inside that walk
        # (docs/link_up itself among them) are not descended again.
        self.assert_search(tree.root, "", entries + ["docs/link_up/" + e for e in entries],
                           depth=2)

    def test_level_two_plain_tree_in_order(self):
        self.tree = self.make_tree(dirs=["a/b/c", "d"],
                                   files=["f1", "a/f2", "a/b/f3", "a/b/c/f4", "d/f5"])
        self.check_all_once(["f1", "a", "d", "a/f2", "a/b", "d/f5", "a/b/f3", "a/b/c",
                             "a/b/c/f4"], 2)


class Links(TovrenCase):
    def test_top_level_link_to_nonempty_directory_is_only_examined(self):
        tree = self.make_tree(dirs=["real"], files=["real/inside.txt"], links=[("alias", "real")])
        self.assert_search(tree.root, "", ["real", "real/inside.txt", "alias"], depth=2)

    def test_link_as_folder_is_followed(self):
        tree = self.make_tree(dirs=["real/sub"], files=["real/sub/file.txt", "real/top.txt"],
                              links=[("alias", "real")])
        self.assert_search(tree.path("alias"), "", ["sub", "sub/file.txt", "top.txt"], depth=2)

    @unix_only("Wine leaves broken links and link loops out of listings")
    def test_broken_link_examined_by_its_own_name(self):
        tree = self.make_tree(links=[("dangling_target_name", "missing_report.pdf")])
        self.assert_search(tree.root, "dangling", ["dangling_target_name"])
        self.assert_search(tree.root, "report", [])

    def test_link_to_the_folder_itself_never_loops(self):
        tree = self.make_tree(dirs=["a/b"], files=["a/b/f"],
                              links=[("a/self", ".."), ("a/b/up", "../..")])
        # a/self is a depth-2 link to the folder: walked once, and nothing
        # met inside that walk is followed again.
        self.assert_search(tree.root, "", [
            "a", "a/b", "a/b/f", "a/b/up", "a/self", "a/self/a", "a/self/a/b", "a/self/a/b/f",
            "a/self/a/b/up", "a/self/a/self"], depth=2)

    @unix_only("Wine leaves broken links and link loops out of listings")
    def test_loops_chains_and_links_out_never_descend_too_far(self):
        tree = self.make_tree(
            dirs=["folder/sub/deeper", "folder/target"],
            files=["folder/target/t1.txt", "folder/sub/deeper/d.txt"],
            links=[("folder/loop_a", "loop_b"), ("folder/loop_b", "loop_a"),
                   ("folder/self", "."), ("folder/to_root", "/"),
                   ("folder/target_link", "target"),
                   ("folder/sub/chain1", "chain2"), ("folder/sub/chain2", "../target_link"),
                   ("folder/sub/deeper/to_root", "/"), ("folder/sub/deeper/to_top", "../.."),
                   ("folder/sub/deeper/loop", "loop"), ("folder/sub/deeper/broken", "no/such"),
                   ("folder/sub/deeper/chain", "../chain1"),
                   ("alias1", "alias2"), ("alias2", "folder")])
        entries = ["loop_a", "loop_b", "self", "to_root", "target_link", "target",
                   "target/t1.txt", "sub", "sub/deeper", "sub/deeper/d.txt",
                   "sub/deeper/to_root", "sub/deeper/to_top", "sub/deeper/loop",
                   "sub/deeper/broken", "sub/deeper/chain",
                   # Depth-two links to a directory are walked, through the
                   # whole chain; nothing met inside is followed again.
                   "sub/chain1", "sub/chain1/t1.txt", "sub/chain2", "sub/chain2/t1.txt"]
        for folder in ["folder", "alias1"]:
            self.assert_search(tree.path(folder), "", entries, depth=2, msg=folder, timeout=30)

    def test_folder_that_is_a_link_loop_is_refused(self):
        tree = self.make_tree(links=[("loop_folder", "loop_folder")])
        out = run(search_input(tree.path("loop_folder"), ""), timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(INVALID, out.stdout.decode())
        self.assertNotIn(b"Dept folder lever", out.stdout)


class Permissions(TovrenCase):
    def test_unreadable_directories_are_examined_and_skipped(self):
        tree = self.make_tree(dirs=["open/sub", "locked/inner", "nosearch/inner", "top_locked"],
                              files=["open/sub/f", "locked/inner/secret", "nosearch/inner/hidden"])
        os.chmod(tree.path("locked"), 0o000)
        os.chmod(tree.path("nosearch"), 0o600)
        os.chmod(tree.path("top_locked"), 0o000)
        self.assert_search(tree.root, "", ["open", "open/sub", "open/sub/f", "locked", "nosearch",
                                           "top_locked"], depth=2, preexec=as_nobody())

    def test_unreadable_folder_given_as_the_folder(self):
        tree = self.make_tree(dirs=["folder/d"], files=["folder/f", "folder/d/inner"])
        folder = tree.path("folder")
        drop = as_nobody()
        # Modes as another user sees them: nothing, search only, list only, both.
        cases = [(0o700, 1, []), (0o701, 1, []), (0o704, 1, ["f", "d"]),
                 (0o705, 2, ["f", "d", "d/inner"])]
        if drop is None:
            cases = cases[-1:]
        for mode, level, expected in cases:
            os.chmod(folder, mode)
            self.assert_search(folder, "", expected, depth=level, msg=oct(mode), preexec=drop)


class Keywords(TovrenCase):
    def test_keyword_table(self):
        tree = self.make_tree(dirs=["Docs"], files=["Docs/a.txt", "A.pdf", "Á.PDF", "a_pdf",
                                                    "zapdfz.doc", "apd.f", "b.txt"])
        cases = [
            ("docs", ["Docs"]),
            ("a.pdf", ["A.pdf", "Á.PDF", "a_pdf", "zapdfz.doc", "apd.f"]),
            ("A PDF", []),
            ("!!!", ["Docs", "Docs/a.txt", "A.pdf", "Á.PDF", "a_pdf", "zapdfz.doc", "apd.f",
                     "b.txt"]),
            ("txtx", []),
        ]
        for keyword, expected in cases:
            self.assert_search(tree.root, keyword, expected, msg=keyword)


class PathsAsGiven(TovrenCase):
    def test_relative_folder_and_trailing_separator(self):
        tree = self.make_tree(dirs=["d"], files=["d/x.txt"])
        self.assert_search(".", "x", ["x.txt"], cwd=tree.path("d"))
        self.assert_search(tree.path("d") + "/", "x", ["x.txt"])


if __name__ == "__main__":
    unittest.main()
