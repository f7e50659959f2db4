#!/usr/bin/python3
"""Checks bench/slow_fs, the slow share the benchmarks walk: it must show the
source as it is, read-only, with names only in its listings, and answer many
calls at once, or the slow-share rows measure something else.

    test_slow_fs.py [unittest options]

SLOW_FS names the built program (default bench/out/slow_fs, which
bench/run.sh builds). Needs /dev/fuse and fusermount3 (or fusermount), as
root.
"""

import ctypes
import ctypes.util
import errno
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SLOW_FS = os.environ.get("SLOW_FS") or os.path.join(HERE, "out", "slow_fs")
# Only how long a mount may take before it counts as failed.
MOUNT_DEADLINE = 20
DT_UNKNOWN = 0
FUSERMOUNT = shutil.which("fusermount3") or shutil.which("fusermount")

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.opendir.restype = ctypes.c_void_p
libc.opendir.argtypes = [ctypes.c_char_p]
libc.readdir.restype = ctypes.c_void_p
libc.readdir.argtypes = [ctypes.c_void_p]
libc.closedir.argtypes = [ctypes.c_void_p]
# struct dirent on Linux: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
D_TYPE, D_NAME = 18, 19


def listed_types(folder):
    """{name: d_type} as the folder's listing gives them, stat-free."""
    handle = libc.opendir(os.fsencode(folder))
    if not handle:
        raise OSError(ctypes.get_errno(), "opendir", folder)
    types = {}
    try:
        while True:
            entry = libc.readdir(handle)
            if not entry:
                return types
            name = ctypes.string_at(entry + D_NAME).decode()
            if name not in (".", ".."):
                types[name] = ctypes.string_at(entry + D_TYPE, 1)[0]
    finally:
        libc.closedir(handle)


