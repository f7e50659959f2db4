"""What a session remembers still never changes a result on file systems that
stamp and number their folders in their own ways: a share whose clock is
behind, one mounted again, a file system mounted where another was, FUSE
folders whose stamps never move, FAT and exFAT memory cards. Each later
search of a session is compared with the one-shot form run in a new process
at that moment, as in test_cache.py, whose table of changes runs here too;
the counts TOVREN_CACHE_STATS=1 prints show that the session kept and served
folders where a case depends on it, and read every folder anew where nothing
may be kept.

The share is bench/slow_fs.c, built here with cc; FAT and exFAT come through
fusefat and exfat-fuse. scripts/setup.sh installs all these need. A case is
skipped, saying why, only where the machine refuses: no /dev/fuse, or a
mount or a loop device refused."""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import test_cache
from test_cache import (CHANGES, DEEP, SETTLE_SECONDS, UNIX_CHANGES, CacheCase, counts,
                        touch)
from tovren_env import HERE, WINDOWS, plain_env, unix_only

SLOW_FS_SOURCE = os.path.join(HERE, "..", "bench", "slow_fs.c")
FUSERMOUNT = shutil.which("fusermount3") or shutil.which("fusermount")
# Only how long a mount may take before it counts as failed.
MOUNT_DEADLINE = 20
# A server an hour behind this machine that keeps whole seconds: its stamps
# look old at once, and a change within a second leaves them as they were.
SKEWED = "skew_s=-3600,whole_s"
# A year before the tests' today: folders last changed long ago.
LONG_AGO = 1_735_689_600
# Longer than the margin (10 s, the coarsest stamps a share may keep) by
# which a share's folder stamps must precede the newest its server gave.
SHARE_SETTLE_SECONDS = 12
SETUP_HINT = " (scripts/setup.sh installs it)"
# What a case's searches must show of the cache (MountedCase.check_row).
UNTRUSTED, SERVES = "untrusted", "serves"


def machine_refuses():
    """Why FUSE cannot be used here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse may not be opened"
    if os.geteuid() != 0 and not FUSERMOUNT:
        return "not root and no fusermount3"
    return None


_built = {}


def slow_fs(case):
    """The stand-in share's program, built once per run."""
    if "path" not in _built:
        folder = tempfile.mkdtemp(prefix="tovren-slow-fs.")
        atexit.register(shutil.rmtree, folder, True)
        path = os.path.join(folder, "slow_fs")
        flags = subprocess.run([tool(case, "pkg-config"), "fuse3", "--cflags", "--libs"],
                               capture_output=True, text=True)
        case.assertEqual(flags.returncode, 0, "libfuse3 is missing" + SETUP_HINT + flags.stderr)
        built = subprocess.run([tool(case, "cc"), "-std=c11", "-O2", "-Wall", "-Wextra",
                                "-Wpedantic", "-Werror", SLOW_FS_SOURCE, "-o", path,
                                *flags.stdout.split()], capture_output=True, text=True)
        case.assertEqual(built.returncode, 0, built.stderr)
        _built["path"] = path
    return _built["path"]


