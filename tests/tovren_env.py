"""Test environment for running the built tovren binary as a user would.

A fixture tree is built in a temporary folder from lists of folders, files and
links; the binary is run with piped input, inside a pseudo-terminal or in
Wine's console, and driven through its prompts as a script drives it; output
lines are compared sorted, with a diff on failure. Tests import all they use
from here; the pieces live in the support package:

    support.program       the binary, its environment, a piped run
    support.texts         the program's own texts and the parts of its output read
    support.fixtures      fixture trees
    support.scratch       where big trees go
    support.console, support.pipes, support.terminal, support.wine_console
                          the consoles the program runs on, a class tree of their own
    support.session       the one driver of the prompt, search and summary loop
    support.case          TovrenCase
    support.win32_helpers the Windows helper programs, cross-built
"""

from support.case import TovrenCase
from support.console import Console
from support.fixtures import Tree, make_bulk_tree
from support.pipes import Piped
from support.program import (BIN, COMMAND, HERE, POOL_THREADS, PROCESSORS, SANITIZED,
                             STEP_DEADLINE, WINDOWS, as_nobody, lasting, plain_env,
                             project_version, run, unix_only, with_slashes)
from support.scratch import remove, scratch
from support.session import Search, Session
from support.terminal import Pty, TerminalConsole
from support.texts import (DEPTH_RE, ESC, FINAL_LINE, FOLDER_PROMPT, HINT, INVALID,
                           KEYWORD_PROMPT, LISTENER_SAYS, PAUSED, RESUMED, STOPPING,
                           SUMMARY_BYTES, SUMMARY_RE, depth_level, path_lines, printed_paths,
                           search_input, styled, summary_total)
from support.win32_helpers import win32_helper
from support.wine_console import WineConsole, in_console, windows_path, without_cursor_codes

__all__ = [
    "as_nobody", "BIN", "COMMAND", "Console", "depth_level", "DEPTH_RE", "ESC", "FINAL_LINE",
    "FOLDER_PROMPT", "HERE", "HINT", "in_console", "INVALID", "KEYWORD_PROMPT", "lasting",
    "LISTENER_SAYS", "make_bulk_tree", "path_lines", "PAUSED", "Piped", "plain_env",
    "POOL_THREADS", "printed_paths", "PROCESSORS", "project_version", "Pty", "remove", "RESUMED",
    "run", "SANITIZED", "scratch", "Search", "search_input", "Session", "STEP_DEADLINE",
    "STOPPING", "styled", "SUMMARY_BYTES", "SUMMARY_RE", "summary_total", "TerminalConsole",
    "TovrenCase", "Tree", "unix_only", "win32_helper", "WINDOWS", "windows_path", "WineConsole",
    "with_slashes", "without_cursor_codes",
]
