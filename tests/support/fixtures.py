"""Fixture trees in temporary folders: one built from lists of folders, files
and links, and regular bulk trees for searches that must last."""

import os
import shutil
import tempfile


class Tree:
    """A fixture tree in a temporary folder."""

    def __init__(self, dirs=(), files=(), links=()):
        self.root = tempfile.mkdtemp(prefix="tovren-test-")
        # Readable by an unprivileged user, for searches run as one.
        os.chmod(self.root, 0o755)
        for d in dirs:
            os.makedirs(self.path(d), exist_ok=True)
        for f in files:
            p = self.path(f)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb"):
                pass
        for name, target in links:
            p = self.path(name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            os.symlink(target, p)

    def path(self, relative):
        if isinstance(relative, bytes):
            return os.path.join(os.fsencode(self.root), relative)
        return os.path.join(self.root, relative)

    def cleanup(self):
        for dirpath, dirnames, _ in os.walk(self.root):
            for d in dirnames:
                p = os.path.join(dirpath, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)


def make_bulk_tree(root, dirs_per_level=(10, 10, 10), files_per_dir=10, name="f"):
    """A regular tree: nested directories and files, for searches that must
    last long enough to be paused and stopped. Returns the number of entries."""
    count = 0
    frontier = [root]
    for width in dirs_per_level:
        nxt = []
        for parent in frontier:
            for i in range(width):
                d = os.path.join(parent, f"d{i}")
                os.mkdir(d)
                count += 1
                nxt.append(d)
                for j in range(files_per_dir):
                    with open(os.path.join(d, f"{name}{j}.txt"), "wb"):
                        pass
                    count += 1
        frontier = nxt
    return count