def tool(case, name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    case.assertTrue(found, name + " is missing" + SETUP_HINT)
    return found


def skip(case, reason):
    """Skips the case, saying why also where unittest shows no reasons."""
    note(f"{case.id()} skipped: {reason}")
    case.skipTest(reason)


def refused(case, done, what):
    """Skips the case where the machine refused `what`."""
    if done.returncode != 0:
        skip(case, f"{what} is refused here: " + done.stderr.decode(errors="replace").strip())


def wait_mounted(case, mountpoint, daemon=None):
    deadline = time.monotonic() + MOUNT_DEADLINE
    while not os.path.ismount(mountpoint):
        if daemon is not None and daemon.poll() is not None:
            said = daemon.stderr.read().decode(errors="replace").strip()
            # libfuse's words when the kernel or fusermount says no; any
            # other end is the share's own fault.
            if "mount failed" in said:
                skip(case, "the mount is refused here: " + said)
            case.fail(f"the share ended before it mounted: {said}")
        case.assertLess(time.monotonic(), deadline, f"{mountpoint} did not mount in time")
        time.sleep(0.02)


def mounted(mountpoint):
    """Whether the mount table names `mountpoint`: also a FUSE mount whose
    server has gone, which os.path.ismount cannot stat."""
    wanted = os.path.realpath(mountpoint)
    with open("/proc/self/mountinfo", encoding="utf-8") as table:
        return any(line.split()[4] == wanted for line in table)


def unmount(mountpoint):
    if mounted(mountpoint):
        command = ["umount", mountpoint] if os.geteuid() == 0 else [FUSERMOUNT, "-u", mountpoint]
        subprocess.run(command, stderr=subprocess.DEVNULL, check=False)
        if mounted(mountpoint):
            lazy = ["umount", "-l"] if os.geteuid() == 0 else [FUSERMOUNT, "-u", "-z"]
            subprocess.run([*lazy, mountpoint], stderr=subprocess.DEVNULL, check=False)


def note(text):
    """Says in the test's output what a case could not arrange."""
    print(f"note: {text}", file=sys.stderr, flush=True)


class Share:
    """bench/slow_fs serving `source` on `mountpoint` until `unmount`."""

    def __init__(self, case, source, mountpoint, *options):
        self.mountpoint = mountpoint
        self.daemon = subprocess.Popen(
            [slow_fs(case), source, mountpoint, "-f", "-o", "delay_ms=0,cache_s=0", *options],
            stderr=subprocess.PIPE)
        case.addCleanup(self.unmount)
        wait_mounted(case, mountpoint, self.daemon)

    def unmount(self):
        # Also where the server has died, which leaves its mount behind.
        unmount(self.mountpoint)
        if self.daemon.poll() is None:
            try:
                self.daemon.wait(MOUNT_DEADLINE)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        self.daemon.stderr.close()


class MountedCase(CacheCase):
    needs_fuse = True

    def setUp(self):
        reason = self.needs_fuse and machine_refuses()
        if reason:
            skip(self, reason)
        self.scratch = tempfile.mkdtemp(prefix="tovren-mounts.")
        os.chmod(self.scratch, 0o755)
        # Cleanups run last in first: the folders go after what is mounted on them.
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path)
        return path

    @staticmethod
    def build(root, rows):
        """Each row's tree in a folder of `root` named by its place."""
        for i, (_, layout, _) in enumerate(rows):
            MountedCase.build_row(root, i, layout)

    @staticmethod
    def build_row(root, i, layout):
        dirs, files = layout
        for d in dirs:
            os.makedirs(os.path.join(root, f"row{i}", d), exist_ok=True)
        for f in files:
            path = os.path.join(root, f"row{i}", f)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            touch(path)

    def check_rows(self, rows, searched, changed, made=None, cache=None):
        """Each row of the change table: a search, the change made in the
        row's folder of `changed`, two more searches of its folder of
        `searched`, each equal to a fresh process. With `made`, each row's
        tree is made there just before its first search. `cache` says what
        the cache must have done, as `check_row` takes it."""
        for i, (what, layout, change) in enumerate(rows):
            with self.subTest(what):
                if made:
                    self.build_row(made, i, layout)
                self.check_row(what, change, os.path.join(searched, f"row{i}"),
                               os.path.join(changed, f"row{i}"), cache)

    def check_row(self, what, change, root, changed, cache=None):
        """One row; `cache` is UNTRUSTED where every search must read every
        folder anew, SERVES where a later search must take some folder
        from memory (or the case tests no kept listing at all)."""
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
        first = self.search(session, root)
        self.assertSameLines(first, self.fresh(root), what + ": first search")
        change(changed)
        again = self.assert_as_fresh(session, root, what)
        self.assertNotEqual(sorted(again), sorted(first), what + ": the change shows")
        self.assert_as_fresh(session, root, what + ": third search")
        self.assert_cache(session, 3, cache, what)

    def assert_cache(self, session, searches, cache, what=""):
        """Checks what the cache did in the session's `searches` searches."""
        done = counts(session.console.errors())
        self.assertEqual(len(done), searches, session.console.errors())
        if cache == UNTRUSTED:
            self.assertEqual([(n["served"], n["kept"]) for n in done], [(0, 0)] * len(done),
                             f"{what}: read anew at every search")
        elif cache == SERVES:
            self.assertGreater(sum(n["served"] for n in done[1:]), 0,
                               f"{what}: a later search serves kept folders: {done}")

    def age(self, root, itself=True):
        """Gives every folder below `root`, and `itself`, a stamp of long
        ago, as a card's folders have that were last changed on a camera."""
        for folder, _, _ in os.walk(root, topdown=False):
            if itself or folder != root:
                os.utime(folder, (LONG_AGO, LONG_AGO))


