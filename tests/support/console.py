"""What every console driver shares: the output of a running binary, read as
it comes and searched for text. The drivers are

    Console                   console.py
      Piped                   pipes.py             standard streams on pipes
      TerminalConsole         terminal.py          a child in a pseudo-terminal
        Pty                   terminal.py          the binary itself there
        WineConsole           wine_console.py      the Windows build in Wine's console

Each says how keys reach the program (`send`) and how it ends (`close`)."""

import codecs
import os
import select
import time

from .program import STEP_DEADLINE, with_slashes


class Console:
    """Output of a running binary, read as it comes and searched for text.

    A run may print megabytes a few kilobytes at a time, so nothing here
    costs time in proportion to all the output for each piece that arrives:
    bytes and text grow in place, and a wait searches only what is new."""

    fd = None  # where the output is read from
    crlf = False  # whether line ends come as CR LF, to be read as LF
    shows_answers = False  # whether a prompt's answer is shown after it
    # How far back a regex wait searches again when more text arrives: a
    # match that ends in new text and starts further back is not found.
    REGEX_REACH = 4096
    # How much one read takes. A test that must not let a run get far ahead
    # of it reads less: a program that prints faster than it is read then
    # waits on the full console rather than running to its end.
    read_size = 65536

    def __init__(self):
        self._bytes = bytearray()
        self._forget()

    def send(self, text):
        """Types `text` (str or bytes) into the program."""
        raise NotImplementedError

    def close(self):
        """Ends the program, if it still runs, and lets go of its streams."""
        raise NotImplementedError

    @property
    def buffer(self):
        """Every byte read so far."""
        return bytes(self._bytes)

    @buffer.setter
    def buffer(self, data):
        # Replaced, it is decoded afresh.
        self._bytes = bytearray(data)
        self._forget()

    def received(self, chunk):
        """Takes in output that the caller read from `fd` itself."""
        self._bytes += with_slashes(chunk)

    def _forget(self):
        self._fed = 0  # how many bytes of the buffer are decoded
        self._pieces = []  # the decoded text, in the pieces it was decoded in
        self._length = 0  # of the pieces together
        self._joined = ""  # the first `_joined_count` pieces, joined
        self._joined_count = 0
        self._cr = ""  # a CR held back until what follows it is known
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def _settle(self, piece):
        """The text that newly decoded output adds for good."""
        if not self.crlf:
            return piece
        piece = self._cr + piece
        self._cr = "\r" if piece.endswith("\r") else ""
        return piece[:len(piece) - len(self._cr)].replace("\r\n", "\n")

    def _unsettled(self):
        """Text shown after the settled text that may still change."""
        return ""

    def _take_in(self):
        if len(self._bytes) > self._fed:
            piece = self._settle(self._decoder.decode(bytes(self._bytes[self._fed:])))
            self._fed = len(self._bytes)
            if piece:
                self._pieces.append(piece)
                self._length += len(piece)

    def _tail(self, start):
        """text()[start:], joining only the pieces it takes."""
        taken, reach = [], self._length
        while reach > start and len(taken) < len(self._pieces):
            taken.append(self._pieces[-1 - len(taken)])
            reach -= len(taken[-1])
        taken.reverse()
        return "".join(taken)[max(0, start - reach):] + self._unsettled()[max(0, start - self._length):]

    def _read_some(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
        if ready:
            try:
                chunk = os.read(self.fd, self.read_size)
            except OSError:
                chunk = b""
            if not chunk:
                raise EOFError("output closed; output so far:\n" + self.text()[-2000:])
            self.received(chunk)
        return True

    def expect(self, pattern, timeout=STEP_DEADLINE, start=0):
        """Waits until `pattern` (text or compiled regex) appears in the output
        at or after offset `start`; returns the offset just after it."""
        deadline = time.monotonic() + timeout
        searched = start  # settled text before this offset holds no match
        while True:
            self._take_in()
            if isinstance(pattern, str):
                begin = max(start, searched - len(pattern) + 1)
                i = self._tail(begin).find(pattern)
                if i >= 0:
                    return begin + i + len(pattern)
            else:
                begin = max(start, searched - self.REGEX_REACH)
                m = pattern.search(self._tail(begin))
                if m:
                    return begin + m.end()
            searched = max(searched, self._length)
            if not self._read_some(deadline):
                raise AssertionError(f"timed out waiting for {pattern!r}; output so far:\n"
                                     + self.text()[-3000:])

    def drain(self, seconds):
        """Reads whatever arrives for `seconds`."""
        deadline = time.monotonic() + seconds
        try:
            while self._read_some(deadline):
                pass
        except EOFError:
            pass

    def text(self):
        """The output so far, decoded."""
        self._take_in()
        if self._joined_count < len(self._pieces):
            self._joined += "".join(self._pieces[self._joined_count:])
            self._joined_count = len(self._pieces)
        return self._joined + self._unsettled()
