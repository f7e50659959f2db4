#!/usr/bin/env python3
"""Times the two waits of a Tovren session as a user meets them.

    waits.py TOVREN FOLDER KEYWORD [--runs N] [--drop-caches] [--json]

The program runs with a pipe on its standard input and output, as in a script.
The folder line is sent the moment the folder prompt shows, the keyword the
moment the keyword prompt shows, and standard input is closed once the final
line has come, which ends the program. Measured in each run, from the
moment the line was written:

  depth        folder's Enter to the keyword prompt (the depth decision)
  search       keyword's Enter to the final line (">> Final search")
  first match  keyword's Enter to the first match line read from the pipe

and, with --second, the same search once more in the same session (the
Enter that ends the first, after `pause` seconds, starts it), as
"second_depth" and "second_search": what the session kept of the first
search serves the second. Also the start-up (process start to the folder prompt) and the whole
process. Output to a pipe is gathered into large writes, so a match is seen
only when the program hands it over; the prompts and the final line are
always flushed. The medians of the runs are reported.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

# The end-to-end tests' driver, and the program's own texts it waits for.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
from tovren_env import (DEPTH_RE, FINAL_LINE, FOLDER_PROMPT, HINT, INVALID,
                        KEYWORD_PROMPT, SUMMARY_RE, Piped)

DROP_CACHES = "/proc/sys/vm/drop_caches"
KEYWORD_OR_REFUSED = re.compile(re.escape(KEYWORD_PROMPT) + "|" + re.escape(INVALID))


class SessionError(Exception):
    pass


def drop_caches():
    """Empties the page cache and the dentry and inode caches (root only)."""
    os.sync()
    with open(DROP_CACHES, "w") as f:
        f.write("3\n")


def can_drop_caches():
    """None when the caches can be dropped here, else why not."""
    try:
        drop_caches()
        return None
    except OSError as error:
        return f"cannot write {DROP_CACHES}: {error.strerror}"


def first_match_or_final(folder):
    """The first complete match line (it begins with the folder as typed) or,
    when there is none, the final line."""
    return re.compile("^(?:" + re.escape(folder) + ".*\n|" + re.escape(FINAL_LINE) + ")",
                      re.MULTILINE)


def search_once(session, at, folder, keyword, left):
    """One search from its folder prompt at offset `at` on: the folder's and
    the keyword's answers, then the final line. Returns the offset after the
    final line and the times of the depth decision, the search and the first
    match (None when nothing matched)."""
    session.send(folder + "\n")
    folder_sent = time.perf_counter()
    at = session.expect(KEYWORD_OR_REFUSED, left(), at)
    keyword_prompt = time.perf_counter()
    if not session.text()[:at].endswith(KEYWORD_PROMPT):
        raise SessionError("the folder was refused")
    session.send(keyword + "\n")
    keyword_sent = time.perf_counter()
    at = session.expect(HINT + "\n", left(), at)
    first = session.expect(first_match_or_final(folder), left(), at)
    first_time = None
    if not session.text()[:first].endswith(FINAL_LINE):
        first_time = time.perf_counter()
        first = session.expect(FINAL_LINE, left(), first)
    final_seen = time.perf_counter()
    return first, (keyword_prompt - folder_sent, final_seen - keyword_sent,
                   None if first_time is None else first_time - keyword_sent)


def run_session(tovren, folder, keyword, timeout=600.0, cold=False, second=False, pause=0.0):
    """One session; returns its times in seconds and what it reported. With
    `second`, the session searches again once the first search has ended and
    `pause` seconds have passed."""
    if cold:
        drop_caches()
    deadline = time.perf_counter() + timeout

    def left():
        return max(0.0, deadline - time.perf_counter())

    started = time.perf_counter()
    try:
        session = Piped(command=[tovren])
    except OSError as error:
        raise SessionError(f"{tovren}: {error.strerror}") from None
    try:
        at = session.expect(FOLDER_PROMPT, left())
        prompt_seen = time.perf_counter()
        at, (depth, search, first_match) = search_once(session, at, folder, keyword, left)
        text = session.text()
        again = None
        if second:
            if pause:
                time.sleep(pause)
            session.send("\n")
            at = session.expect(FOLDER_PROMPT, left(), at)
            _, again = search_once(session, at, folder, keyword, left)
        session.proc.stdin.close()
        status = session.proc.wait(max(1.0, left()))
        ended = time.perf_counter()
        if status != 0:
            raise SessionError(f"exit status {status}")
    except (AssertionError, EOFError, subprocess.TimeoutExpired) as error:
        raise SessionError(failure(error, session)) from None
    except SessionError as error:
        raise SessionError(failure(error, session)) from None
    finally:
        session.close()
    total = SUMMARY_RE.search(text)
    level = DEPTH_RE.search(text)
    times = {
        "startup": prompt_seen - started,
        "depth": depth,
        "search": search,
        "first_match": first_match,
        "whole": ended - started,
        "matches": int(total.group(1)) if total else -1,
        "depth_level": int(level.group(1)) if level else -1,
    }
    if again:
        times["second_depth"], times["second_search"] = again[0], again[1]
    return times


def failure(error, session):
    """What went wrong, in one line, with the program's last word on it."""
    what = str(error).splitlines()[0] if str(error) else type(error).__name__
    detail = session.errors().strip().splitlines()
    return what + (f": {detail[-1]}" if detail else "")