WINE = "Wine shows a Unix mount as a volume of serial 0: the Windows rows stay on ordinary disks"


SHARE_ROWS = CHANGES + UNIX_CHANGES
SHARE_SOURCES = {}


def setUpModule():
    """The share's trees, made first and left to settle while the other
    cases run, so that the wait is paid once and mostly not at all: a
    share's folder is kept only once its stamps lie a margin before the
    newest stamp its server gave. Each case then moves its top folder's
    status-change stamp on, so that the folders below it are the old ones
    of a share last changed long ago."""
    if WINDOWS or machine_refuses():
        return
    root = tempfile.mkdtemp(prefix="tovren-share-sources.")
    os.chmod(root, 0o755)
    unittest.addModuleCleanup(shutil.rmtree, root, ignore_errors=True)
    MountedCase.build(os.path.join(root, "rows"), SHARE_ROWS)
    MountedCase.build(os.path.join(root, "rounds"), [("", DEEP, None)])
    SHARE_SOURCES.update(root=root, siblings=SkewedShare.make_siblings(
        os.path.join(root, "siblings")), made=time.monotonic())


def bump(folder):
    """Moves the folder's status-change stamp to now and nothing else."""
    st = os.stat(folder)
    os.utime(folder, ns=(st.st_atime_ns, st.st_mtime_ns))


