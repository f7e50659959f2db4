"""The Windows build in the console that Wine makes for a pseudo-terminal,
and the helpers that reach into that console."""

import os
import re
import shutil
import tempfile

from .program import BIN, COMMAND, STEP_DEADLINE, plain_env
from .terminal import TerminalConsole
from .win32_helpers import win32_helper


def windows_path(path):
    """A Unix path as a Windows program under Wine names it: on drive Z:."""
    return "Z:" + path.replace("/", "\\")


# What Wine's console shows in place of a character outside the Basic
# Multilingual Plane: one U+FFFD for each of its UTF-16 units. The program's
# own messages are known, so their emoji are put back.
_WINE_EMOJI = {m.replace(e, "\ufffd\ufffd"): m for m, e in [
    ("\U0001f50d Developed by", "\U0001f50d"), ("\U0001f680 CPU logic", "\U0001f680"),
    ("\U0001f4c1 Dept folder", "\U0001f4c1"), ("\U0001f50d Looking file", "\U0001f50d"),
    ("\U0001f50e Total file", "\U0001f50e"), ("Paused \U0001f4a4!", "\U0001f4a4")]}
_WINE_EMOJI_RE = re.compile("|".join(re.escape(k) for k in _WINE_EMOJI))
# Wine draws the screen with cursor codes: hidden and shown again around each
# write, a line's end erased, and spaces stepped over.
_CURSOR_CODE = re.compile(r"\x1b\[(\??)([0-9;]*)([A-Za-z])|\x1b\][^\x07]*\x07")
_CODE_CUT_OFF = re.compile(r"(\x1b(\[[0-9;?]*|\][^\x07]*)?|\r+)\Z")


def without_cursor_codes(text):
    """What Wine's console wrote to a terminal, with its cursor codes left
    out and its line ends as LF."""
    def replace(m):
        if m.group(3) == "C" and not m.group(1):
            return " " * int(m.group(2) or 1)
        # The program's own colours stay; everything else is Wine's drawing.
        if m.group(3) == "m":
            return m.group(0)
        return ""
    return re.sub(r"\r+\n", "\n", _CURSOR_CODE.sub(replace, text))


class WineConsole(TerminalConsole):
    """The Windows build in the console that Wine makes for a pseudo-terminal,
    read as a stream with Wine's cursor codes left out. Keys are typed into
    the console by win32_console.exe, which also keeps the console's echo
    off; the end-of-input key is Ctrl+Z then Enter."""

    END_KEY = "\x1a\n"
    # Wide enough that no printed line wraps.
    COLUMNS, ROWS = 2000, 50

    def __init__(self, env=None, cwd=None, preexec=None):
        self._keys_dir = tempfile.mkdtemp(prefix="tovren-keys-")
        keys = os.path.join(self._keys_dir, "keys")
        os.mkfifo(keys)
        command = [*COMMAND[:-1], win32_helper("win32_console"), "type", windows_path(keys),
                   BIN]
        super().__init__(command, env if env is not None else plain_env(), cwd=cwd,
                         preexec=preexec, size=(self.ROWS, self.COLUMNS))
        # Read and write, so that opening does not wait for the helper.
        self.input_fd = os.open(keys, os.O_RDWR)

    def echo_off(self):
        pass  # the helper turns the console's own echo off

    def send(self, text):
        data = text.encode() if isinstance(text, str) else text
        while data:
            data = data[os.write(self.input_fd, data):]

    def _forget(self):
        super()._forget()
        self._line = ""  # the last line, not yet whole

    def _settle(self, piece):
        # A code or CR cut off at the end waits for the rest of it.
        piece = self._cr + piece
        cut = _CODE_CUT_OFF.search(piece)
        self._cr = piece[cut.start():] if cut else ""
        self._line += without_cursor_codes(piece[:len(piece) - len(self._cr)])
        # Emoji only in whole lines, so that none is cut in two.
        done = self._line.rfind("\n") + 1
        whole, self._line = self._line[:done], self._line[done:]
        return _WINE_EMOJI_RE.sub(lambda m: _WINE_EMOJI[m.group(0)], whole)

    def _unsettled(self):
        return self._line

    def close(self):
        if self.fd is None:
            return
        # The helper ends the program once nobody types any more.
        os.close(self.input_fd)
        try:
            self.wait_exit(STEP_DEADLINE)
        except AssertionError:
            pass
        super().close()
        shutil.rmtree(self._keys_dir, ignore_errors=True)


def in_console(*args, env):
    """What win32_console prints when run with `args` in a console of its
    own (Wine makes one for each pseudo-terminal), its cursor codes left out."""
    term = TerminalConsole([*COMMAND[:-1], win32_helper("win32_console"), *args], env,
                           size=(WineConsole.ROWS, WineConsole.COLUMNS))
    try:
        out = term.read_to_end(3 * STEP_DEADLINE)
    finally:
        term.close()
    return without_cursor_codes(out.decode("utf-8", "replace"))
