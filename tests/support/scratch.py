"""Where the big trees go: a folder in memory when it has room, else the
system's temporary folder. A busy machine's /dev/shm can run out of inodes
long before bytes, and a tree half made there fails the run with "No space
left on device", so room is looked at for each tree before it is made."""

import os
import subprocess
import sys
import tempfile

MEMORY = "/dev/shm"
# Others' runs share the folder in memory: a tree takes it only while twice
# its needs stay free.
HEADROOM = 2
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


def scratch_base(entries, folders=None):
    """The folder to make a tree of `entries` entries, `folders` of them
    folders (default: all), in; says once which kind it used."""
    folders = entries if folders is None else folders
    if os.access(MEMORY, os.W_OK) and _has_room(MEMORY, entries, folders):
        base, why = MEMORY, "in memory"
    else:
        base, why = tempfile.gettempdir(), f"{MEMORY} has no room or cannot be written"
    if base not in _said:
        _said.add(base)
        print(f"big trees in {base} ({why})", file=sys.stderr, flush=True)
    return base


def scratch(prefix, entries, folders=None):
    """A new folder for a tree of `entries` entries that an unprivileged
    user can read; remove it with `remove`."""
    root = tempfile.mkdtemp(prefix=prefix, dir=scratch_base(entries, folders))
    os.chmod(root, 0o755)
    return root


def remove(root):
    """Removes a scratch tree, however deep and whatever it locked."""
    # Deeper than Python's recursion allows, and with locked folders.
    subprocess.run(["chmod", "-R", "u+rwx", root], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", root], check=True)
