"""The one way tests drive the program's prompt, search and summary loop:
each answer is sent the moment its prompt shows, as a script sends it, on
whatever console the program runs in (pipes, a pseudo-terminal, Wine's
console). Offsets are into the console's text, so that a check reads only
the session it is about."""

from .program import STEP_DEADLINE
from .texts import FINAL_LINE, FOLDER_PROMPT, HINT, KEYWORD_PROMPT, SUMMARY_RE, path_lines, styled


class Search:
    """One search as the console showed it: its text runs from after the
    hint line (`start`) to after the final line (`end`)."""

    def __init__(self, text, start, end):
        self.text, self.start, self.end = text, start, end
        summary = SUMMARY_RE.search(text, start, end)
        if summary is None:
            raise AssertionError("no summary after the search began:\n"
                                 + text[max(0, start - 1500):][:3000])
        self.summary_start = summary.start()
        self.total = int(summary.group(1))

    def printed(self):
        """Every line the search printed before its summary."""
        return [line for line in self.text[self.start:self.summary_start].split("\n") if line]

    def paths(self, folder):
        """The lines of the search that are paths inside `folder`."""
        return path_lines(self.text, folder, self.start, self.end)


class Session:
    """A running program driven through its prompts. `at` is the offset just
    after the folder prompt that the next answer goes to, `asked` after the
    last keyword prompt, `start` after the last hint line, `end` after the
    last final line. A `coloured` program's texts are awaited with its
    colour sequences anywhere inside them."""

    def __init__(self, console, at=None, timeout=STEP_DEADLINE, coloured=False):
        self.console = console
        self.timeout = timeout
        self.coloured = coloured
        self.at = self.wait(FOLDER_PROMPT, 0) if at is None else at
        self.asked = self.start = self.end = self.at
        self.waiting = False  # whether a whole search waits for its Enter

    def wait(self, pattern, start, what="", timeout=None):
        """Waits for `pattern` at or after `start`; returns the offset after
        it. A step that does not come fails saying `what` was awaited."""
        if self.coloured and isinstance(pattern, str):
            pattern = styled(pattern)
        try:
            return self.console.expect(pattern, timeout=timeout or self.timeout, start=start)
        except (AssertionError, EOFError) as e:
            if not what:
                raise
            raise AssertionError(f"{what}: {pattern!r} did not come\n{e}") from None

    def text(self):
        return self.console.text()

    def ask(self, folder, then="", what="", enter="\n"):
        """Answers the folder prompt with `folder` ended by the keys `enter`,
        and `then` in the same write; returns the offset after the keyword
        prompt that follows."""
        self.console.send(b"".join(part.encode() if isinstance(part, str) else part
                                   for part in (folder, enter, then)))
        self.asked = self.wait(KEYWORD_PROMPT, self.at, what)
        return self.asked

    def begin(self, folder, keyword="", typed=None, what=""):
        """Answers both prompts, each the moment it is asked; or, given
        `typed`, sends both answers and `typed` in one write. Returns the
        offset after the hint line: the search has begun, and the next
        answers are looked for after it."""
        keyword = keyword.encode() if isinstance(keyword, str) else keyword
        if typed is None:
            self.ask(folder, what=what)
            self.console.send(keyword + b"\n")
        else:
            typed = typed.encode() if isinstance(typed, str) else typed
            self.ask(folder, keyword + b"\n" + typed, what)
        self.start = self.at = self.wait(HINT + "\n", self.asked, what)
        return self.start

    def finish(self, after=None, timeout=120, what=""):
        """Waits for the search's final line (at or after `after`, default
        the hint line); returns the search. The next answers are looked for
        after it."""
        self.end = self.wait(FINAL_LINE, self.start if after is None else after, what, timeout)
        self.at = self.end
        return Search(self.text(), self.start if after is None else after, self.end)

    def stopped(self, after=None, timeout=120, what=""):
        """Waits for a stopped search's final line and the folder prompt
        that follows it at once; returns the search."""
        after = self.start if after is None else after
        self.at = self.wait(FINAL_LINE + "\n" + FOLDER_PROMPT, after, what, timeout)
        self.end = self.text().rfind(FINAL_LINE, after, self.at) + len(FINAL_LINE)
        return Search(self.text(), after, self.end)

    def enter(self, what=""):
        """Ends the wait after a search with Enter; returns the offset after
        the next folder prompt."""
        self.console.send("\n")
        self.waiting = False
        self.at = self.wait(FOLDER_PROMPT, self.end, what)
        return self.at

    def search(self, folder, keyword="", what=""):
        """One whole search: both answers and its end. The Enter after it
        goes with the next whole search, or `enter` sends it."""
        if self.waiting:
            self.enter(what)
        self.begin(folder, keyword, what=what)
        found = self.finish(what=what)
        self.waiting = True
        return found
