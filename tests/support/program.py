"""The built tovren binary and how a test runs it: where it is, what it runs
under, its environment, and a run with piped input that waits for its end."""

import os
import re
import shlex
import subprocess
import unittest

# The tests' own folder, where their helper sources lie.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Absolute, so that a test may run the binary from another current directory.
BIN = os.path.abspath(os.environ.get("TOVREN_BIN") or os.path.join(
    HERE, "..", "build", "release", "tovren"))
SANITIZED = bool(os.environ.get("TOVREN_SANITIZE"))
# How long a step may take before it counts as a hang; sanitized builds on a
# busy machine run many times slower.
STEP_DEADLINE = 90 if SANITIZED else 30
# The Windows build runs under what TOVREN_RUNNER names (Wine).
WINDOWS = BIN.endswith(".exe")
COMMAND = [*shlex.split(os.environ.get("TOVREN_RUNNER", "")), BIN]
# The processors the program counts: Wine tells a program of every
# processor online, whatever its affinity. Its pool is twice as many.
PROCESSORS = os.cpu_count() if WINDOWS else len(os.sched_getaffinity(0))
POOL_THREADS = 2 * PROCESSORS


def project_version():
    """The version that the binary's build was configured with."""
    cache = os.path.join(os.path.dirname(BIN), "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8") as lines:
            for line in lines:
                if line.startswith("CMAKE_PROJECT_VERSION:"):
                    return line.split("=", 1)[1].strip()
        raise AssertionError("no project version in the build's cache")
    # A binary outside a build tree is taken to be this tree's.
    with open(os.path.join(HERE, "..", "CMakeLists.txt"), encoding="utf-8") as lists:
        return re.search(r"project\(tovren VERSION (\S+)", lists.read()).group(1)


def lasting(entries):
    """How many entries a search printed to a terminal needs, in place of
    `entries`, to outlast the commands typed during it. Wine's console shows
    about a thousand lines a second, a hundredth of what a pseudo-terminal
    takes: a fifth of the entries there still lasts seconds, long enough for
    a command typed on a busy machine of two processors to arrive, and the
    whole tree does not take minutes to show."""
    return entries // 5 if WINDOWS else entries


def unix_only(reason):
    """Skips a test that cannot hold for the Windows build, saying why."""
    return unittest.skipIf(WINDOWS, reason)


def with_slashes(output):
    """Output with the Windows build's path separator shown as "/", so that
    one expectation serves both builds; test_windows.py checks the "\\"."""
    return output.replace(b"\\", b"/") if WINDOWS else output


def plain_env(**extra):
    """The environment with colour variables removed, then `extra` set."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR")}
    env.update(extra)
    return env


def as_nobody():
    """Drops root's privileges in the child, or nothing proves that a
    directory without permissions is really unreadable."""
    if os.geteuid() != 0:
        return None
    if WINDOWS:
        raise unittest.SkipTest("Wine runs a program only as the owner of its prefix")

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def wine_lost_it(shown, errors):
    """Whether a run of the Windows build that ended having `shown` nothing
    (None where its output went elsewhere, and is not known) and written
    `errors` nothing ended before the program began: now and then, under
    load, Wine ends a program it starts so. The program itself prints its
    banner first, and reports any failure of its own on standard error, so
    such a run is tried once more."""
    return WINDOWS and shown is not None and not shown and not errors


def run(input_bytes, env=None, timeout=60, args=(), stdout=subprocess.PIPE, preexec=None,
        cwd=None, as_printed=False):
    """Runs the binary with `input_bytes` on standard input. Its output has
    "/" for the Windows build's separator unless `as_printed`."""
    for attempt in range(2):
        out = subprocess.run([*COMMAND, *args], input=input_bytes, stdout=stdout,
                             stderr=subprocess.PIPE, env=env if env is not None else plain_env(),
                             timeout=timeout, preexec_fn=preexec, cwd=cwd)
        if attempt == 1 or out.returncode == 0 or not wine_lost_it(out.stdout, out.stderr):
            break
    if out.stdout is not None and not as_printed:
        out.stdout = with_slashes(out.stdout)
    return out
