"""Standard input handed between the prompts and the keyboard listener: every
line goes to the reader it was typed for, however fast it comes.

Answers are sent the moment their prompt shows, as a script sends them, and
the folder holds two files, so that a search ends about as soon as it begins:
that is where the listener, the end of the search and the next prompt race.
A step that does not come within its deadline fails the test with the output
so far; the deadline only catches a hang and measures nothing.
"""

import itertools
import os
import unittest

from tovren_env import (FINAL_LINE, FOLDER_PROMPT, HINT, KEYWORD_PROMPT, LISTENER_SAYS, PAUSED,
                        RESUMED, SANITIZED, STOPPING, SUMMARY_RE, WINDOWS, Session, TovrenCase)

# On an idle machine of many processors the faults these catch showed about
# once in a thousand sessions on a terminal and once in a hundred on a pipe;
# on two processors far more often. Each session takes about a millisecond;
# in Wine's console about twenty-five, where a line typed ahead was lost
# about three times in twenty.
SESSIONS = 200 if SANITIZED else 3000
REPEATS = 60 if SANITIZED else 300
CONSOLE_SESSIONS, CONSOLE_REPEATS = (300, 60) if WINDOWS else (SESSIONS, REPEATS)
STEP = 60 if SANITIZED else 15  # seconds before a step counts as hung
DEPTH_LINE = "\U0001f4c1 Dept folder lever: 1\n"
NAMES = ["one.txt", "two.txt"]


def fewer_processors():
    """ThreadSanitizer slows every atomic operation, and idle pool workers
    spin on theirs, so thousands of sessions with a pool of twice the
    machine's processors would crawl: under it the program runs on two."""
    if os.environ.get("TOVREN_SANITIZE") == "thread" and hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])


class HandOver(TovrenCase):
    def setUp(self):
        self.folder = self.make_tree(files=NAMES).root
        self.names = NAMES  # what a search of the folder prints

    def session(self, console):
        """`console` driven at the pace a hang is caught at."""
        return Session(console, timeout=STEP)

    def begin(self, session, what, typed=None):
        """Answers the folder prompt with the folder and then the keyword
        prompt with the empty keyword, each the moment it is asked for; or,
        given `typed`, sends both answers and `typed` in one write. The
        folder prompt must not have been answered already by a line meant
        for the session before. Returns the offset after the keyword
        prompt."""
        pos = session.at
        asked = session.ask(self.folder, "" if typed is None else f"\n{typed}", what)
        shown = f"{self.folder}\n" if session.console.shows_answers else ""
        self.assertEqual(session.text()[pos:asked], shown + DEPTH_LINE + KEYWORD_PROMPT,
                         f"{what}: the folder prompt was answered by another line")
        if typed is None:
            session.console.send("\n")
        return asked

    def check_search(self, text, asked, what):
        """The search after the keyword prompt at `asked` printed both files
        once and counted them."""
        start = text.index(HINT + "\n", asked)
        summary = SUMMARY_RE.search(text, start)
        lines = [l for l in text[start:summary.start()].split("\n")
                 if l.startswith(self.folder + "/")]
        self.assertSameLines(lines, [os.path.join(self.folder, n) for n in self.names], what)
        self.assertEqual(int(summary.group(1)), len(self.names), what)

    def end_waiting(self, session, asked, what):
        """Sends Enter the moment the final line shows; it must end the wait
        and nothing else. Returns the offsets after the final line and after
        the next folder prompt."""
        session.end = session.wait(FINAL_LINE + "\n", asked, f"{what}: the search did not end")
        pos = session.enter(f"{what}: the Enter after the final line did not end the wait")
        return session.end, pos

    def check_sessions(self, session, sessions=SESSIONS):
        for number in range(sessions):
            what = f"session {number}"
            asked = self.begin(session, what)
            end, pos = self.end_waiting(session, asked, what)
            text = session.text()
            self.assertEqual(text[end:pos], FOLDER_PROMPT, what)
            self.check_search(text, asked, what)
        self.begin(session, "after the last session")
        self.assertEqual(session.text().count(FOLDER_PROMPT), sessions + 1)

    def test_enter_at_once_ends_each_session_on_a_pipe(self):
        console = self.piped(preexec=fewer_processors)
        self.check_sessions(self.session(console))
        self.assertEqual(console.errors(), "")

    def test_enter_at_once_ends_each_session_on_a_terminal(self):
        self.check_sessions(self.session(self.terminal(preexec=fewer_processors)),
                            CONSOLE_SESSIONS)

    def test_line_typed_ahead_is_the_first_command(self):
        # Each is sent with the folder and keyword in one write, so it waits
        # in the input before the search starts; a search of a file, of an
        # empty folder or of two files ends about at once.
        tree = self.make_tree(dirs=["empty"], files=["file.txt"])
        folders = [(self.folder, NAMES), (tree.path("empty"), []), (tree.path("file.txt"), [])]
        cases = [("s\n", [STOPPING]), ("p\nr\n", [PAUSED, RESUMED]), ("x\n", [])]
        inputs = [(self.piped, REPEATS), (self.terminal, CONSOLE_REPEATS)]
        for (start, repeats), (folder, names), (typed, messages) in itertools.product(
                inputs, folders, cases):
            with self.subTest(input=start.__name__, folder=os.path.basename(folder), typed=typed):
                self.folder, self.names = folder, names
                console = start(preexec=fewer_processors)
                session = self.session(console)
                for repeat in range(repeats):
                    what = f"{typed!r}, repeat {repeat}"
                    asked = self.begin(session, what, typed)
                    if STOPPING in messages:
                        # No Enter is awaited after a stop.
                        end = session.wait(FINAL_LINE + "\n", asked, what)
                        session.at = session.wait(
                            FOLDER_PROMPT, end,
                            f"{what}: the next folder prompt did not follow the stop")
                    else:
                        self.end_waiting(session, asked, what)
                        self.check_search(console.text(), asked, what)
                    pos = session.at
                    text = console.text()
                    # A message may come after the final line, never after
                    # the next prompt.
                    self.assertEqual(LISTENER_SAYS.findall(text, asked, pos), messages,
                                     f"{what}; output of the session:\n{text[asked:]}")
                    summary = SUMMARY_RE.search(text, asked)
                    printed = [l for l in text[asked:summary.start()].split("\n")
                               if l.startswith(self.folder + "/")]
                    self.assertEqual(int(summary.group(1)), len(printed), what)
                self.begin(session, f"{typed!r}, after the last repeat")
                if start == self.piped:
                    self.assertEqual(console.errors(), "")
                console.close()


if __name__ == "__main__":
    unittest.main()