def snapshot(root):
    """Every entry below `root`: its type bits, size, link target and, for a
    file, its bytes."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            kind = st.st_mode & 0o170000
            target = os.readlink(path) if os.path.islink(path) else None
            data = None
            if kind == 0o100000:
                with open(path, "rb") as f:
                    data = f.read()
            seen[os.path.relpath(path, root)] = (kind, st.st_mode & 0o7777, st.st_size, target,
                                                 data)
    return seen


def unavailable():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if not FUSERMOUNT:
        return "no fusermount3 (Debian's fuse3) or fusermount"
    if not os.access(SLOW_FS, os.X_OK):
        return f"{SLOW_FS} is not built (bench/run.sh builds it)"
    return None


@unittest.skipIf(unavailable(), unavailable())
class SlowShare(unittest.TestCase):
    def setUp(self):
        self.source = tempfile.mkdtemp(prefix="slow-fs-source.")
        self.addCleanup(shutil.rmtree, self.source)
        for folder in ("a/b/c", "empty", "Thư mục"):
            os.makedirs(os.path.join(self.source, folder))
        for name, data in (("top.txt", b"top\n"), ("a/one", b"1" * 70000),
                           ("a/b/c/deep.bin", bytes(range(256))), ("Thư mục/báo cáo.docx", b"")):
            with open(os.path.join(self.source, name), "wb") as f:
                f.write(data)
        for name, target in (("a/to-file", "one"), ("to-folder", "a/b"), ("dangling", "nowhere"),
                             ("a/b/loop", "..")):
            os.symlink(target, os.path.join(self.source, name))
        os.chmod(os.path.join(self.source, "a/one"), 0o640)

    def mount(self, *options):
        """The source mounted on a fresh folder until the test ends; returns
        the mount point and the daemon."""
        mountpoint = tempfile.mkdtemp(prefix="slow-fs-mount.")
        self.addCleanup(os.rmdir, mountpoint)
        daemon = subprocess.Popen([SLOW_FS, self.source, mountpoint, "-f", *options],
                                  stderr=subprocess.PIPE)
        self.addCleanup(self.unmount, mountpoint, daemon)
        deadline = time.monotonic() + MOUNT_DEADLINE
        while not os.path.ismount(mountpoint):
            if daemon.poll() is not None or time.monotonic() > deadline:
                self.fail(f"did not mount: {daemon.stderr.read().decode(errors='replace')}"
                          if daemon.poll() is not None else "did not mount in time")
            time.sleep(0.02)
        return mountpoint, daemon

    @staticmethod
    def unmount(mountpoint, daemon):
        if os.path.ismount(mountpoint):
            subprocess.run([FUSERMOUNT, "-u", mountpoint], check=False)
        try:
            daemon.wait(MOUNT_DEADLINE)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()
        daemon.stderr.close()

    def test_shows_the_source_as_it_is(self):
        mountpoint, _ = self.mount("-o", "delay_ms=0")
        self.assertEqual(snapshot(mountpoint), snapshot(self.source))

    def test_listings_carry_names_only(self):
        mountpoint, _ = self.mount("-o", "delay_ms=0")
        for folder in ("", "a", "a/b", "Thư mục"):
            source = listed_types(os.path.join(self.source, folder))
            served = listed_types(os.path.join(mountpoint, folder))
            self.assertEqual(served.keys(), source.keys(), folder)
            # The source's own file system gives types, so the check sees them.
            self.assertNotIn(DT_UNKNOWN, source.values(), folder)
            self.assertEqual(set(served.values()), {DT_UNKNOWN}, folder)

    def test_refuses_every_change(self):
        mountpoint, _ = self.mount("-o", "delay_ms=0")
        at = lambda name: os.path.join(mountpoint, name)
        changes = [
            ("write to a file", lambda: open(at("top.txt"), "ab")),
            ("create a file", lambda: open(at("new.txt"), "wb")),
            ("make a folder", lambda: os.mkdir(at("new"))),
            ("remove a file", lambda: os.unlink(at("top.txt"))),
            ("remove a folder", lambda: os.rmdir(at("empty"))),
            ("rename", lambda: os.rename(at("top.txt"), at("moved.txt"))),
            ("change a mode", lambda: os.chmod(at("top.txt"), 0o777)),
            ("make a link", lambda: os.symlink("top.txt", at("link"))),
        ]
        for what, change in changes:
            with self.subTest(what):
                with self.assertRaises(OSError) as caught:
                    change()
                self.assertEqual(caught.exception.errno, errno.EROFS)
        self.assertEqual(snapshot(mountpoint), snapshot(self.source))

    def test_answers_more_calls_at_once_than_fuse_would_by_default(self):
        # Each call is held long enough that all of them are in the daemon at
        # once; the daemon keeps the threads it started, so their number
        # afterwards shows how many answered together. FUSE's default is 10.
        # The kernel asks about one folder's names one at a time, but about
        # attributes at once: every caller asks for the top folder's.
        callers = 32
        mountpoint, daemon = self.mount("-o", "delay_ms=300", "-o", "cache_s=0")
        before = len(os.listdir(f"/proc/{daemon.pid}/task"))
        start = threading.Barrier(callers)

        def look():
            start.wait()
            os.stat(mountpoint)

        threads = [threading.Thread(target=look) for _ in range(callers)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        after = len(os.listdir(f"/proc/{daemon.pid}/task"))
        self.assertGreater(after - before, 10)

    def test_refuses_what_it_cannot_serve(self):
        missing = os.path.join(self.source, "missing")
        cases = [
            ("no arguments", [], 2),
            ("no such source", [missing, self.source], 1),
            ("a delay that is not a number", [self.source, self.source, "-o", "delay_ms=x"], 2),
            ("a negative delay", [self.source, self.source, "-o", "delay_ms=-1"], 2),
        ]
        for what, argv, status in cases:
            with self.subTest(what):
                done = subprocess.run([SLOW_FS, *argv], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=MOUNT_DEADLINE)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertTrue(done.stderr.strip())
                self.assertFalse(os.path.ismount(self.source))


if __name__ == "__main__":
    unittest.main()
