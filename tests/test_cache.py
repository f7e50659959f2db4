"""A session remembers what it listed, and a later search still prints what
a fresh walk prints: each case searches, changes the tree, searches again in
the same session, and compares that search with the one-shot form run in a
new process at that moment."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from tovren_env import (COMMAND, WINDOWS, Session, TovrenCase, Tree, as_nobody, plain_env,
                        run, search_input, unix_only)

# A listing is remembered only once its folder's stamps are older than the
# file system's margin (a second or two on a local disk): the trees are left
# that long before they are first searched, or nothing would be remembered.
SETTLE_SECONDS = 3

# Most cases start from this tree, searched at depth level 2: files at each
# depth that a search reaches, a folder that only holds one folder, an
# empty folder, a folder to empty and a folder to link to.
DEEP = (["a/b/c", "a/b/empty", "a/b/full", "d/e", "g/h", "other/o1"],
        ["top.txt", "a/f1", "a/b/f2", "a/b/c/f3", "a/b/full/x1", "a/b/full/x2", "d/e/f4",
         "g/h/only", "other/o1/t1", "other/o1/t2"])
# Searched at level 1: only empty folders at the top.
FLAT = (["e1", "e2", "e3"], ["t1"])
# Level 2 through one folder at the top only.
ONE_FULL = (["e1", "full"], ["t1", "full/x1"])

def run_reading(stdin, env):
    """Runs the binary with the open file `stdin` as its standard input."""
    return subprocess.run(COMMAND, stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=env, timeout=60)


def closed_pipe_run(input_bytes, env):
    """Runs the binary with `input_bytes` in a pipe whose writer is gone
    before it starts: a writer that closes only after writing could be
    overtaken by a quick reader on a busy machine."""
    read_end, write_end = os.pipe()
    with os.fdopen(write_end, "wb") as writer:
        writer.write(input_bytes)  # far below a pipe's buffer
    with os.fdopen(read_end, "rb") as reader:
        return run_reading(reader, env)


def touch(path):
    with open(path, "wb"):
        pass


def set_back(path, stamps):
    """Gives `path` its earlier modification time again, as `touch -d` can."""
    os.utime(path, ns=(stamps.st_atime_ns, stamps.st_mtime_ns))


def file_added_three_down(root):
    touch(os.path.join(root, "a/b/c/new.txt"))


def file_removed(root):
    os.remove(os.path.join(root, "a/b/c/f3"))


def file_renamed(root):
    os.rename(os.path.join(root, "a/b/f2"), os.path.join(root, "a/b/f2-renamed"))


def file_moved(root):
    os.rename(os.path.join(root, "a/b/c/f3"), os.path.join(root, "d/e/f3"))


def folder_with_file_made(root):
    os.mkdir(os.path.join(root, "a/b/new"))
    touch(os.path.join(root, "a/b/new/inside"))


def folder_removed(root):
    shutil.rmtree(os.path.join(root, "d/e"))


def file_added_at_top(root):
    touch(os.path.join(root, "new-top.txt"))


def file_replaced_by_folder(root):
    os.remove(os.path.join(root, "a/f1"))
    os.mkdir(os.path.join(root, "a/f1"))
    touch(os.path.join(root, "a/f1/inside"))


def folder_replaced_by_link(root):
    shutil.rmtree(os.path.join(root, "a/b"))
    os.symlink("../other/o1", os.path.join(root, "a/b"))


def file_added_stamp_set_back(root):
    folder = os.path.join(root, "a/b/c")
    before = os.stat(folder)
    touch(os.path.join(folder, "sneaky"))
    set_back(folder, before)


def folder_made_anew(root):
    # The same name, perhaps the same inode number, and the old stamp.
    folder = os.path.join(root, "a/b/c")
    before = os.stat(folder)
    shutil.rmtree(folder)
    os.mkdir(folder)
    touch(os.path.join(folder, "reborn"))
    set_back(folder, before)


def empty_folder_given_file(root):
    touch(os.path.join(root, "a/b/empty/now"))


def folder_emptied(root):
    for name in os.listdir(os.path.join(root, "a/b/full")):
        os.remove(os.path.join(root, "a/b/full", name))


def top_folder_given_file(root):
    touch(os.path.join(root, "e2/now"))


def only_full_folder_emptied(root):
    os.remove(os.path.join(root, "full/x1"))


class CacheCase(TovrenCase):
    def session(self, preexec=None, env=None):
        """One interactive run driven through pipes."""
        return Session(self.piped(env=env, preexec=preexec))

    def search(self, session, folder, keyword=""):
        """Runs one search of `folder` in `session`; returns what it printed,
        which its summary must count."""
        found = session.search(folder, keyword)
        printed = found.printed()
        self.assertEqual(found.total, len(printed), found.text[found.start:found.end][-2000:])
        return printed

    def fresh(self, folder, keyword="", preexec=None):
        """What the one-shot form prints in a new process now."""
        out = run(b"", args=[folder, keyword], preexec=preexec)
        self.assertIn(out.returncode, (0, 1), out.stderr[-2000:])
        self.assertEqual(out.stderr, b"")
        return out.stdout.decode("utf-8").split("\n")[:-1]

    def assert_as_fresh(self, session, folder, msg, keyword="", preexec=None):
        again = self.search(session, folder, keyword)
        self.assertSameLines(again, self.fresh(folder, keyword, preexec), msg)
        return again


CHANGES = [
    ("a file added three levels down", DEEP, file_added_three_down),
    ("a file removed", DEEP, file_removed),
    ("a file renamed in its folder", DEEP, file_renamed),
    ("a file moved to another folder", DEEP, file_moved),
    ("a new folder holding a file", DEEP, folder_with_file_made),
    ("a folder removed", DEEP, folder_removed),
    ("a file added at the top", DEEP, file_added_at_top),
    ("a file replaced by a folder of the same name", DEEP, file_replaced_by_folder),
    ("a file added, its folder's modification time set back", DEEP, file_added_stamp_set_back),
    ("a folder removed and made anew with its old time", DEEP, folder_made_anew),
    ("an empty folder given a file", DEEP, empty_folder_given_file),
    ("a folder emptied", DEEP, folder_emptied),
    ("an empty folder at the top given a file: level 2 now", FLAT, top_folder_given_file),
    ("the one full folder at the top emptied: level 1 now", ONE_FULL, only_full_folder_emptied),
]
UNIX_CHANGES = [
    ("a level-2 folder replaced by a link to another", DEEP, folder_replaced_by_link),
]


class SecondSearch(CacheCase):
    @classmethod
    def setUpClass(cls):
        # Built at once and left to settle together, so that the wait is paid once.
        cls.trees = {}
        for what, layout, _ in CHANGES + UNIX_CHANGES:
            cls.trees[what] = Tree(*layout)
        time.sleep(SETTLE_SECONDS)

    @classmethod
    def tearDownClass(cls):
        for tree in cls.trees.values():
            tree.cleanup()

    def check_change(self, what, change):
        root = self.trees[what].root
        session = self.session()
        first = self.search(session, root)
        self.assertSameLines(first, self.fresh(root), what + ": first search")
        change(root)
        again = self.assert_as_fresh(session, root, what)
        self.assertNotEqual(sorted(again), sorted(first), what + ": the change shows")
        # And once more: what the second search kept stands for the tree too.
        self.assert_as_fresh(session, root, what + ": third search")

    def test_each_change_shows_in_the_next_search(self):
        for what, _, change in CHANGES:
            with self.subTest(what):
                self.check_change(what, change)

    @unix_only("a link made under Wine's prefix is no Windows link")
    def test_link_in_place_of_a_folder(self):
        for what, _, change in UNIX_CHANGES:
            self.check_change(what, change)


class Permissions(CacheCase):
    @unix_only("Wine runs a program only as the owner of its prefix")
    def test_folder_made_unreadable_and_readable_again(self):
        drop = as_nobody()
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        root, full = tree.root, tree.path("a/b/full")
        session = self.session(preexec=drop)
        first = self.search(session, root)
        self.assertIn(os.path.join(full, "x1"), first)
        os.chmod(full, 0)
        locked = self.assert_as_fresh(session, root, "unreadable", preexec=drop)
        self.assertNotIn(os.path.join(full, "x1"), locked)
        self.assertIn(full, locked)
        time.sleep(SETTLE_SECONDS)
        self.assert_as_fresh(session, root, "unreadable, settled", preexec=drop)
        os.chmod(full, 0o755)
        again = self.assert_as_fresh(session, root, "readable again", preexec=drop)
        self.assertIn(os.path.join(full, "x1"), again)


class Mounts(CacheCase):
    @unix_only("Wine has no mounts")
    def test_file_system_mounted_over_a_folder(self):
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        root, target = tree.root, tree.path("d/e")
        session = self.session()
        self.search(session, root)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tovren-test",
                                  target], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if mounted.returncode != 0:
            self.skipTest("mounting is refused here (it needs root and a mount namespace "
                          "that allows it): " + mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", target], stderr=subprocess.DEVNULL)
        touch(os.path.join(target, "on-the-mount"))
        over = self.assert_as_fresh(session, root, "mounted")
        self.assertIn(os.path.join(target, "on-the-mount"), over)
        self.assertNotIn(os.path.join(target, "f4"), over)
        subprocess.run(["umount", target], check=True)
        self.assert_as_fresh(session, root, "unmounted")


class Unstamped(CacheCase):
    OPENER = ("import sys\n"
              "sys.stdin.readline()\n"
              "kept = open(sys.executable, 'rb')\n"
              "print('opened', flush=True)\n"
              "sys.stdin.readline()\n")

    @unix_only("Windows has no /proc")
    def test_folder_whose_file_system_stamps_no_change(self):
        # Another process's open files: /proc lists one more as soon as it is
        # opened, and stamps nothing.
        opener = subprocess.Popen([sys.executable, "-c", self.OPENER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.addCleanup(opener.wait)
        self.addCleanup(opener.stdin.close)
        folder = f"/proc/{opener.pid}/fd"
        os.listdir(folder)
        time.sleep(SETTLE_SECONDS)
        session = self.session()
        before = self.search(session, folder)
        opener.stdin.write(b"open\n")
        opener.stdin.flush()
        self.assertEqual(opener.stdout.readline(), b"opened\n")
        again = self.assert_as_fresh(session, folder, "a file opened")
        self.assertEqual(len(again), len(before) + 1)


class ChangeAsASearchEnds(CacheCase):
    ROUNDS = 40

    def test_change_made_the_moment_a_search_ends(self):
        # Each change lands while the stamps the last search read are still
        # fresh, perhaps within one tick of the clock the file system stamps
        # with: only the margin keeps such a listing from standing for the next.
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        root = tree.root
        session = self.session()
        self.search(session, root)
        for i in range(self.ROUNDS):
            folder = ("", "a/b/c", "a/b/empty")[i % 3]
            touch(os.path.join(root, folder, f"r{i}"))
            self.assert_as_fresh(session, root, f"round {i}")


class Budget(CacheCase):
    def test_tree_beyond_a_small_budget_gives_whole_results(self):
        # 15,000 names of 90 bytes: more than a budget of 1 MiB can hold.
        tree = self.make_tree()
        for i in range(30):
            d = tree.path(f"d{i:02}/sub")
            os.makedirs(d)
            for j in range(500):
                touch(os.path.join(d, f"{'long-name-' * 8}{j:03}"))
        time.sleep(SETTLE_SECONDS)
        root = tree.root
        expected = self.fresh(root)
        for budget in ("0", "1"):
            with self.subTest(budget=budget):
                session = self.session(env=plain_env(TOVREN_CACHE_MIB=budget))
                for round in range(3):
                    self.assertSameLines(self.search(session, root), expected, f"search {round}")
                touch(os.path.join(root, "d07/sub/added"))
                expected = self.fresh(root)
                self.assertSameLines(self.search(session, root), expected, "after a change")

    def test_budget_that_is_no_number_is_refused(self):
        tree = self.make_tree(files=["x"])
        for value in ("lots", "-1", "64M", " 8"):
            for args in ([tree.root, "x"], []):
                with self.subTest(value=value, args=args):
                    out = run(search_input(tree.root, "x"), args=args,
                              env=plain_env(TOVREN_CACHE_MIB=value))
                    self.assertEqual(out.returncode, 2, out.stderr)
                    self.assertIn(b"TOVREN_CACHE_MIB", out.stderr)
                    self.assertEqual(out.stdout, b"")


STATS_RE = re.compile(r"tovren cache: (\d+) served, (\d+) read, (\d+) kept, (\d+) dropped\n")


def counts(errors):
    """The cache's lines on standard error, one a search, as dicts."""
    return [dict(zip(("served", "read", "kept", "dropped"), map(int, found.groups())))
            for found in STATS_RE.finditer(errors)]


