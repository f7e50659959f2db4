"""The program's own texts, as tests wait for them, and the parts of its
output that tests read: printed paths, the summary's total, the depth line."""

import os
import re

ESC = "\x1b"


def styled(text):
    """A pattern for `text` as a terminal shows it: colour sequences may
    stand anywhere inside it, as the line editor places them in a prompt."""
    return re.compile("(?:\x1b\\[[0-9;]*m)*".join(re.escape(c) for c in text))


FINAL_LINE = ">> Final search. Enter to start new session!"
FOLDER_PROMPT = "\n\u2328\ufe0f Enter folder path to find: "
KEYWORD_PROMPT = "\n\u2328\ufe0f Enter keyword: "
HINT = "Enter 'p' to Pause, 'r' to Resume, 's' to Stop"
PAUSED = "\u23f8  Paused \U0001f4a4! Enter 'r' to resume"
RESUMED = "\u25b6  Finding..."
STOPPING = ">> Stop..."
INVALID = "\u274c Error: Invalid path! Re enter path.\n"
SUMMARY_RE = re.compile(r"\U0001f50e Total file: (\d+) \| Time: (\d+) min (\d+) s")
SUMMARY_BYTES = re.compile(rb"\n\xf0\x9f\x94\x8e Total file: (\d+) \|")
DEPTH_RE = re.compile(r"\U0001f4c1 Dept folder lever: (\d)")
# What the keyboard listener says to a command it takes.
LISTENER_SAYS = re.compile("|".join(re.escape(m) for m in (PAUSED, RESUMED, STOPPING)))


def search_input(folder, keyword, rest=b""):
    """Input for one search: folder line, keyword line, then `rest`."""
    folder = os.fsencode(folder)
    keyword = keyword.encode() if isinstance(keyword, str) else keyword
    return folder + b"\n" + keyword + b"\n" + rest


def printed_paths(stdout, folder):
    """The paths printed by the first session, in print order, split where a
    path of `folder` begins, so that a name holding a line break stays whole.
    The text must be valid UTF-8."""
    start = stdout.index(HINT.encode() + b"\n") + len(HINT) + 1
    summary = SUMMARY_BYTES.search(stdout, start)
    body = stdout[start:summary.start()].decode("utf-8")
    if not body:
        return []
    assert body.endswith("\n"), repr(body[-80:])
    prefix = re.escape(folder.rstrip("/") + "/")
    return re.split("\n(?=" + prefix + ")", body[:-1])


def path_lines(text, folder, start=0, end=None):
    """The lines of text[start:end] that are paths inside `folder`: what a
    search of it printed, among whatever else the console shows."""
    inside = folder.rstrip("/") + "/"
    return [line for line in text[start:end].split("\n") if line.startswith(inside)]


def summary_total(output):
    return int(SUMMARY_RE.search(output.decode("utf-8", "replace")).group(1))


def depth_level(output):
    return int(DEPTH_RE.search(output.decode("utf-8", "replace")).group(1))
