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

and also the start-up (process start to the folder prompt) and the whole
process. Output to a pipe is gathered into large writes, so a match is seen
only when the program hands it over; the prompts and the final line are
always flushed. The medians of the runs are reported.
"""

import argparse
import json
import os
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time

FOLDER_PROMPT = "Enter folder path to find: ".encode()
KEYWORD_PROMPT = "Enter keyword: ".encode()
HINT = b"Enter 'p' to Pause, 'r' to Resume, 's' to Stop"
FINAL = b">> Final search"
TOTAL = re.compile(rb"Total file: (\d+)")
DEPTH = re.compile(rb"Dept folder lever: (\d+)")
STYLE = re.compile(rb"\x1b\[[0-9;]*m")
DROP_CACHES = "/proc/sys/vm/drop_caches"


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


class Reader:
    """Everything the program has written so far."""

    def __init__(self, fd, deadline):
        self.fd = fd
        self.deadline = deadline
        self.data = bytearray()
        self.closed = False
        self.poller = select.poll()
        self.poller.register(fd, select.POLLIN | select.POLLHUP)

    def read_some(self):
        """Waits for more output and adds it to `data`."""
        left = self.deadline - time.perf_counter()
        if left <= 0:
            raise SessionError("timed out")
        if not self.poller.poll(left * 1000):
            raise SessionError("timed out")
        chunk = os.read(self.fd, 1 << 20)
        if not chunk:
            self.closed = True
            raise SessionError("output ended early")
        self.data += chunk

    def until(self, marker, start=0, watch=None, refused=None):
        """Reads until `marker` appears at or after `start`; returns its
        position. `watch`, if given, is called after every piece read; if
        `refused` comes first, the session has gone wrong."""
        while True:
            at = self.data.find(marker, start)
            if refused is not None and self.data.find(refused, start, at if at >= 0 else None) >= 0:
                raise SessionError("the folder was refused")
            if at >= 0:
                return at
            # Only the new bytes, and a marker's length before them, can hold it.
            keep = max(len(marker), len(refused or b""))
            start = max(start, len(self.data) - keep + 1)
            self.read_some()
            if watch:
                watch()


class FirstMatch:
    """Notes when the first complete match line after the hint has come.
    Match lines begin with the folder as it was typed; the scan goes on
    from the last complete line it looked at."""

    def __init__(self, reader, start, folder):
        self.reader = reader
        self.at = start
        self.prefix = folder.encode()
        self.time = None
        self.done = False

    def __call__(self):
        data = self.reader.data
        while not self.done:
            end = data.find(b"\n", self.at)
            if end < 0:
                return
            line = STYLE.sub(b"", bytes(data[self.at:end]))
            self.at = end + 1
            if line.startswith(self.prefix):
                self.time = time.perf_counter()
                self.done = True
            elif FINAL in line:
                # Past the matches: there was none.
                self.done = True


def run_session(tovren, folder, keyword, timeout=600.0, cold=False):
    """One session; returns its times in seconds and what it reported."""
    if cold:
        drop_caches()
    with tempfile.TemporaryFile() as errors:
        started = time.perf_counter()
        process = subprocess.Popen([tovren], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=errors, bufsize=0)
        reader = Reader(process.stdout.fileno(), started + timeout)
        try:
            at = reader.until(FOLDER_PROMPT)
            prompt_seen = time.perf_counter()
            process.stdin.write(folder.encode() + b"\n")
            folder_sent = time.perf_counter()
            at = reader.until(KEYWORD_PROMPT, at + len(FOLDER_PROMPT), refused=FOLDER_PROMPT)
            keyword_prompt = time.perf_counter()
            process.stdin.write(keyword.encode() + b"\n")
            keyword_sent = time.perf_counter()
            hint = reader.until(HINT, at)
            first = FirstMatch(reader, hint, folder)
            first()
            reader.until(FINAL, hint, first)
            final_seen = time.perf_counter()
            first()
            process.stdin.close()
            while not reader.closed:
                try:
                    reader.read_some()
                except SessionError:
                    break
            status = process.wait(max(1.0, reader.deadline - time.perf_counter()))
            ended = time.perf_counter()
        except (SessionError, BrokenPipeError, subprocess.TimeoutExpired) as error:
            process.kill()
            process.wait()
            errors.seek(0)
            detail = errors.read().decode(errors="replace").strip().splitlines()
            raise SessionError(f"{error}" + (f": {detail[-1]}" if detail else "")) from None
        finally:
            process.stdout.close()
            if not process.stdin.closed:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
        if status != 0:
            errors.seek(0)
            detail = errors.read().decode(errors="replace").strip().splitlines()
            raise SessionError(f"exit status {status}" + (f": {detail[-1]}" if detail else ""))
    total = TOTAL.search(reader.data)
    depth = DEPTH.search(reader.data)
    return {
        "startup": prompt_seen - started,
        "depth": keyword_prompt - folder_sent,
        "search": final_seen - keyword_sent,
        "first_match": None if first.time is None else first.time - keyword_sent,
        "whole": ended - started,
        "matches": int(total.group(1)) if total else -1,
        "depth_level": int(depth.group(1)) if depth else -1,
    }


def summary(samples):
    """Medians of a series of sessions, with every run's times under
    "samples"."""
    result = {"samples": samples, "runs": len(samples)}
    for key in ("startup", "depth", "search", "whole"):
        result[key] = statistics.median(s[key] for s in samples)
    firsts = [s["first_match"] for s in samples if s["first_match"] is not None]
    result["first_match"] = statistics.median(firsts) if len(firsts) == len(samples) else None
    result["matches"] = samples[-1]["matches"]
    result["depth_level"] = samples[-1]["depth_level"]
    return result


def measure_each(binaries, folder, keyword, runs, cold=False, pause=0.0, timeout=600.0,
                 warm_up=True):
    """Medians over `runs` sessions of each of `binaries` (name -> path), the
    binaries taken in turn so that a change in the machine's load falls on all
    alike. One unmeasured session of each comes first, unless cold or told
    not to; `pause` seconds pass before each measured session. A binary whose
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
                results[name].append(run_session(path, folder, keyword, timeout, cold))
            except SessionError as error:
                failed[name] = str(error)
    return {name: {"error": failed[name]} if name in failed else summary(samples)
            for name, samples in results.items()}


def measure(tovren, folder, keyword, runs, cold=False, pause=0.0, timeout=600.0, warm_up=True):
    """measure_each for one binary; raises SessionError if a session fails."""
    result = measure_each({"tovren": tovren}, folder, keyword, runs, cold, pause, timeout,
                          warm_up)["tovren"]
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
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    if args.drop_caches:
        reason = can_drop_caches()
        if reason:
            sys.exit(f"waits: {reason}")
    try:
        result = measure(args.tovren, args.folder, args.keyword, args.runs, args.drop_caches)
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
                       ("search", "search"), ("whole process", "whole")):
        print(f"  {label:<15} {result[key] * 1000:9.1f} ms")
    print(f"  {'first match':<15} " + ("        –" if first is None else
                                       f"{first * 1000:9.1f} ms"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