class Counts(CacheCase):
    """The line TOVREN_CACHE_STATS=1 asks for shows that the cache serves
    where it should, with no strace."""

    def test_an_unchanged_tree_is_served_whole_the_second_time(self):
        trees = [self.make_tree(*DEEP) for _ in range(3)]
        time.sleep(SETTLE_SECONDS)
        for tree in trees:
            session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
            first = self.search(session, tree.root)
            again = self.search(session, tree.root)
            self.assertSameLines(again, first)
            lines = counts(session.console.errors())
            self.assertEqual(len(lines), 2, session.console.errors())
            self.assertGreater(lines[0]["kept"], 0, lines)
            self.assertEqual(lines[1]["read"], 0, lines)
            self.assertGreater(lines[1]["served"], 0, lines)

    def test_the_depth_decisions_listing_serves_the_search(self):
        # Only empty folders at the top: the depth decision lists the top
        # whole, and each empty folder; the search reads none of them again.
        tree = self.make_tree(*FLAT)
        time.sleep(SETTLE_SECONDS)
        for _ in range(5):
            out = run(b"", args=[tree.root, "t"], env=plain_env(TOVREN_CACHE_STATS="1"))
            self.assertEqual(counts(out.stderr.decode()),
                             [{"served": 1 + len(FLAT[0]), "read": 1 + len(FLAT[0]), "kept": 1 + len(FLAT[0]),
                               "dropped": 0}], out.stderr)

    def test_the_one_shot_form_keeps_nothing_past_its_depth_decision(self):
        # Every folder at the top holds something: the depth decision reads
        # the top and its first folder in part, and keeps neither.
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        out = run(b"", args=[tree.root, ""], env=plain_env(TOVREN_CACHE_STATS="1"))
        found = counts(out.stderr.decode())
        self.assertEqual(len(found), 1, out.stderr)
        self.assertEqual(found[0]["kept"], 0, found)
        self.assertGreater(found[0]["read"], len(DEEP[0]), found)

    def test_a_search_after_which_the_input_has_ended_keeps_nothing(self):
        # No later search can come to use it: input read from a file, or
        # piped whole and closed, keeps nothing past the depth decision,
        # where a session whose input is still open keeps the same tree.
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        env = plain_env(TOVREN_CACHE_STATS="1")
        session = self.session(env=env)
        self.search(session, tree.root)
        self.assertGreater(counts(session.console.errors())[0]["kept"], 0)
        one = search_input(tree.root, "")
        kept = lambda stderr: [found["kept"] for found in counts(stderr.decode())]
        with tempfile.TemporaryFile() as typed:
            typed.write(one)
            typed.seek(0)
            out = run_reading(typed, env)
        self.assertEqual(kept(out.stderr), [0])
        # Under Wine a Unix pipe whose writer has gone still peeks as open,
        # which on Windows fails with a broken pipe.
        if not WINDOWS:
            for _ in range(5):
                self.assertEqual(kept(closed_pipe_run(one, env).stderr), [0])

    def test_a_budget_of_zero_turns_the_cache_off(self):
        tree = self.make_tree(*DEEP)
        time.sleep(SETTLE_SECONDS)
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1", TOVREN_CACHE_MIB="0"))
        self.search(session, tree.root)
        self.search(session, tree.root)
        self.assertEqual(session.console.errors(), "tovren cache: off\n" * 2)


if __name__ == "__main__":
    unittest.main()