def summary(samples):
    """Medians of a series of sessions, with every run's times under
    "samples"."""
    result = {"samples": samples, "runs": len(samples)}
    for key in ("startup", "depth", "search", "whole", "second_depth", "second_search"):
        if all(key in s for s in samples):
            result[key] = statistics.median(s[key] for s in samples)
    firsts = [s["first_match"] for s in samples if s["first_match"] is not None]
    result["first_match"] = statistics.median(firsts) if len(firsts) == len(samples) else None
    result["matches"] = samples[-1]["matches"]
    result["depth_level"] = samples[-1]["depth_level"]
    return result


def measure_each(binaries, folder, keyword, runs, cold=False, pause=0.0, timeout=600.0,
                 warm_up=True, second=False):
    """Medians over `runs` sessions of each of `binaries` (name -> path), the
    binaries taken in turn so that a change in the machine's load falls on all
    alike. One unmeasured session of each comes first, unless cold or told
    not to; `pause` seconds pass before each measured session (and, with
    `second`, before its second search). A binary whose
    session fails gets {"error": why} and is left out of later rounds."""
    results = {name: [] for name in binaries}
    failed = {}
    if warm_up and not cold:
        for name, path in binaries.items():
            try:
                run_session(path, folder, keyword, timeout)
            except SessionError as error:
                failed[name] = str(error)
    for _ in range(runs):
        for name, path in binaries.items():
            if name in failed:
                continue
            if pause:
                time.sleep(pause)
            try:
                results[name].append(run_session(path, folder, keyword, timeout, cold, second,
                                                 pause))
            except SessionError as error:
                failed[name] = str(error)
    return {name: {"error": failed[name]} if name in failed else summary(samples)
            for name, samples in results.items()}


def measure(tovren, folder, keyword, runs, cold=False, pause=0.0, timeout=600.0, warm_up=True,
            second=False):
    """measure_each for one binary; raises SessionError if a session fails."""
    result = measure_each({"tovren": tovren}, folder, keyword, runs, cold, pause, timeout,
                          warm_up, second)["tovren"]
    if "error" in result:
        raise SessionError(result["error"])
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tovren")
    parser.add_argument("folder")
    parser.add_argument("keyword")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--drop-caches", action="store_true",
                        help="drop the page cache before every run (root only)")
    parser.add_argument("--second", action="store_true",
                        help="search again in the same session, and time that too")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    if args.drop_caches:
        reason = can_drop_caches()
        if reason:
            sys.exit(f"waits: {reason}")
    try:
        result = measure(args.tovren, args.folder, args.keyword, args.runs, args.drop_caches,
                         second=args.second)
    except SessionError as error:
        sys.exit(f"waits: {error}")
    if args.json:
        json.dump(result, sys.stdout)
        print()
        return 0
    first = result["first_match"]
    print(f"depth level {result['depth_level']}, {result['matches']} matches, "
          f"medians of {args.runs} runs:")
    for label, key in (("start-up", "startup"), ("depth decision", "depth"),
                       ("search", "search"), ("second depth", "second_depth"),
                       ("second search", "second_search"), ("whole process", "whole")):
        if key in result:
            print(f"  {label:<15} {result[key] * 1000:9.1f} ms")
    print(f"  {'first match':<15} " + ("        –" if first is None else
                                       f"{first * 1000:9.1f} ms"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
