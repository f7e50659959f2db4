"""Line editing at a terminal's prompts, typed through a pseudo-terminal the
way a script types: each answer is sent the moment its prompt shows, keys and
all. What a case checks is the answer the program took, as the session header
shows it, never how the line was drawn."""

import fcntl
import os
import re
import struct
import sys
import termios
import unittest

try:
    import pyte
except ImportError:
    # Debian's python3-pyte, where the tests run under another Python.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyte

from tovren_env import (FINAL_LINE, FOLDER_PROMPT, INVALID, KEYWORD_PROMPT, STOPPING, Session,
                        TovrenCase, make_bulk_tree, plain_env, styled, unix_only)

LEFT, RIGHT, UP, DOWN = "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B"
HOME, END, DELETE, BACKSPACE, TAB, CTRL_D = "\x1b[H", "\x1b[F", "\x1b[3~", "\x7f", "\t", "\x04"
HEADER = re.compile(r"\U0001f50d Looking file name contains '(.*)' in '(.*)'\.\.\.\n")
# A line typed during a stopped search's wind-up races the end of the search
# and the next prompt; a fault that shows once in twenty runs shows here.
WIND_UPS = 60
# The stop, or the end of a search that was quicker than the stop.
ACKNOWLEDGED = re.compile(re.escape(STOPPING) + "|" + re.escape(FINAL_LINE))


