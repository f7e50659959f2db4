"""Wine for the Windows build's tests: one prefix under build/, made once, and
one keep-alive Wine process held for a whole run, so that each start of a
Windows program costs hundredths of a second rather than one or two seconds.

    python3 tests/wine_env.py COMMAND...

runs COMMAND with the Wine settings in its environment (and TOVREN_RUNNER
naming the Wine loader) while the keep-alive process runs, ends that process
and waits for Wine to wind down, and exits with COMMAND's status.
"""

import os
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PREFIX = os.path.join(REPO, "build", "win-prefix")


def wine_loader():
    """The 64-bit Wine loader; Debian keeps it out of PATH."""
    for candidate in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise SystemExit("wine_env: no Wine loader found; run scripts/build_windows.sh first")


def wine_server(loader):
    beside = os.path.join(os.path.dirname(loader), "wineserver")
    return beside if os.access(beside, os.X_OK) else (shutil.which("wineserver") or "wineserver")


def environment(base=None):
    """`base` (default: this process's environment) with the Wine settings."""
    env = dict(os.environ if base is None else base)
    # The prefix that the build's emulator setting names too.
    env["WINEPREFIX"] = PREFIX
    env["WINEARCH"] = "win64"
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko: nothing here needs them, and their installers would
    # only wait for a download that cannot happen.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env["TOVREN_RUNNER"] = wine_loader()
    return env


def ensure_prefix(env):
    prefix = env["WINEPREFIX"]
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    os.makedirs(prefix, exist_ok=True)
    subprocess.run([env["TOVREN_RUNNER"], "wineboot", "-i"], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run([wine_server(env["TOVREN_RUNNER"]), "-w"], env=env, timeout=300)


class KeepAlive:
    """A Wine command interpreter that waits on an open pipe: while it lives,
    the Wine server and its services stay up between programs."""

    def __init__(self, env):
        self.env = env
        self.process = None

    def __enter__(self):
        ensure_prefix(self.env)
        self.process = subprocess.Popen([self.env["TOVREN_RUNNER"], "cmd.exe"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=self.env)
        # Its answer shows that Wine is fully up before the first program starts.
        self.process.stdin.write(b"echo tovren-wine-ready\r\n")
        self.process.stdin.flush()
        for line in self.process.stdout:
            if line.rstrip().endswith(b"tovren-wine-ready"):
                break
        return self

    def __exit__(self, *exc):
        # End of input ends the interpreter; the server follows once idle.
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        server = wine_server(self.env["TOVREN_RUNNER"])
        try:
            subprocess.run([server, "-w"], env=self.env, timeout=120)
        except subprocess.TimeoutExpired:
            # A program of this run that never ended; the prefix is the run's own.
            subprocess.run([server, "-k"], env=self.env, timeout=60)
        return False


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    env = environment()
    with KeepAlive(env):
        return subprocess.run(argv, env=env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
