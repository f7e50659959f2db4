"""The Windows helper programs the tests run under Wine, cross-built from
tests/<name>.cpp once for the run of a test file."""

import atexit
import os
import shutil
import subprocess
import tempfile

from .program import HERE

_built = {}


def win32_helper(name):
    """The path of `name`.exe, built on first use."""
    if name not in _built:
        out_dir = tempfile.mkdtemp(prefix=f"tovren-{name}-")
        atexit.register(shutil.rmtree, out_dir, True)
        exe = os.path.join(out_dir, f"{name}.exe")
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O1", "-static",
                        "-municode", "-Wall", "-Wextra", "-Werror",
                        os.path.join(HERE, f"{name}.cpp"), "-o", exe], check=True)
        _built[name] = exe
    return _built[name]
