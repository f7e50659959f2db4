#!/usr/bin/python3
"""A slow, read-only view of a folder, mounted with FUSE: a stand-in for a
network share.

    slow_fs.py SOURCE MOUNTPOINT [--delay-ms MS] [--cache-s S]

Every operation waits MS milliseconds (default 1) before it answers, as a
round trip to a server would. Listings carry names only, no entry types, so
a walker must ask for each entry's type with a stat of its own, as it must on
many network file systems. The kernel keeps what it learnt for S seconds
(default 1), like an SMB or NFS client's attribute cache. Runs in the
foreground until unmounted (fusermount -u MOUNTPOINT) or interrupted.

Needs Debian's python3-fusepy and fuse3 (or fuse), and /dev/fuse.
"""

import argparse
import errno
import os
import sys
import time

import fusepy

STAT_KEYS = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime",
             "st_mtime", "st_ctime")


class SlowView(fusepy.Operations):
    def __init__(self, source, delay):
        self.source = os.path.realpath(source)
        self.delay = delay

    def _real(self, path):
        return self.source + path if path != "/" else self.source

    def __call__(self, op, *args):
        time.sleep(self.delay)
        try:
            return super().__call__(op, *args)
        except OSError as error:
            if isinstance(error, fusepy.FuseOSError):
                raise
            raise fusepy.FuseOSError(error.errno or errno.EIO) from None

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        return {key: getattr(st, key) for key in STAT_KEYS}

    def readdir(self, path, fh):
        # Names only: the kernel hands them on with an unknown type.
        return [".", ".."] + os.listdir(self._real(path))

    def readlink(self, path):
        return os.readlink(self._real(path))

    def access(self, path, mode):
        if mode & os.W_OK:
            raise fusepy.FuseOSError(errno.EROFS)
        if not os.access(self._real(path), mode):
            raise fusepy.FuseOSError(errno.EACCES)

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fusepy.FuseOSError(errno.EROFS)
        return os.open(self._real(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {key: getattr(st, key) for key in ("f_bsize", "f_frsize", "f_blocks", "f_bfree",
                                                   "f_bavail", "f_files", "f_ffree", "f_favail",
                                                   "f_flag", "f_namemax")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("--delay-ms", type=float, default=1.0)
    parser.add_argument("--cache-s", type=float, default=1.0)
    args = parser.parse_args()
    if not os.path.isdir(args.source):
        sys.exit(f"slow_fs: {args.source}: not a folder")
    cache = str(args.cache_s)
    fusepy.FUSE(SlowView(args.source, args.delay_ms / 1000), args.mountpoint, foreground=True,
                ro=True, nothreads=False, fsname="slow_fs", entry_timeout=cache,
                attr_timeout=cache, negative_timeout=cache)
    return 0


if __name__ == "__main__":
    sys.exit(main())