@unix_only(WINE)
class SkewedShare(MountedCase):
    """sshfs to a server an hour behind that keeps whole seconds."""

    ROUNDS = 40
    SIBLINGS = 6

    @classmethod
    def setUpClass(cls):
        reason = machine_refuses()
        if reason:
            note(f"{cls.__name__} skipped: {reason}")
            raise unittest.SkipTest(reason)
        cls.sources = SHARE_SOURCES["root"]
        time.sleep(max(0.0, SHARE_SOURCES["made"] + SHARE_SETTLE_SECONDS - time.monotonic()))

    def share(self, name, source=None):
        """The settled source `name`, or `source`, mounted as the share on a
        folder of that name; returns the source, the mount point and the
        share."""
        source = source or os.path.join(self.sources, name)
        share = self.folder(name)
        return source, share, Share(self, source, share, "-o", SKEWED)

    def test_each_change_shows_in_the_next_search(self):
        # Trees last changed long before the newest stamp, whose folders may
        # be kept; and trees just made, each change mostly stamped in the
        # second their folders were.
        source, share, _ = self.share("rows")
        for i in range(len(SHARE_ROWS)):
            bump(os.path.join(source, f"row{i}"))
        with self.subTest(tree="settled"):
            # The server's side changes, as another client of the share would.
            self.check_rows(SHARE_ROWS, share, source, cache=SERVES)
        source, share, _ = self.share("new-rows", self.folder("new-rows-source"))
        with self.subTest(tree="new"):
            self.check_rows(SHARE_ROWS, share, source, made=source)

    def test_change_made_the_moment_a_search_ends(self):
        source, share, _ = self.share("rounds")
        bump(os.path.join(source, "row0"))
        root = os.path.join(share, "row0")
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
        self.search(session, root)
        for i in range(self.ROUNDS):
            folder = ("", "a/b/c", "a/b/empty")[i % 3]
            touch(os.path.join(source, "row0", folder, f"r{i}"))
            self.assert_as_fresh(session, root, f"round {i}")
        # The folders no round changes were kept and served.
        self.assert_cache(session, 1 + self.ROUNDS, SERVES)

    def test_change_after_a_tree_made_in_one_go_is_seen_twice(self):
        # All its stamps within a second, none a margin before the newest:
        # such a tree may be kept only once the same stamps were seen a
        # margin earlier, and a change right after each search must show.
        source = self.folder("one-go-source")
        self.build_row(source, 0, DEEP)
        source, share, _ = self.share("one-go", os.path.join(source, "row0"))
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
        self.search(session, share)
        time.sleep(SHARE_SETTLE_SECONDS)
        self.assert_as_fresh(session, share, "seen again a margin later")
        for i in range(10):
            folder = ("", "a/b/c", "a/b/empty")[i % 3]
            touch(os.path.join(source, folder, f"r{i}"))
            self.assert_as_fresh(session, share, f"round {i}")
        done = counts(session.console.errors())
        self.assertEqual(len(done), 12, session.console.errors())
        self.assertEqual(done[0]["kept"], 0, done)
        self.assertGreater(done[1]["kept"], 0, done)
        self.assertGreater(sum(n["served"] for n in done[2:]), 0, done)

    @staticmethod
    def make_siblings(source):
        """Sibling folders of other names inside, whose whole-second stamps
        are all equal: made within one second."""
        names = [f"s{i}" for i in range(SkewedShare.SIBLINGS)]
        for _ in range(5):
            os.makedirs(source, exist_ok=True)
            for name in names:
                os.mkdir(os.path.join(source, name))
                for j in range(2):
                    touch(os.path.join(source, name, f"only-in-{name}-{j}"))
            stamps = {(st.st_mtime_ns // 10**9, st.st_ctime_ns // 10**9)
                      for st in (os.stat(os.path.join(source, name)) for name in names)}
            if len(stamps) == 1:
                return names
            shutil.rmtree(source)
        raise AssertionError("the sibling folders were never made within one second")

    @staticmethod
    def numbers(share, names):
        """Looks the folders up in the order given: the share numbers them so."""
        return {name: os.lstat(os.path.join(share, name)).st_ino for name in names}

    def test_mounted_again_with_nothing_changed(self):
        names = SHARE_SOURCES["siblings"]
        source, share, mounted = self.share("siblings")
        bump(source)
        device = os.stat(share).st_dev
        before = self.numbers(share, names)
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
        for search in ("first search", "second search"):
            self.assert_as_fresh(session, share, search)
        mounted.unmount()
        # A device number freed is handed out again, mostly at once; another
        # mount on the machine may take it first.
        for attempt in range(5):
            mounted = Share(self, source, share, "-o", SKEWED)
            if os.stat(share).st_dev == device:
                break
            mounted.unmount()
        else:
            note("the share never got its device number again; the case proves less")
            mounted = Share(self, source, share, "-o", SKEWED)
        after = self.numbers(share, names[::-1])
        self.assertEqual((after[names[0]], after[names[-1]]),
                         (before[names[-1]], before[names[0]]),
                         "the share hands out its numbers anew after a mount")
        again = self.assert_as_fresh(session, share, "mounted again")
        self.assertIn(os.path.join(share, "s0", "only-in-s0-0"), again)
        self.assert_as_fresh(session, share, "mounted again, once more")
        done = counts(session.console.errors())
        self.assertEqual(len(done), 4, session.console.errors())
        # Kept before the mount again, or the case tests nothing; never
        # served after it.
        self.assertGreater(done[1]["served"], 0, done)
        self.assertEqual(done[2]["served"], 0, done)


@unix_only(WINE)
class ProcInPlaceOfTmpfs(MountedCase):
    needs_fuse = False

    def test_proc_mounted_where_a_tmpfs_was(self):
        target = self.folder("target")
        self.addCleanup(unmount, target)
        refused(self, subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tovren-test",
                                      target], stderr=subprocess.PIPE), "mounting a tmpfs")
        touch(os.path.join(target, "on-the-tmpfs"))
        device = os.stat(target).st_dev
        time.sleep(SETTLE_SECONDS)
        session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
        self.assertSameLines(self.search(session, target), self.fresh(target), "on the tmpfs")
        subprocess.run(["umount", target], check=True)
        refused(self, subprocess.run(["mount", "-t", "proc", "tovren-test", target],
                                     stderr=subprocess.PIPE), "mounting proc")
        if os.stat(target).st_dev != device:
            note("proc did not get the tmpfs's device number; the case proves less")
        opener = subprocess.Popen([sys.executable, "-c", test_cache.Unstamped.OPENER],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(opener.stdout.close)
        self.addCleanup(opener.wait)
        self.addCleanup(opener.stdin.close)
        folder = os.path.join(target, str(opener.pid), "fd")
        # Held open, the folder keeps the stamps it was given when first looked at.
        held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, held)
        time.sleep(SETTLE_SECONDS)
        before = self.assert_as_fresh(session, folder, "proc where the tmpfs was")
        opener.stdin.write(b"open\n")
        opener.stdin.flush()
        self.assertEqual(opener.stdout.readline(), b"opened\n")
        again = self.assert_as_fresh(session, folder, "a file opened")
        self.assertEqual(len(again), len(before) + 1)
        done = counts(session.console.errors())
        self.assertEqual(len(done), 3, session.console.errors())
        # The tmpfs was trusted; proc never is.
        self.assertGreater(done[0]["kept"], 0, done)
        self.assertEqual([(n["served"], n["kept"]) for n in done[1:]], [(0, 0)] * 2, done)