@unix_only("a Windows console edits its lines itself")
class LineEditing(TovrenCase):
    def setUp(self):
        tree = self.make_tree(dirs=["Documents/inner", "Downloads", "Music/Nhạc Việt",
                                    "Music/Nhạc vàng"],
                              files=["Documents/Báo cáo.txt", "Music/Nhạc Việt/bài ca.mp3"])
        self.root = tree.root
        # Each the only folder of its own: one a line break would break,
        # one whose name is not UTF-8.
        for name in (b"odd/new\nline/in", b"bad/caf\xe9/in"):
            os.makedirs(os.path.join(os.fsencode(self.root), name))
        self.session = Session(self.terminal(env=plain_env(NO_COLOR="1")))

    @property
    def term(self):
        return self.session.console

    @property
    def at(self):
        """The offset after the folder prompt that the next keys go to."""
        return self.session.at

    @at.setter
    def at(self, offset):
        self.session.at = offset

    def answer(self, folder_keys, keyword_keys):
        """Types the folder keys, then the keyword keys at the keyword prompt,
        each with Enter; returns the (folded keyword, folder) that the header
        shows, and leaves the program at the next folder prompt."""
        at = self.at
        hint = self.session.begin(folder_keys, keyword_keys)
        asked = self.session.asked
        # What the line showed when the answer was taken.
        self.shown = self.term.text()[at:self.term.text().find("\U0001f4c1", at)]
        header = HEADER.search(self.term.text(), asked, hint)
        self.assertIsNotNone(header, self.term.text()[asked:])
        self.session.finish()
        self.session.enter()
        return header.group(1), header.group(2)

    def test_tab_completes_folder_names(self):
        root = self.root
        cases = [
            # (typed at the folder prompt, the folder taken, as the header
            # shows it, and how the line showed it where not as typed)
            (f"{root}/Doc{TAB}", f"{root}/Documents/"),
            (f"{root}/Documents/{TAB}", f"{root}/Documents/inner/"),  # a file does not count
            (f"{root}/D{TAB}w{TAB}", f"{root}/Downloads/"),  # "o" is shared, then one fits
            (f"{root}/Music/N{TAB}V{TAB}", f"{root}/Music/Nhạc Việt/"),  # shared to "Nhạc "
            (f"{root}/Music/Nhạc v{TAB}{BACKSPACE}", f"{root}/Music/Nhạc vàng"),
            (f"  {root}/Mu{TAB}", f"{root}/Music/"),
            # Typed decomposed, as a Mac writes it: the folder as stored.
            (f"{root}/Music/Nha\u0323c Vie\u0323\u0302{TAB}", f"{root}/Music/Nhạc Việt/"),
            # Shown escaped, as the list and the header show it; and on into
            # the folder as it is named.
            (f"{root}/odd/{TAB}", f"{root}/odd/new\\x0Aline/", "new\\x0Aline/"),
            (f"{root}/odd/{TAB}{TAB}", f"{root}/odd/new\\x0Aline/in/", "new\\x0Aline/in/"),
            (f"{root}/bad/{TAB}{TAB}", f"{root}/bad/caf\ufffd/in/", "caf\ufffd/in/"),
        ]
        for typed, folder, *shown in cases:
            with self.subTest(typed=typed):
                self.assertEqual(self.answer(typed, "zzz"), ("zzz", folder))
                for text in shown:
                    self.assertIn(text, self.shown)
                    self.assertNotIn("\n", self.shown.rstrip("\r\n"))

    def test_tab_lists_the_folders_that_fit_when_none_can_be_added(self):
        # Once: a second Tab does not repeat the list above the line.
        self.term.send(f"{self.root}/Do{TAB}{TAB}c{TAB}\n")
        asked = self.term.expect(KEYWORD_PROMPT, start=self.at)
        self.assertEqual(self.term.text()[self.at:asked].count("Documents  Downloads\n"), 1)
        self.term.send("\n")
        self.term.expect(f"contains '' in '{self.root}/Documents/'", start=asked)

    def test_the_list_shows_every_name_whole_and_escaped(self):
        hostile = os.path.join(self.root, "hostile")
        names = [b"t\x1b]2;PWNED\x07 x", b"esc\x1b[31mdir", b"new\nline", b"caf\xe9"]
        # Enough names of a few widths to fill several lines of 80 columns.
        names += [f"{word}_{i}".encode() for i in range(6) for word in ("old", "root", "zz")]
        for name in names:
            os.makedirs(os.path.join(os.fsencode(hostile), name))
        columns, rows = 80, 60
        fcntl.ioctl(self.term.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        start = len(self.term.buffer)
        self.term.send(f"{hostile}/{TAB}")
        self.term.expect(styled(FOLDER_PROMPT.lstrip("\n") + hostile + "/"),
                         start=self.term.expect("zz_5", start=self.at))
        screen = pyte.Screen(columns, rows)
        pyte.ByteStream(screen).feed(self.term.buffer[start:])
        self.assertNotIn("PWNED", screen.title)
        self.assertEqual({char.fg for line in screen.buffer.values() for char in line.values()},
                         {"default"})
        lines = screen.display
        shown = [r"t\x1B]2;PWNED\x07 x", r"esc\x1B[31mdir", r"new\x0Aline", "caf\ufffd"]
        shown += [name.decode() for name in names[4:]]
        for name in shown:
            # Whole, on one line and apart from the others.
            self.assertTrue(any(re.search(rf"(^|  ){re.escape(name)}(  |\s*$)", line)
                                for line in lines), (name, lines))

    def test_editing_keys_in_a_vietnamese_answer(self):
        cases = [
            # (keys at the keyword prompt, the folded keyword taken)
            ("Bá cáo" + LEFT * 4 + "o", "bao cao"),
            ("Báoá cáo" + LEFT * 4 + BACKSPACE, "bao cao"),
            ("Báo cáoX" + BACKSPACE, "bao cao"),
            ("áo cáo" + HOME + "B", "bao cao"),
            ("áo cáo" + "\x1b[1~" + "B", "bao cao"),
            ("Bá" + HOME + END + "o cáo", "bao cao"),
            ("Báo cáo!!" + LEFT * 2 + DELETE + RIGHT + BACKSPACE, "bao cao"),
            ("ab" + LEFT + CTRL_D, "a"),  # Ctrl-D deletes on a line that holds something
            ("Nhạc Việt" + LEFT * 5 + "x" + RIGHT * 2 + "ệ", "nhacx veiet"),
        ]
        for keys, folded in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.answer(self.root, keys), (folded, self.root))

    def test_letters_are_edited_whole_whatever_the_locale(self):
        # Under the C locale a letter of two bytes would be edited as two.
        for env in ({"LC_ALL": "C"}, {"LANG": "C", "LC_ALL": ""}, {"LC_ALL": "C.UTF-8"}):
            with self.subTest(env=env):
                self.session = Session(self.terminal(env=plain_env(NO_COLOR="1", **env)))
                self.assertEqual(self.answer(self.root, "Báá cáo" + LEFT * 4 + BACKSPACE + "o"),
                                 ("bao cao", self.root))

    def test_a_terminal_that_cannot_redraw_gets_the_plain_read(self):
        # The keys reach the answer as they were typed.
        self.session = Session(self.terminal(env=plain_env(NO_COLOR="1"), terminal_type="dumb"))
        self.assertEqual(self.answer(self.root, "ab" + LEFT + "x"), ("abdx", self.root))

    def test_up_and_down_go_through_each_prompt_s_own_answers(self):
        music = os.path.join(self.root, "Music")
        self.answer(self.root, "Báo cáo")
        self.answer(music, "bài ca")
        # Each case adds its answers to the histories, unless they repeat
        # the last one.
        cases = [
            # (folder keys, keyword keys, what the header shows)
            (UP, UP, ("bai ca", music)),
            (UP * 2, UP * 2, ("bao cao", self.root)),
            (UP * 3 + DOWN, UP * 2, ("bai ca", music)),
            (UP + BACKSPACE * 5 + "Documents", UP, ("bai ca", os.path.join(self.root, "Documents"))),
        ]
        for folder_keys, keyword_keys, shown in cases:
            with self.subTest(folder_keys=folder_keys, keyword_keys=keyword_keys):
                self.assertEqual(self.answer(folder_keys, keyword_keys), shown)

    def test_up_reaches_every_answer_of_the_run(self):
        self.answer(self.root, "zzz")
        # More answers than a history of a few hundred would keep.
        count = 600
        for i in range(count):
            self.term.send(f"missing-{i}\n")
            self.at = self.term.expect(INVALID + FOLDER_PROMPT, start=self.at)
        self.assertEqual(self.answer(UP * (count + 1), "zzz"), ("zzz", self.root))

    def test_ctrl_d_on_an_empty_line_ends_the_program(self):
        for prompt in ("folder", "keyword"):
            with self.subTest(prompt=prompt):
                term = self.terminal(env=plain_env(NO_COLOR="1"))
                if prompt == "keyword":
                    term.send(self.root + "\n")
                    term.expect(KEYWORD_PROMPT)
                term.send("x" + BACKSPACE + CTRL_D)
                self.assertEqual(term.wait_exit(), 0)
                self.assertEqual(term.text().count(FOLDER_PROMPT), 1)

    def test_keys_sent_with_the_answer_are_edited_as_the_terminal_edits_them(self):
        big = os.path.join(self.root, "big")
        os.mkdir(big)
        make_bulk_tree(big, dirs_per_level=(10, 10, 10), files_per_dir=20)
        for run in range(WIND_UPS // 3):
            asked = self.session.ask(big)
            # The keyword's Enter, then a stop typed with a stray letter
            # taken back, all in one write.
            self.term.send("\nsà" + BACKSPACE + "\n")
            acknowledged = self.term.expect(ACKNOWLEDGED, start=asked)
            self.assertEqual(self.term.text()[acknowledged - len(STOPPING):acknowledged],
                             STOPPING, run)
            self.at = self.term.expect(FINAL_LINE + "\n" + FOLDER_PROMPT, start=asked)

    def test_line_typed_during_a_stopped_search_reaches_the_next_folder_prompt(self):
        big = os.path.join(self.root, "big")
        os.mkdir(big)
        make_bulk_tree(big, dirs_per_level=(10, 10, 10), files_per_dir=20)
        music = os.path.join(self.root, "Music")
        for session in range(WIND_UPS):
            what = f"session {session}"
            start = self.session.begin(big, typed="")
            if session % 2:
                # The stop and the next answer in one write, or the answer
                # the moment the stop is acknowledged.
                self.term.send(f"s\n{music}\n")
            else:
                self.term.send("s\n")
                self.term.expect(ACKNOWLEDGED, start=start)
                self.term.send(music + "\n")
            end = self.term.expect(FINAL_LINE + "\n" + FOLDER_PROMPT, start=start)
            asked = self.term.expect(KEYWORD_PROMPT, start=end)
            # Shown by the line editor, or typed before the prompt and so not.
            self.assertRegex(self.term.text()[end:asked],
                             rf"\A(?:{re.escape(music)}\n)?\U0001f4c1 Dept folder lever: 2\n"
                             + re.escape(KEYWORD_PROMPT) + r"\Z", what)
            self.term.send("bài\n")
            self.term.expect(f"contains 'bai' in '{music}'", start=asked)
            self.term.expect(os.path.join(music, "Nhạc Việt", "bài ca.mp3") + "\n", start=asked)
            final = self.term.expect(FINAL_LINE + "\n", start=asked)
            self.term.send("\n")
            self.at = self.term.expect(FOLDER_PROMPT, start=final)


if __name__ == "__main__":
    unittest.main()
