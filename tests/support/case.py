"""The case that every end-to-end test derives from: fixture trees removed
when the test ends, the program started on a console of each kind, and one
call that runs a search and shows a diff where its paths differ."""

import difflib
import os
import unittest

from .fixtures import Tree
from .pipes import Piped
from .program import WINDOWS, plain_env, run, wine_lost_it
from .terminal import Pty
from .texts import FOLDER_PROMPT, depth_level, printed_paths, search_input, styled, summary_total
from .wine_console import WineConsole


class TovrenCase(unittest.TestCase):
    maxDiff = None

    def assertSameLines(self, actual, expected, msg=""):
        """Compares two lists of lines sorted, showing a diff on failure."""
        a, e = sorted(actual), sorted(expected)
        if a != e:
            diff = "\n".join(difflib.unified_diff(e, a, "expected", "actual", lineterm=""))
            self.fail(f"{msg}\n{diff}")

    def make_tree(self, dirs=(), files=(), links=()):
        """A fixture tree removed when the test ends, however it ends."""
        tree = Tree(dirs, files, links)
        self.addCleanup(tree.cleanup)
        return tree

    def assert_output(self, stdout, folder, expected, depth=None, msg=""):
        """Checks the first session in `stdout`: its printed paths, sorted,
        are `expected` (relative to `folder`), its total counts them, and its
        depth line shows `depth` where given. Returns the paths as printed."""
        if depth is not None:
            self.assertEqual(depth_level(stdout), depth, msg)
        lines = printed_paths(stdout, folder)
        self.assertSameLines(lines, [os.path.join(folder, e) for e in expected], msg)
        self.assertEqual(summary_total(stdout), len(lines), msg)
        return lines

    def assert_search(self, folder, keyword, expected, depth=None, msg="", preexec=None,
                      cwd=None, timeout=120):
        """Searches `folder` for `keyword` with piped input, then checks the
        session as `assert_output` does and that the program ended cleanly
        at the end of its input. Returns its standard output."""
        out = run(search_input(folder, keyword), preexec=preexec, cwd=cwd, timeout=timeout)
        self.assertEqual((out.returncode, out.stderr[-2000:]), (0, b""), msg)
        self.assert_output(out.stdout, folder, expected, depth, msg)
        return out.stdout

    def terminal(self, env=None, preexec=None, terminal_type="xterm"):
        """The binary in a pseudo-terminal without echo, at its first folder
        prompt; it is ended when the test ends. The Windows build runs in
        the console that Wine makes for the terminal. A `terminal_type` of
        "dumb" keeps the prompts' plain read."""
        env = env if env is not None else plain_env(NO_COLOR="1")

        def start():
            if WINDOWS:
                term = WineConsole(env=env, preexec=preexec)
            else:
                term = Pty(env=env, preexec=preexec, terminal_type=terminal_type)
            self.addCleanup(term.close)
            # An echo of a typed line could land inside a printed path.
            term.echo_off()
            return term

        return self._at_first_prompt(start, styled(FOLDER_PROMPT))

    def piped(self, env=None, preexec=None):
        """The binary with pipes for its standard streams, at its first
        folder prompt; it is ended when the test ends."""

        def start():
            proc = Piped(env=env, preexec=preexec)
            self.addCleanup(proc.close)
            return proc

        return self._at_first_prompt(start, FOLDER_PROMPT)

    def _at_first_prompt(self, start, prompt):
        # Started once more where Wine ended the program before it began.
        for attempt in range(2):
            console = start()
            try:
                console.expect(prompt)
                return console
            except EOFError:
                errors = console.errors() if isinstance(console, Piped) else ""
                if attempt == 1 or not wine_lost_it(console.text().strip(), errors):
                    raise
                console.close()