@unix_only(WINE)
class FrozenFolderStamps(MountedCase):
    """FUSE folders that keep one stamp whatever changes in them, below a
    top folder stamped when it was mounted, as cloud, phone and archive
    mounts give them: long ago, under a subtype nobody knows; and 0, on a
    share that is otherwise sshfs. Each row's tree is a mount of its own."""

    def test_each_change_shows_in_the_next_search(self):
        rows = CHANGES + UNIX_CHANGES
        for stamp, subtype in ((LONG_AGO, "frozen"), (0, "sshfs")):
            sources = self.folder(f"sources-{stamp}")
            self.build(sources, rows)
            for i, (what, _, change) in enumerate(rows):
                with self.subTest(what, stamp=stamp, subtype=subtype):
                    source, mounted = os.path.join(sources, f"row{i}"), self.folder(f"{stamp}-{i}")
                    share = Share(self, source, mounted, "-o", f"dir_stamp={stamp}",
                                  "-o", f"subtype={subtype}")
                    self.check_row(what, change, mounted, source, UNTRUSTED)
                    share.unmount()


class Fat:
    """A FAT image through fusefat, which serves an image file itself."""

    name = "FAT"
    # FAT's top folder has no stamps to set (fusefat shows 0 and breaks off
    # when asked to set them).
    root_stamped = False

    def __init__(self, case):
        self.case = case
        self.mkfs, self.driver = tool(case, "mkfs.vfat"), tool(case, "fusefat")

    def make(self, image):
        subprocess.run([self.mkfs, "-C", image, "8192"], check=True, stdout=subprocess.DEVNULL)

    def mount(self, image, mountpoint):
        self.case.addCleanup(unmount, mountpoint)
        # rw+ is fusefat's writing mode, which it calls experimental.
        refused(self.case, subprocess.run([self.driver, "-o", "rw+", image, mountpoint],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE),
                "mounting a FAT image with fusefat")
        wait_mounted(self.case, mountpoint)

    def unmount(self, mountpoint):
        unmount(mountpoint)


