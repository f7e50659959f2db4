"""The console session end to end: start-up, prompts, header, summary, colour,
end of input and invalid input, checked byte for byte on piped output."""

import os
import re
import unittest
import urllib.parse

from tovren_env import (ESC, FINAL_LINE, FOLDER_PROMPT, HINT, INVALID, KEYWORD_PROMPT,
                        WINDOWS, TovrenCase, plain_env, run, search_input)

CREDIT = "\U0001f50d Developed by KAVELO"
BANNER_CHARS = set("█║═╗╚╔╝░")


# Its numbers are the pool's, which test_pool.py checks.
THREAD_LINE = re.compile("\U0001f680 CPU logic threads: \\d+, set \\d+ threads to process\n")


def thread_line(text):
    """The start-up line that announces the pool, as `text` shows it."""
    found = THREAD_LINE.search(text)
    assert found, text[:600]
    return found.group(0)


def split_start_up(text):
    """Splits the output into the banner rows and the rest."""
    assert text.startswith("\n"), repr(text[:40])
    lines = text[1:].split("\n")
    return lines[:6], "\n".join(lines[6:])


class StartUpAndSession(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(files=["Annual Report 2024.pdf", "notes.txt"])

    def test_whole_session_bytes_without_colour(self):
        folder = self.tree.root
        out = run(search_input(folder, "  Annual REPORT  "))
        self.assertEqual(out.returncode, 0, out.stderr)
        rows, rest = split_start_up(out.stdout.decode())
        self.assertEqual(len(rows), 6)
        self.assertEqual({len(r) for r in rows}, {len(rows[0])})
        self.assertTrue(all(set(r) <= BANNER_CHARS for r in rows), rows)
        expected = (CREDIT + "\n" + thread_line(rest)
                    + FOLDER_PROMPT
                    + "\U0001f4c1 Dept folder lever: 1\n"
                    + KEYWORD_PROMPT
                    + f"\n\U0001f50d Looking file name contains 'annual report' in '{folder}'...\n"
                    + HINT + "\n"
                    + os.path.join(folder, "Annual Report 2024.pdf") + "\n"
                    + "\n\U0001f50e Total file: 1 | Time: 0 min 0 s\n"
                    + FINAL_LINE + "\n"
                    + FOLDER_PROMPT + "\n")
        self.assertEqual(rest, expected)

    def test_refusals_then_accepted_folder(self):
        folder = self.tree.root
        answers = ["", "   ", os.path.join(folder, "missing"), f'"{folder}\'',
                   f" \t{folder}\u00a0\u3000"]
        text = run(("\n".join(answers) + "\nzzz\n").encode()).stdout.decode()
        after_credit = text.split(thread_line(text), 1)[1]
        # Four refusals, each followed by the prompt again; the last answer is
        # accepted once trimmed of ASCII and non-ASCII white space.
        self.assertTrue(after_credit.startswith(FOLDER_PROMPT + (INVALID + FOLDER_PROMPT) * 4
                                                + "\U0001f4c1 Dept folder lever: 1\n"),
                        after_credit[:600])
        self.assertIn(f"contains 'zzz' in '{folder}'...", text)

    def test_quoted_folder_as_pasted(self):
        root = self.tree.root
        os.mkdir(os.path.join(root, "odd"))
        os.mkdir(os.path.join(root, "'odd'"))
        quote, spaces = os.path.join(root, "q'uote"), os.path.join(root, "only space dir")
        accented = os.path.join(root, "Tài liệu")
        os.mkdir(quote)
        os.mkdir(spaces)
        os.mkdir(accented)
        cases = [
            # answer, folder searched and shown (None: refused), or per system
            (f"'{root}'", (root, None)),
            (f'"{root}"', root),
            (f'  "{root}"\t', root),
            (f"'{root}\"", None),
            (f"''{root}''", None),
            (f'""{root}""', None),
            ("'odd'", "'odd'"),  # names a folder as typed: never changed
            ('"odd"', "odd"),
            ('"', None),
            # As terminals write a dragged folder: quoted as a shell word.
            (f"'{root}/q'\\''uote'", (quote, None)),
            (f"{root}/only\\ space\\ dir", (spaces, None)),
            (f"{root}/only\\ space\\ dir\\", None),
            # As file managers hand it over, and as bash quotes it.
            ("file://" + urllib.parse.quote(accented), (accented, None)),
            ("file://localhost" + urllib.parse.quote(spaces), (spaces, None)),
            (f"$'{root}/only\\x20space dir'", (spaces, None)),
        ]
        for answer, shown in cases:
            if isinstance(shown, tuple):
                shown = shown[1] if WINDOWS else shown[0]
            with self.subTest(answer=answer):
                out = run((answer + "\nnotes\n").encode(), cwd=root).stdout
                text = out.decode()
                self.assertEqual(INVALID in text, shown is None, text[-300:])
                if shown is not None:
                    self.assertIn(f"contains 'notes' in '{shown}'...", text)
                    expected = ["notes.txt"] if shown == root else []
                    self.assert_output(out, shown, expected)

    def test_relative_folder_and_file_as_folder_shown_as_entered(self):
        out = run(b".\n\n", env=plain_env()).stdout.decode()
        self.assertIn("contains '' in '.'...", out)
        file_path = os.path.join(self.tree.root, "notes.txt")
        out = run(search_input(file_path, "notes")).stdout.decode()
        self.assertIn("\U0001f4c1 Dept folder lever: 1\n", out)
        self.assertIn("Total file: 0 |", out)

    def test_no_color_writes_no_escape_anywhere(self):
        for value in ["", "0", "1"]:
            out = run(search_input(self.tree.root, "report"), env=plain_env(NO_COLOR=value))
            self.assertNotIn(ESC.encode(), out.stdout, f"NO_COLOR={value!r}")
            self.assertIn(b"Annual Report 2024.pdf", out.stdout)

    def test_clicolor_force_writes_exact_sequences_to_a_pipe(self):
        folder = self.tree.root
        text = run(search_input(folder, "report"),
                   env=plain_env(CLICOLOR_FORCE="1")).stdout.decode()
        self.assertTrue(text.startswith(ESC + "[1;34m\n"), repr(text[:20]))
        self.assertIn(ESC + "[0m\n" + ESC + "[1;34m" + CREDIT + ESC + "[0m\n"
                      + thread_line(text), text)
        self.assertIn(ESC + "[1;32m" + FOLDER_PROMPT + ESC + "[0m", text)
        self.assertIn(ESC + "[1;32m" + KEYWORD_PROMPT + ESC + "[0m", text)
        self.assertIn(f"\n\U0001f50d Looking file name contains '{ESC}[1;33mreport{ESC}[0m' in "
                      f"'{ESC}[1;33m{folder}{ESC}[0m'...\n", text)
        self.assertIn(ESC + "[95m" + HINT + ESC + "[0m\n", text)
        self.assertIn(ESC + "[36m" + os.path.join(folder, "Annual Report 2024.pdf")
                      + ESC + "[0m\n", text)
        self.assertIn("\n\U0001f50e Total file: 1 | Time: 0 min 0 s\n" + ESC + "[1;92m"
                      + FINAL_LINE + ESC + "[0m\n", text)

    def test_clicolor_rules_on_a_pipe(self):
        cases = [
            ({"CLICOLOR_FORCE": "0"}, False),
            ({"CLICOLOR_FORCE": "0", "CLICOLOR": "1"}, False),
            ({"CLICOLOR_FORCE": "1", "NO_COLOR": ""}, True),
            ({"CLICOLOR": "0"}, False),
            ({}, False),
        ]
        for extra, coloured in cases:
            out = run(search_input(self.tree.root, "x"), env=plain_env(**extra)).stdout
            self.assertEqual(ESC.encode() in out, coloured, extra)


class EndOfInputAndBadInput(TovrenCase):
    def setUp(self):
        self.tree = self.make_tree(files=["a.txt"])

    def test_end_of_input_at_each_prompt_exits_cleanly(self):
        for given in [b"", b"/nonexistent-folder\n", os.fsencode(self.tree.root) + b"\n",
                      search_input(self.tree.root, "a")]:
            out = run(given, timeout=20)
            self.assertEqual(out.returncode, 0, (given, out.stderr))
            self.assertEqual(out.stderr, b"")
            self.assertTrue(out.stdout.endswith(b": \n"), out.stdout[-80:])

    def test_invalid_utf8_at_each_prompt_ends_with_its_report(self):
        cases = [
            (b"\xff\xfe/tmp\n", "Path Error, re enter"),
            (os.fsencode(self.tree.root) + b"\nkey\xc3word\n", "Error keyword input"),
        ]
        for given, report in cases:
            out = run(given)
            self.assertNotEqual(out.returncode, 0)
            err = out.stderr.decode()
            self.assertIn(report, err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertNotIn(b"Looking file name", out.stdout)

    def test_nul_byte_in_folder_is_no_path(self):
        # The part before the NUL exists; the whole answer must still be refused.
        out = run(os.fsencode(self.tree.root) + b"\x00junk\n").stdout.decode()
        self.assertIn(INVALID, out)
        self.assertNotIn("Dept folder lever", out)


if __name__ == "__main__":
    unittest.main()
