"""Where the big trees go: a folder in memory when it has room, else the
system's temporary folder. A busy machine's /dev/shm, shared with others'
runs, can run out of inodes long before bytes, and within seconds: room is
looked at for each tree before it is made, and a tree that meets a full
folder in memory while it is made is made again on disk, so that no run
fails with "No space left on device"."""

import errno
import os
import subprocess
import sys
import tempfile

MEMORY = "/dev/shm"
# Others' runs share the folder in memory: a tree takes it only while twice
# its needs stay free.
HEADROOM = 2
_memory_full = False  # once it filled up under a tree, for the rest of the run
_said = set()


def _has_room(base, entries, folders):
    try:
        stats = os.statvfs(base)
    except OSError:
        return False
    # Files are empty; a folder takes a block, on a disk or in memory alike.
    needed_bytes = HEADROOM * (folders * 4096 + (1 << 20))
    # A file system that counts no inodes shows none free and none in all.
    inodes_ok = stats.f_files == 0 or stats.f_favail >= HEADROOM * (entries + 16)
    return inodes_ok and stats.f_bavail * stats.f_frsize >= needed_bytes


def _say(base, why):
    if (base, why) not in _said:
        _said.add((base, why))
        print(f"big trees in {base} ({why})", file=sys.stderr, flush=True)


def scratch_base(entries, folders=None, grows=False):
    """The folder to make a tree of `entries` entries, `folders` of them
    folders (default: all), in; says which kind it used. A tree that `grows`
    while its test runs stays on disk: others may leave no room to grow."""
    folders = entries if folders is None else folders
    if grows:
        base, why = tempfile.gettempdir(), "it grows while the test runs"
    elif (not _memory_full and os.access(MEMORY, os.W_OK)
          and _has_room(MEMORY, entries, folders)):
        base, why = MEMORY, "in memory"
    else:
        base, why = tempfile.gettempdir(), f"{MEMORY} has no room or cannot be written"
    _say(base, why)
    return base


def _made(prefix, base):
    root = tempfile.mkdtemp(prefix=prefix, dir=base)
    # Readable by an unprivileged user, for searches run as one.
    os.chmod(root, 0o755)
    return root


def scratch(prefix, entries, folders=None, build=None, grows=False):
    """A new folder for a tree of `entries` entries, made in it by
    `build(root)` when given; remove it with `remove`."""
    root = _made(prefix, scratch_base(entries, folders, grows))
    if build is None:
        return root
    try:
        build(root)
        return root
    except OSError as error:
        remove(root)
        if error.errno not in (errno.ENOSPC, errno.EDQUOT) or not root.startswith(MEMORY + "/"):
            raise
    global _memory_full
    _memory_full = True
    base = tempfile.gettempdir()
    _say(base, f"{MEMORY} filled up while a tree was made there")
    root = _made(prefix, base)
    try:
        build(root)
    except BaseException:
        remove(root)
        raise
    return root


def remove(root):
    """Removes a scratch tree, however deep and whatever it locked."""
    # Deeper than Python's recursion allows, and with locked folders.
    subprocess.run(["chmod", "-R", "u+rwx", root], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", root], check=True)