class Exfat:
    """An exFAT image through exfat-fuse, which wants a block device: the
    image goes on a loop device, and a second image on the same one."""

    name = "exFAT"
    root_stamped = True

    def __init__(self, case):
        self.case = case
        self.mkfs, self.driver = tool(case, "mkfs.exfat"), tool(case, "mount.exfat-fuse")
        self.loop = None

    def make(self, image):
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        subprocess.run([self.mkfs, image], check=True, stdout=subprocess.DEVNULL)

    def attach(self, image):
        if self.loop:
            again = subprocess.run(["losetup", self.loop, image], stderr=subprocess.DEVNULL)
            if again.returncode == 0:
                return
            note(f"{self.loop} was taken by another; the second image is on another loop device")
        done = subprocess.run(["losetup", "-f", "--show", image], capture_output=True)
        refused(self.case, done, "a loop device")
        self.loop = done.stdout.decode().strip()

    def mount(self, image, mountpoint):
        self.attach(image)
        loop = self.loop
        self.case.addCleanup(subprocess.run, ["losetup", "-d", loop], stderr=subprocess.DEVNULL)
        self.case.addCleanup(unmount, mountpoint)
        refused(self.case, subprocess.run([self.driver, loop, mountpoint],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE),
                "mounting an exFAT image with exfat-fuse")
        wait_mounted(self.case, mountpoint)

    def unmount(self, mountpoint):
        unmount(mountpoint)
        subprocess.run(["losetup", "-d", self.loop], stderr=subprocess.DEVNULL)


@unix_only(WINE)
class MemoryCards(MountedCase):
    """FAT and exFAT, whose folder stamps do not follow every change, as a
    camera's card is read through their FUSE drivers."""

    CARDS = (Fat, Exfat)

    def test_each_change_shows_in_the_next_search(self):
        # Links are no part of FAT or exFAT.
        for card_type in self.CARDS:
            with self.subTest(card=card_type.name):
                card = card_type(self)
                image = os.path.join(self.scratch, card.name + ".img")
                mounted = self.folder(card.name)
                card.make(image)
                card.mount(image, mounted)
                self.build(mounted, CHANGES)
                # Each row's top folder stays new, as a folder the camera
                # wrote today, beside folders of long ago.
                for i in range(len(CHANGES)):
                    self.age(os.path.join(mounted, f"row{i}"), itself=False)
                self.check_rows(CHANGES, mounted, mounted, cache=UNTRUSTED)

    def test_second_card_in_the_same_place(self):
        for card_type in self.CARDS:
            with self.subTest(card=card_type.name):
                card = card_type(self)
                mounted = self.folder(card.name)
                images = []
                # The same folders and stamps, other photos.
                for name, prefix in (("first", "IMG"), ("second", "DSC")):
                    image = os.path.join(self.scratch, f"{card.name}-{name}.img")
                    card.make(image)
                    card.mount(image, mounted)
                    os.makedirs(os.path.join(mounted, "DCIM", "100CARD"))
                    touch(os.path.join(mounted, f"{name}.txt"))
                    for j in range(3):
                        touch(os.path.join(mounted, "DCIM", "100CARD", f"{prefix}_{j:04}.JPG"))
                    self.age(mounted, card.root_stamped)
                    # And today's folder beside them.
                    os.mkdir(os.path.join(mounted, "DCIM", "101CARD"))
                    touch(os.path.join(mounted, "DCIM", "101CARD", f"{prefix}_0100.JPG"))
                    card.unmount(mounted)
                    images.append(image)
                card.mount(images[0], mounted)
                session = self.session(env=plain_env(TOVREN_CACHE_STATS="1"))
                for search in ("first search", "second search"):
                    self.assert_as_fresh(session, mounted, f"first card: {search}")
                card.unmount(mounted)
                card.mount(images[1], mounted)
                again = self.assert_as_fresh(session, mounted, "second card")
                self.assertIn(os.path.join(mounted, "DCIM", "100CARD", "DSC_0000.JPG"), again)
                self.assert_as_fresh(session, mounted, "second card, once more")
                self.assert_cache(session, 4, UNTRUSTED)


if __name__ == "__main__":
    unittest.main()
