#!/usr/bin/python3
"""Times Tovren against fd, GNU find, bfs, ripgrep and a bare parallel walk.

Run through bench/run.sh, which builds the programs and installs the tools.
Trees of every shape are generated in a scratch folder, measured warm with
hyperfine (the median of several runs) and removed again; /usr stands for a
real tree. Both of a user's waits are timed by waits.py. Cold-cache rows drop
the page cache before every run; the slow share is a FUSE view of
/usr/share/doc that answers every call after a delay (slow_fs.py). The table
goes to RESULTS.md, the scaling plot to scaling.svg, the raw numbers and the
log to the log folder.
"""

import argparse
import datetime
import json
import math
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import waits  # noqa: E402

FEW_KEYWORD = "quokka"  # planted by gen_tree.py in about 300 names per tree
USR_KEYWORD = "thread"  # a few hundred names under a Debian /usr
SLOW_SOURCE = "/usr/share/doc"
MIB = 1024 * 1024
DROP = "sync; echo 3 > /proc/sys/vm/drop_caches"
# The slow share's kernel cache lasts a second (slow_fs.py --cache-s); every
# run there starts after it has run out, so none reuses another's answers.
SLOW_PAUSE = 1.2

TOOLS = ["tovren", "before", "fd", "find", "bfs", "rg", "floor"]
LABELS = {"tovren": "Tovren", "before": "before", "fd": "fd", "find": "find", "bfs": "bfs",
          "rg": "rg", "floor": "floor"}
PEERS = ["fd", "find", "bfs", "rg"]

# Targets: each wait within this share of the floor's whole run.
WAIT_TARGET = 1.2
FIRST_MATCH_TARGET = 0.15  # s: 100 ms in the pipe at most, plus the time to list the root


class Settings:
    def __init__(self, quick):
        self.quick = quick
        self.warmup = 1 if quick else 2
        self.runs = 4 if quick else 10
        self.all_runs = 2 if quick else 4  # the empty keyword prints everything
        self.rounds = 2 if quick else 5
        self.memory_runs = 1 if quick else 2
        self.wait_runs = 3 if quick else 7
        self.cold_runs = 2 if quick else 4
        self.cold_wait_runs = 1 if quick else 3
        self.slow_runs = 1 if quick else 3
        # GNU find and bfs read the slow share one call at a time: ten
        # seconds a run. A quick run leaves them out there.
        self.slow_sequential_runs = 0 if quick else 1
        scale = 10 if quick else 1
        # (name, kind for gen_tree.py, size, what it is)
        self.trees = [
            ("balanced", "balanced", 1_000_000 // scale,
             "10 to 30 entries a folder, leaves 5 to 7 levels down"),
            ("skewed", "skewed", 500_000 // scale,
             "90% of the entries below one of 40 top folders"),
            ("wide", "wide", 200_000 // scale, "all files in one folder, one level down"),
            ("flat", "flat", 200_000 // scale, "all files directly in the folder (a photo folder)"),
            ("empty-dirs", "empty-dirs", 100_000 // scale,
             "folders directly in the folder, all empty"),
            ("sparse-dirs", "sparse-dirs", 100_000 // scale,
             "folders directly in the folder, one in ten holding a file (a package cache)"),
            ("mixed", "mixed", 200_000 // scale,
             "balanced; Vietnamese, Greek, Cyrillic, CJK, emoji and punctuation-heavy names"),
            ("deep", "deep", 2_000 // (4 if quick else 1),
             f"a chain of {2_000 // (4 if quick else 1):,} folders, 3 files a level"),
            # Kept at full depth in a quick run too: it is cheap, and below
            # 2,000 levels its paths would fit the system's limit again.
            ("chain", "deep", 20_000,
             "a chain of 20,000 folders, 3 files a level: paths up to 40,000 bytes"),
        ]
        self.scaling = [10_000, 100_000] if quick else [10_000, 100_000, 1_000_000]
        self.disk_tree = 200_000 // scale


class Tools:
    def __init__(self, tovren, before, floor):
        self.paths = {
            "tovren": tovren,
            "before": before,
            "fd": shutil.which("fdfind") or shutil.which("fd"),
            "find": shutil.which("find"),
            "bfs": shutil.which("bfs"),
            "rg": shutil.which("rg"),
            "floor": floor,
        }

    def have(self, tool):
        return bool(self.paths.get(tool))

    def present(self, tools):
        return [t for t in tools if self.have(t)]

    def argv(self, tool, root, keyword):
        """The argument list and standard input of one search."""
        p = self.paths[tool]
        if tool in ("tovren", "before"):
            return [p], f"{root}\n{keyword}\n".encode()
        if tool == "fd":
            return [p, "-u", "-i", "-F", keyword, root], None
        if tool in ("find", "bfs"):
            return [p, root, "-iname", f"*{keyword}*"], None
        if tool == "rg":
            glob = ["--iglob", f"*{keyword}*"] if keyword else []
            return [p, "--files", "-uuu"] + glob + [root], None
        return [p, root], None

    def command(self, tool, root, keyword, out="/dev/null"):
        """The same search as a shell command, as a user would type it."""
        argv, data = self.argv(tool, root, keyword)
        line = " ".join(shlex.quote(a) for a in argv) + f" >{shlex.quote(out)}"
        if data is not None:
            line = f"printf '%s\\n%s\\n' {shlex.quote(root)} {shlex.quote(keyword)} | " + line
        return line


class Bench:
    def __init__(self, settings, tools, work, log):
        self.s = settings
        self.tools = tools
        self.work = work
        self.log = log
        self.counter = 0
        self.loads = []
        self.row_loads = []
        self.started = time.monotonic()

    def sample_load(self):
        self.loads.append(os.getloadavg()[0])
        self.row_loads.append(self.loads[-1])

    def row_load(self):
        """The highest 1-minute load average seen since the last call."""
        self.sample_load()
        peak, self.row_loads = max(self.row_loads), []
        return peak

    def say(self, text):
        if text and not text.startswith(("#", "|")):
            text = f"[{time.monotonic() - self.started:4.0f} s] {text}"
        print(text, flush=True)
        self.log.write(text + "\n")
        self.log.flush()

    # -- hyperfine -----------------------------------------------------------

    def hyperfine(self, commands, runs, warmup=None, title="", prepare=None, rounds=None):
        """Medians in seconds of the named shell commands. The runs are made
        in rounds that take the commands in turn, so that a change in the
        machine's load falls on all of them alike."""
        if not commands or runs <= 0:
            return {}
        rounds = max(1, min(self.s.rounds if rounds is None else rounds, runs // 2))
        times = {name: [] for name, _ in commands}
        for round_index in range(rounds):
            self.sample_load()
            self.counter += 1
            export = os.path.join(self.work, f"hyperfine-{self.counter}.json")
            first = self.s.warmup if warmup is None else warmup
            count = runs // rounds + (1 if round_index < runs % rounds else 0)
            argv = ["hyperfine", "--style", "basic", "-i", "--export-json", export,
                    "-w", str(first if round_index == 0 else min(first, 1)), "-r", str(count)]
            if prepare:
                argv += ["--prepare", prepare]
            for name, command in commands:
                argv += ["-n", name, command]
            subprocess.run(argv, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL,
                           check=True)
            with open(export) as f:
                results = json.load(f)["results"]
            os.unlink(export)
            for (name, _), result in zip(commands, results):
                times[name].extend(result["times"])
        medians = {name: statistics.median(values) for name, values in times.items()}
        self.say(f"  {title:<16} " + "  ".join(f"{n} {ms(v)}" for n, v in medians.items()))
        return medians

    # -- single runs -----------------------------------------------------------

    def probe(self, tool, root, keyword, timeout=300):
        """One run: how many entries it printed (Tovren: the total it
        reports) and, if it failed or complained, what it said."""
        argv, data = self.tools.argv(tool, root, keyword)
        try:
            done = subprocess.run(argv, input=data, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            return {"count": None, "note": f"timed out after {timeout} s"}
        out, err = done.stdout, done.stderr.decode(errors="replace").strip()
        if tool in ("tovren", "before"):
            found = re.search(rb"Total file: (\d+)", out)
            count = int(found.group(1)) if found else None
        elif tool == "floor":
            count = int(out) if done.returncode == 0 else None
        else:
            count = out.count(b"\n")
        note = None
        # rg, like grep, exits 1 when it found nothing.
        failed = done.returncode != 0 and not (tool == "rg" and done.returncode == 1)
        if failed or err:
            first = err.splitlines()[0] if err else ""
            lines = len(err.splitlines())
            note = (f"exit {done.returncode}" if done.returncode else "") + \
                (f"{', ' if done.returncode else ''}{lines} error line{'s' if lines > 1 else ''}: "
                 f"“{shorten(first)}”" if err else "")
        return {"count": count, "note": note}

    def peak_memory(self, tool, root, keyword):
        """Largest resident size in bytes over the memory runs, output dropped.
        GNU time starts the program from a small process of its own: a child
        of this one would report at least this interpreter's size."""
        argv, data = self.tools.argv(tool, root, keyword)
        report = os.path.join(self.work, "maxrss")
        peak = 0
        for _ in range(self.s.memory_runs):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, input=data,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(report) as f:
                peak = max(peak, int(f.read().split()[-1]) * 1024)
        os.unlink(report)
        return peak

    def session_waits(self, root, keyword, runs, cold=False, pause=0.0, warm_up=True):
        """waits.py's medians for each Tovren binary, taken in turn; a failed
        one gets {"error": why}."""
        binaries = {tool: self.tools.paths[tool] for tool in self.tools.present(["tovren", "before"])}
        results = waits.measure_each(binaries, root, keyword, runs, cold=cold, pause=pause,
                                     warm_up=warm_up)
        for tool, result in results.items():
            if "error" in result:
                self.say(f"  {tool} session failed: {result['error']}")
                continue
            first = result["first_match"]
            self.say(f"  {tool + ' waits':<16} depth {ms(result['depth'])}  search "
                     f"{ms(result['search'])}  first match {ms(first)}  whole "
                     f"{ms(result['whole'])}")
        return results

    # -- rows ----------------------------------------------------------------

    def measure_tree(self, name, root, keyword, entries, description=""):
        t = self.tools
        self.say(f"{name}: {entries:,} entries")
        self.row_load()
        searchers = t.present(["tovren", "before"] + PEERS)
        probes = {tool: self.probe(tool, root, keyword) for tool in searchers}
        usable = [tool for tool in searchers if probes[tool]["count"] is not None]
        for tool, p in probes.items():
            if p["note"]:
                self.say(f"  {tool}: {p['note']}")
        few = self.hyperfine([(tool, t.command(tool, root, keyword))
                              for tool in usable + ["floor"]], self.s.runs, title="few matches")
        tovren_waits = self.session_waits(root, keyword, self.s.wait_runs)
        # A quick run leaves out the chain's every-entry rows: 80,000 paths of
        # up to 40,000 bytes make 1.6 GB of output a run.
        all_tools = [] if self.s.quick and name == "chain" else usable
        all_null = self.hyperfine([(tool, t.command(tool, root, "")) for tool in all_tools],
                                  self.s.all_runs, warmup=1, title="all, null")
        out = os.path.join(self.work, "out.txt")
        all_file = self.hyperfine([(tool, t.command(tool, root, "", out)) for tool in all_tools],
                                  self.s.all_runs, warmup=1, title="all, file")
        if os.path.exists(out):
            os.unlink(out)
        memory = {tool: self.peak_memory(tool, root, keyword)
                  for tool in t.present(["tovren", "before"])}
        self.say("  matches " + "  ".join(f"{k} {v['count']}" for k, v in probes.items())
                 + "  peak memory " + "  ".join(f"{k} {v / MIB:.1f} MiB" for k, v in memory.items()))
        return {"name": name, "description": description, "entries": entries, "keyword": keyword,
                "load": self.row_load(), "few": few, "waits": tovren_waits, "all_null": all_null, "all_file": all_file,
                "probes": probes, "memory": memory}

    def measure_scaling(self, root, entries, reuse=None):
        t = self.tools
        tools = t.present(TOOLS)
        if reuse:
            times = {k: reuse["few"][k] for k in tools if k in reuse["few"]}
        else:
            times = self.hyperfine([(tool, t.command(tool, root, FEW_KEYWORD)) for tool in tools],
                                   self.s.runs, title=f"{entries:,}")
        memory = {tool: self.peak_memory(tool, root, FEW_KEYWORD) for tool in tools}
        self.say(f"  {'':<16} peak " + "  ".join(f"{k} {v / MIB:.1f} MiB"
                                                 for k, v in memory.items()))
        return {"entries": entries, "time": times, "memory": memory}

    def generate(self, kind, root, size):
        started = time.monotonic()
        argv = [sys.executable, os.path.join(HERE, "gen_tree.py"), kind, root]
        argv += ["--entries", str(size)]
        summary = json.loads(subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout)
        entries = self.count_entries(root)
        self.say(f"generated {kind} ({entries:,} entries, {summary['directories']:,} folders)"
                 f" in {time.monotonic() - started:.1f} s")
        return entries

    def count_entries(self, root):
        return int(subprocess.run([self.tools.paths["floor"], root], stdout=subprocess.PIPE,
                                  check=True).stdout)

    def startup(self):
        """Start-up to the first prompt, and a search of an empty folder."""
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        t = self.tools
        commands = [("tovren", f"printf '' | {shlex.quote(t.paths['tovren'])} >/dev/null")]
        if t.have("before"):
            commands.append(("before", f"printf '' | {shlex.quote(t.paths['before'])} >/dev/null"))
        commands += [(f"{tool}-empty", t.command(tool, empty, FEW_KEYWORD))
                     for tool in t.present(["tovren", "before", "fd", "bfs", "floor"])]
        result = self.hyperfine(commands, 10 if self.s.quick else 30, warmup=3, title="start-up")
        os.rmdir(empty)
        return result

    def cold(self, name, root, keyword, entries, first_keyword=None):
        """Whole runs with the page cache dropped before each, and Tovren's
        waits the same way."""
        t = self.tools
        self.say(f"{name}, cold: {entries:,} entries")
        self.row_load()
        tools = t.present(TOOLS)
        times = self.hyperfine([(tool, t.command(tool, root, keyword)) for tool in tools],
                               self.s.cold_runs, warmup=0, prepare=DROP, title="cold",
                               rounds=min(2, self.s.rounds))
        row_waits = self.session_waits(root, first_keyword or keyword, self.s.cold_wait_runs,
                                       cold=True)
        return {"name": name, "entries": entries, "keyword": keyword,
                "first_keyword": first_keyword, "time": times, "waits": row_waits,
                "load": self.row_load()}

    def slow_share(self, mount):
        t = self.tools
        entries = self.count_entries(mount)
        self.say(f"slow share: {entries:,} entries")
        self.row_load()
        first_keyword = first_listed_name(mount)
        quick_tools = t.present(["tovren", "before", "fd", "rg", "floor"])
        times = self.hyperfine([(tool, t.command(tool, mount, USR_KEYWORD)) for tool in quick_tools],
                               self.s.slow_runs, warmup=0, prepare=f"sleep {SLOW_PAUSE}",
                               title="slow share", rounds=1)
        sequential = t.present(["find", "bfs"])
        if self.s.slow_sequential_runs and sequential:
            times.update(self.hyperfine(
                [(tool, t.command(tool, mount, USR_KEYWORD)) for tool in sequential],
                self.s.slow_sequential_runs, warmup=0, prepare=f"sleep {SLOW_PAUSE}",
                title="slow, one at a time", rounds=1))
        row_waits = self.session_waits(mount, first_keyword, self.s.slow_runs, pause=SLOW_PAUSE,
                                       warm_up=False)
        return {"entries": entries, "keyword": USR_KEYWORD, "first_keyword": first_keyword,
                "time": times, "waits": row_waits, "load": self.row_load()}

    def first_match(self, name, root):
        """Tovren's waits with the first name the folder lists as keyword:
        that match is found at once, however long the rest takes."""
        keyword = first_listed_name(root)
        self.say(f"{name}, first match: keyword {keyword!r}")
        return {"name": name, "keyword": keyword,
                "waits": self.session_waits(root, keyword, self.s.wait_runs)}


def first_listed_name(root):
    """The first entry the folder lists, as the program sees the listing."""
    with os.scandir(root) as entries:
        for entry in entries:
            return entry.name
    return ""


class SlowMount:
    """slow_fs.py mounted on a fresh folder for the length of a `with`."""

    def __init__(self, source, mountpoint, log):
        self.source = source
        self.mountpoint = mountpoint
        self.log = log
        self.process = None

    @staticmethod
    def unavailable():
        """None when the slow share can be mounted here, else why not."""
        if not os.path.exists("/dev/fuse"):
            return "this machine has no /dev/fuse"
        if not (shutil.which("fusermount3") or shutil.which("fusermount")):
            return "no fusermount (Debian's fuse3 or fuse)"
        try:
            import fusepy  # noqa: F401
        except (ImportError, OSError) as error:
            return f"python3-fusepy cannot be loaded: {error}"
        if not os.path.isdir(SLOW_SOURCE):
            return f"no {SLOW_SOURCE} to serve"
        return None

    def __enter__(self):
        os.mkdir(self.mountpoint)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "slow_fs.py"), self.source, self.mountpoint],
            stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.ismount(self.mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__()
                raise OSError("slow_fs.py did not mount (see the log)")
            time.sleep(0.05)
        return self

    def __exit__(self, *_):
        if os.path.ismount(self.mountpoint):
            tool = shutil.which("fusermount3") or shutil.which("fusermount")
            subprocess.run([tool, "-u", self.mountpoint], stdout=self.log, stderr=self.log)
        if self.process:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                self.process.wait(10)
        if os.path.ismount(self.mountpoint):
            subprocess.run(["umount", "-l", self.mountpoint], stdout=self.log, stderr=self.log)
        if os.path.isdir(self.mountpoint) and not os.path.ismount(self.mountpoint):
            os.rmdir(self.mountpoint)


# -- formatting ----------------------------------------------------------------

def ms(seconds):
    if seconds is None:
        return "–"
    if seconds < 1e-3:
        return f"{seconds * 1000:.2f} ms"
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


def count(n, noun):
    """'1 run', '3 runs', 'no runs'."""
    return f"{n or 'no'} {noun}{'' if n == 1 else 's'}"


def shorten(text, width=90):
    """The start and the end of a long text: an error's reason is at its end."""
    if len(text) <= width:
        return text
    head = width // 3
    return text[:head] + "…" + text[-(width - head - 1):]


def remove_tree(root):
    # rm copes with paths longer than the system's limit; shutil does too, slowly.
    subprocess.run(["rm", "-rf", "--", root], check=True)


def machine_facts():
    facts = {"processors": len(os.sched_getaffinity(0)), "cpu": platform.processor() or "?"}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    facts["cpu"] = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    facts["kernel"] = platform.release()
    facts["memory_gib"] = round(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30)
    return facts


def tool_version(argv):
    try:
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True).stdout
        return out.splitlines()[0].strip()
    except (OSError, IndexError, TypeError):
        return "?"


def filesystem_of(path):
    best, kind = "", "?"
    with open("/proc/mounts") as f:
        for line in f:
            parts = line.split()
            mount = parts[1]
            if (path == mount or path.startswith(mount.rstrip("/") + "/")) and len(mount) > len(best):
                best, kind = mount, parts[2]
    return kind


def ratio(a, b):
    if a is None or b is None:
        return None
    return a / b if b else float("inf")


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def growth_exponent(a, b, tool="tovren"):
    return math.log(b["time"][tool] / a["time"][tool]) / math.log(b["entries"] / a["entries"])


def wait_of(row_waits, tool, key):
    w = row_waits.get(tool) or {}
    return w.get(key)


def verdict(value, limit):
    if value is None:
        return "–"
    return "met" if value <= limit else "**missed**"


def load_cell(row, busy):
    load = row.get("load")
    if load is None:
        return "–"
    return f"{load:.1f}" + (" ⚠" if load > busy else "")


def matches_cell(probes):
    counts = {tool: p["count"] for tool, p in probes.items() if tool != "before"}
    shown = counts.get("tovren")
    others = {k: v for k, v in counts.items() if k != "tovren" and v != shown}
    text = "–" if shown is None else f"{shown:,}"
    if others:
        text += " (" + ", ".join(f"{k} {'–' if v is None else f'{v:,}'}"
                                 for k, v in others.items()) + ")"
    return text


# -- the report ------------------------------------------------------------------

def write_results(path, facts, info, startup, trees, scaling, colds, slow, firsts):
    lines = []
    add = lines.append
    have_before = info["before"] is not None
    # The bench's own runs keep the load near the processor count at most;
    # above it they competed with other work.
    busy = facts["processors"]
    add("# Benchmark results")
    add("")
    add(f"Measured {info['date']} by `{info['command']}` on {facts['processors']} logical "
        f"processors ({facts['cpu']}), {facts['memory_gib']} GiB, Linux {facts['kernel']}; "
        f"{info['seconds'] / 60:.1f} minutes in all. Tovren runs {2 * facts['processors']} "
        "worker threads; so does the floor.")
    add("")
    add(f"Tovren: `{info['tovren']}` ({info['tovren_note']})."
        + (f" Before: `{info['before']}`, measured in the same rounds." if have_before else ""))
    add("")
    add(f"Generated trees lay on {info['scratch_fs']} ({info['scratch']}); /usr on "
        f"{info['usr_fs']}. Every warm time is the median of hyperfine runs after warm-up runs "
        f"(few matches {info['runs']} runs, empty keyword {info['all_runs']}, made in rounds "
        "that take the tools in turn). hyperfine times the whole process, start-up included. "
        f"The machine is shared: its 1-minute load average ran from {info['load_min']:.1f} to "
        f"{info['load_max']:.1f} while the runs were made.")
    add("")
    add("Commands: `printf 'ROOT\\nKEYWORD\\n' | tovren`, `fdfind -u -i -F KEYWORD ROOT`, "
        "`find ROOT -iname '*KEYWORD*'`, `bfs ROOT -iname '*KEYWORD*'`, "
        "`rg --files -uuu --iglob '*KEYWORD*' ROOT` and `walk_floor ROOT` (bench/walk_floor.cpp: "
        "a bare getdents64 walk on TBB tasks that shares no code with Tovren; every folder "
        "read, nothing matched or printed). Few-matches keyword: "
        f"`{FEW_KEYWORD}` (planted in the generated trees), `{USR_KEYWORD}` on /usr and the "
        "slow share.")
    add("")
    add("Tools: " + "; ".join(info["versions"]) + ".")
    add("")

    # Waits.
    add("## Both waits (warm cache, few matches)")
    add("")
    add("A user waits twice: from the folder's Enter to the keyword prompt (the depth "
        "decision) and from the keyword's Enter to the final line (the search). bench/waits.py "
        "drives Tovren through pipes, answers each prompt the moment it shows and takes the "
        f"median of {info['wait_runs']} sessions. The whole run is hyperfine's. Target: each "
        f"wait ≤ {WAIT_TARGET} × the floor's whole run.")
    add("")
    add("| tree | shape | entries | depth level | depth decision | search | whole run | floor "
        "| depth/floor | search/floor | peak memory |")
    add("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for t in trees:
        floor = t["few"].get("floor")
        d = wait_of(t["waits"], "tovren", "depth")
        s = wait_of(t["waits"], "tovren", "search")
        err = (t["waits"].get("tovren") or {}).get("error")
        level = wait_of(t["waits"], "tovren", "depth_level")
        add(f"| {t['name']} | {t['description']} | {t['entries']:,} | "
            f"{'–' if level is None else level} | "
            f"{ms(d) if not err else 'failed: ' + shorten(err, 60)} | {ms(s)} | "
            f"{ms(t['few'].get('tovren'))} | {ms(floor)} | {fmt_ratio(ratio(d, floor))} | "
            f"{fmt_ratio(ratio(s, floor))} | {t['memory'].get('tovren', 0) / MIB:.1f} MiB |")
    add("")

    # Peers.
    add("## Peers (warm cache, few matches)")
    add("")
    add("| tree | matches | Tovren | fd | find | bfs | rg | floor | Tovren/fd | Tovren/bfs "
        "| Tovren/rg | Tovren/floor | load |")
    add("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    notes = []
    for t in trees:
        f = t["few"]
        add(f"| {t['name']} | {matches_cell(t['probes'])} | "
            + " | ".join(ms(f.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
            + " | " + " | ".join(fmt_ratio(ratio(f.get("tovren"), f.get(k)))
                                 for k in ("fd", "bfs", "rg", "floor"))
            + f" | {load_cell(t, busy)} |")
        for tool, p in t["probes"].items():
            if p["note"]:
                notes.append(f"- {t['name']}, {LABELS[tool]}: {p['note']}")
    add("")
    add("Load is the highest 1-minute load average seen while the row was measured; ⚠ marks "
        f"a row where it passed the processor count ({busy}): other work competed with the "
        "runs, and their times are not to be trusted.")
    add("")
    add("Counts differ for known reasons: rg lists files only, never folders; Tovren matches "
        "folded names, so in the mixed tree it also finds the planted names written with "
        "diacritics or punctuation inside (“Quốkka”, “quo-kka”), which the others miss; "
        "below the folder it also walks links to folders that lie two levels down, as it is "
        "meant to (/usr); and in the 20,000-level chain fd and rg stop where the paths pass "
        "the system's limit, silently for fd, where find, bfs, Tovren and the floor open each "
        "folder inside its parent and reach the bottom.")
    if notes:
        add("")
        add("What the tools said on their checking run:")
        add("")
        lines.extend(notes)
    add("")

    # Empty keyword.
    add("## Empty keyword: every entry printed")
    add("")
    add("| tree | output | Tovren | fd | find | bfs | rg | Tovren/fd | Tovren/bfs |")
    add("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for t in trees:
        for key, where in (("all_null", "/dev/null"), ("all_file", "file")):
            r = t[key]
            if not r:
                continue
            add(f"| {t['name']} | {where} | "
                + " | ".join(ms(r.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg"))
                + f" | {fmt_ratio(ratio(r.get('tovren'), r.get('fd')))} | "
                f"{fmt_ratio(ratio(r.get('tovren'), r.get('bfs')))} |")
    add("")

    # Cold.
    add("## Cold cache")
    add("")
    if isinstance(colds, str):
        add(f"Skipped: {colds}.")
    else:
        add(f"`{DROP}` runs before every run (hyperfine --prepare, and before every session "
            f"of waits.py): the page cache, dentries and inodes are gone, the programs' own "
            f"files included. {count(info['cold_runs'], 'run')} a tool, "
            f"{count(info['cold_wait_runs'], 'session')} for the waits. Targets on /usr: "
            "Tovren/fd ≤ 0.7, Tovren/floor ≤ 1.15.")
        add("")
        add("| tree | entries | file system | Tovren | fd | find | bfs | rg | floor | Tovren/fd "
            "| Tovren/floor | depth decision | search | first match | load |")
        add("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for c in colds:
            if "skipped" in c:
                add(f"| {c['name']} | – | – | skipped: {c['skipped']} |" + " |" * 11)
                continue
            tm = c["time"]
            add(f"| {c['name']} | {c['entries']:,} | {c['fs']} | "
                + " | ".join(ms(tm.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
                + f" | {fmt_ratio(ratio(tm.get('tovren'), tm.get('fd')))} | "
                f"{fmt_ratio(ratio(tm.get('tovren'), tm.get('floor')))} | "
                + " | ".join(ms(wait_of(c["waits"], "tovren", k))
                             for k in ("depth", "search", "first_match"))
                + f" | {load_cell(c, busy)} |")
        add("")
        fk = [c for c in colds if c.get("first_keyword")]
        if fk:
            add("The sessions on the generated tree search for the first name its folder "
                f"lists (`{fk[0]['first_keyword']}`), so the first match is found at once and "
                "its time shows how long it waited in the pipe; on /usr they search for "
                f"`{USR_KEYWORD}`.")
            add("")

    # Slow share.
    add("## Slow share")
    add("")
    if isinstance(slow, str):
        add(f"Skipped: {slow}.")
    else:
        tm = slow["time"]
        add(f"bench/slow_fs.py serves {SLOW_SOURCE} ({slow['entries']:,} entries) read-only "
            "through FUSE: every call waits 1 ms, listings carry names only, so every entry's "
            "type costs a stat, and the kernel keeps what it learnt for 1 s, like an SMB "
            f"client. Runs start {SLOW_PAUSE} s apart, so none reuses another's answers. "
            f"{count(info['slow_runs'], 'run')} a tool; find and bfs, which ask one call at a "
            f"time, {count(info['slow_sequential_runs'], 'run')}. "
            f"Keyword `{USR_KEYWORD}`. Target: Tovren/fd ≤ 0.7.")
        add("")
        add("| Tovren | fd | find | bfs | rg | floor | Tovren/fd | Tovren/floor | load |")
        add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        add("| " + " | ".join(ms(tm.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
            + f" | {fmt_ratio(ratio(tm.get('tovren'), tm.get('fd')))} | "
            f"{fmt_ratio(ratio(tm.get('tovren'), tm.get('floor')))} | {load_cell(slow, busy)} |")
        add("")

    # First match.
    add("## Time to first match through a pipe")
    add("")
    add("From the keyword's Enter to the first match line read from the pipe, in searches "
        "whose keyword is the first name the folder lists: the match is found at once, and "
        "the rest of the search goes on. Target: ≤ "
        f"{FIRST_MATCH_TARGET * 1000:.0f} ms (at most 100 ms in the pipe, plus the time to "
        "list the folder).")
    add("")
    add("| where | keyword | first match | search | Tovren's depth decision |"
        + (" before: first match | before: search |" if have_before else ""))
    add("|---|---|---:|---:|---:|" + ("---:|---:|" if have_before else ""))
    for f in firsts:
        add(f"| {f['name']} | `{f['keyword']}` | "
            + " | ".join(ms(wait_of(f["waits"], "tovren", k))
                         for k in ("first_match", "search", "depth")) + " |"
            + ((" " + " | ".join(ms(wait_of(f["waits"], "before", k))
                                 for k in ("first_match", "search")) + " |") if have_before else ""))
    add("")

    # Scaling.
    add("## Scaling (balanced trees, few matches)")
    add("")
    tools = [k for k in TOOLS if k in scaling[0]["time"]]
    add("| entries | " + " | ".join(LABELS[k] for k in tools)
        + " | Tovren growth exponent | Tovren extra time per entry | "
        + " | ".join(f"{LABELS[k]} peak" for k in tools) + " |")
    add("|---:|" + "---:|" * (2 * len(tools) + 2))
    previous = None
    for s in scaling:
        t = s["time"]["tovren"]
        grow = extra = "–"
        if previous:
            grow = f"{growth_exponent(previous, s):.2f}"
            per_entry = (t - previous["time"]["tovren"]) / (s["entries"] - previous["entries"])
            extra = f"{per_entry * 1e9:.0f} ns"
        add(f"| {s['entries']:,} | " + " | ".join(ms(s["time"].get(k)) for k in tools)
            + f" | {grow} | {extra} | "
            + " | ".join(f"{s['memory'][k] / MIB:.1f} MiB" for k in tools) + " |")
        previous = s
    add("")
    add("The growth exponent is log(t₂/t₁) / log(n₂/n₁) from the size above: 1 is linear; "
        "fixed costs (start-up, the end of the session) pull it below 1. The extra time per "
        "entry is (t₂ − t₁) / (n₂ − n₁). Peak memory is GNU time's maximum resident size. "
        "Plot: [scaling.svg](scaling.svg).")
    add("")

    # Start-up.
    add("## Start-up")
    add("")
    add(f"Banner to the first prompt with the pool built (`printf '' | tovren`): "
        f"{ms(startup.get('tovren'))}"
        + (f" (before: {ms(startup.get('before'))})" if have_before else "")
        + ". A whole search of an empty folder: Tovren "
        f"{ms(startup.get('tovren-empty'))}"
        + (f" (before {ms(startup.get('before-empty'))})" if have_before else "")
        + f", fd {ms(startup.get('fd-empty'))}, bfs {ms(startup.get('bfs-empty'))}, floor "
        f"{ms(startup.get('floor-empty'))}.")
    add("")

    if have_before:
        write_before_after(add, trees, colds, slow, firsts, scaling, startup)

    # Targets.
    checks = target_checks(trees, colds, slow, firsts, scaling, startup)
    add("## Targets")
    add("")
    if have_before:
        old = target_checks(trees, colds, slow, firsts, scaling, startup, "before")
        add("| target | measured | verdict | before | before's verdict |")
        add("|---|---:|---|---:|---|")
        for (what, value, limit), (_, was, _) in zip(checks, old):
            add(f"| {what} | {fmt_ratio(value)} | {verdict(value, limit)} | {fmt_ratio(was)} | "
                f"{verdict(was, limit)} |")
    else:
        add("| target | measured | verdict |")
        add("|---|---:|---|")
        for what, value, limit in checks:
            add(f"| {what} | {fmt_ratio(value)} | {verdict(value, limit)} |")
    add("")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return checks


def write_before_after(add, trees, colds, slow, firsts, scaling, startup):
    add("## Before and after")
    add("")
    add("The same runs with the binary from before the changes (“before”) and the current "
        "one (“now”), taken in the same hyperfine rounds and waits.py series; ratio = now / "
        "before, below 1 is faster.")
    add("")
    add("| row | whole run: before | now | ratio | depth decision: before | now | search: "
        "before | now | ratio | first match: before | now | peak memory: before | now |")
    add("|---|" + "---:|" * 12)

    def row(name, whole_b, whole_n, w, mem_b=None, mem_n=None):
        add(f"| {name} | {ms(whole_b)} | {ms(whole_n)} | {fmt_ratio(ratio(whole_n, whole_b))} | "
            f"{ms(wait_of(w, 'before', 'depth'))} | {ms(wait_of(w, 'tovren', 'depth'))} | "
            f"{ms(wait_of(w, 'before', 'search'))} | {ms(wait_of(w, 'tovren', 'search'))} | "
            f"{fmt_ratio(ratio(wait_of(w, 'tovren', 'search'), wait_of(w, 'before', 'search')))} | "
            f"{ms(wait_of(w, 'before', 'first_match'))} | "
            f"{ms(wait_of(w, 'tovren', 'first_match'))} | "
            + (f"{mem_b / MIB:.1f} MiB | {mem_n / MIB:.1f} MiB |" if mem_b else "– | – |"))

    for t in trees:
        row(t["name"], t["few"].get("before"), t["few"].get("tovren"), t["waits"],
            t["memory"].get("before"), t["memory"].get("tovren"))
    if not isinstance(colds, str):
        for c in colds:
            if "skipped" not in c:
                row(f"{c['name']}, cold", c["time"].get("before"), c["time"].get("tovren"),
                    c["waits"])
    if not isinstance(slow, str):
        row("slow share", slow["time"].get("before"), slow["time"].get("tovren"), slow["waits"])
    for f in firsts:
        if f["name"] == "balanced, warm":
            row("balanced, keyword the first name listed", None, None, f["waits"])
    add("")
    add("The first-match column shows the keyword's Enter to the first match read from the "
        "pipe; for few matches it is mostly the whole search, since the matches are spread "
        "through the tree. The rows of the slow share and the cold tree on disk search for "
        "the first name listed, as in the section on the first match.")
    add("")
    add("Every entry printed (empty keyword):")
    add("")
    add("| tree | to /dev/null: before | now | ratio | to a file: before | now | ratio |")
    add("|---|---:|---:|---:|---:|---:|---:|")
    for t in trees:
        n, f = t["all_null"], t["all_file"]
        if not n:
            continue
        add(f"| {t['name']} | {ms(n.get('before'))} | {ms(n.get('tovren'))} | "
            f"{fmt_ratio(ratio(n.get('tovren'), n.get('before')))} | {ms(f.get('before'))} | "
            f"{ms(f.get('tovren'))} | {fmt_ratio(ratio(f.get('tovren'), f.get('before')))} |")
    add("")
    add(f"Start-up to the first prompt: {ms(startup.get('before'))} before, "
        f"{ms(startup.get('tovren'))} now. Peak memory of the scaling trees, before → now: "
        + "; ".join(f"{s['entries']:,} entries {s['memory']['before'] / MIB:.1f} → "
                    f"{s['memory']['tovren'] / MIB:.1f} MiB" for s in scaling) + ".")
    add("")


def fd_reaches_all(tree):
    """False where fd found fewer entries than find, which reaches every
    folder: then its times are not a search of the same tree."""
    fd, find = tree["probes"].get("fd"), tree["probes"].get("find")
    return not (fd and find and fd["count"] is not None and find["count"] is not None
                and fd["count"] < find["count"])


# Shapes whose weight lies in the top folder itself.
TOP_HEAVY = {"flat", "empty-dirs", "sparse-dirs"}


def target_checks(trees, colds, slow, firsts, scaling, startup, tool="tovren"):
    """(what, measured, limit) for each target, for one Tovren binary; the
    measured value is None where it was not measured or not comparable."""
    checks = []
    for t in trees:
        floor = t["few"].get("floor")
        for key, label in (("depth", "depth decision"), ("search", "search")):
            checks.append((f"{t['name']}: {label} ≤ {WAIT_TARGET} × floor",
                           ratio(wait_of(t["waits"], tool, key), floor), WAIT_TARGET))
    for t in trees:
        f = t["few"]
        if t["name"] in TOP_HEAVY:
            # The top folder is read twice by design: once for the depth
            # decision, once by the search.
            checks.append((f"few matches, {t['name']}: Tovren/floor ≤ 2.4 (top folder read twice)",
                           ratio(f.get(tool), f.get("floor")), 2.4))
            continue
        fair = fd_reaches_all(t)
        checks.append((f"few matches, {t['name']}: Tovren/fd ≤ 0.5"
                       + ("" if fair else " (fd stops early: not comparable)"),
                       ratio(f.get(tool), f.get("fd")) if fair else None, 0.5))
        checks.append((f"few matches, {t['name']}: Tovren/floor ≤ 1.2",
                       ratio(f.get(tool), f.get("floor")), 1.2))
    for t in trees:
        r = t["all_file"]
        fair = fd_reaches_all(t)
        if not r:
            continue
        checks.append((f"empty keyword to a file, {t['name']}: Tovren/fd ≤ 1.0"
                       + ("" if fair else " (fd stops early: not comparable)"),
                       ratio(r.get(tool), r.get("fd")) if fair else None, 1.0))
    if not isinstance(colds, str):
        for c in colds:
            if "skipped" in c or not c["name"].startswith("/usr"):
                continue
            checks.append((f"cold {c['name']}: Tovren/fd ≤ 0.7",
                           ratio(c["time"].get(tool), c["time"].get("fd")), 0.7))
            checks.append((f"cold {c['name']}: Tovren/floor ≤ 1.15",
                           ratio(c["time"].get(tool), c["time"].get("floor")), 1.15))
    if not isinstance(slow, str):
        checks.append(("slow share: Tovren/fd ≤ 0.7",
                       ratio(slow["time"].get(tool), slow["time"].get("fd")), 0.7))
    for f in firsts:
        checks.append((f"first match, {f['name']}: ≤ {FIRST_MATCH_TARGET:.2f} s",
                       wait_of(f["waits"], tool, "first_match"), FIRST_MATCH_TARGET))
    big = max(scaling, key=lambda s: s["entries"])
    checks.append((f"peak memory, {big['entries']:,} entries (MiB): < 64",
                   big["memory"][tool] / MIB, 64))
    checks.append(("start-up (ms): under 20", (startup.get(tool) or 0) * 1000, 20))
    if len(scaling) >= 2:
        a, b = scaling[-2], scaling[-1]
        checks.append((f"time linear: growth exponent {a['entries']:,} → {b['entries']:,} "
                       "entries ≤ 1.1", growth_exponent(a, b, tool), 1.1))
    return checks


def write_scaling_svg(path, scaling):
    """Time and peak memory against entries, log-log, one line per tool."""
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt

    # The same numbers give the same file.
    matplotlib.rcParams["svg.hashsalt"] = "tovren-bench"
    styles = {"tovren": ("Tovren", "#d62728"), "before": ("Tovren before", "#ff9896"),
              "fd": ("fd", "#1f77b4"), "find": ("GNU find", "#7f7f7f"), "bfs": ("bfs", "#9467bd"),
              "rg": ("rg --files", "#8c564b"), "floor": ("floor (walk_floor)", "#2ca02c")}
    tools = [k for k in TOOLS if all(k in s["time"] for s in scaling)]
    entries = [s["entries"] for s in scaling]
    figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.6))
    for key in tools:
        label, colour = styles[key]
        dashes = "--" if key == "before" else "-"
        left.plot(entries, [s["time"][key] * 1000 for s in scaling], dashes, marker="o",
                  color=colour, label=label)
        right.plot(entries, [s["memory"][key] / MIB for s in scaling], dashes, marker="o",
                   color=colour, label=label)
    for axis, title, unit in ((left, "Time (median, warm cache)", "milliseconds"),
                              (right, "Peak resident memory", "MiB")):
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(title)
        axis.set_xlabel("entries (log scale)")
        axis.set_ylabel(f"{unit} (log scale)")
        axis.grid(True, which="major", color="#ddd")
    right.axhline(64, color="#d62728", linestyle=":", linewidth=1)
    right.annotate("64 MiB target", (entries[0], 64), textcoords="offset points", xytext=(2, 4),
                   fontsize=8, color="#d62728")
    right.legend(loc="center left", bbox_to_anchor=(1.02, 0.5), frameon=False)
    figure.text(0.01, 0.01, "Balanced trees, keyword with few matches; medians of warm runs. "
                "Memory: peak resident size reported by GNU time.", fontsize=8, color="#555")
    figure.tight_layout(rect=(0, 0.04, 1, 1))
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


# -- main ----------------------------------------------------------------------

def render(numbers, out):
    """Writes the report again from the numbers a run saved."""
    with open(numbers) as f:
        r = json.load(f)
    os.makedirs(out, exist_ok=True)
    write_results(os.path.join(out, "RESULTS.md"), r["facts"], r["info"], r["startup"],
                  r["trees"], r["scaling"], r["cold"], r["slow"], r["first_match"])
    write_scaling_svg(os.path.join(out, "scaling.svg"), r["scaling"])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", metavar="RESULTS_JSON",
                        help="only write RESULTS.md and scaling.svg again from a run's numbers")
    parser.add_argument("--tovren")
    parser.add_argument("--before", help="an earlier Tovren binary to measure beside it")
    parser.add_argument("--tovren-note", default="the current tree's release build")
    parser.add_argument("--floor")
    parser.add_argument("--scratch", help="folder for the generated trees")
    parser.add_argument("--disk-scratch", default="/var/tmp",
                        help="folder on a disk (not tmpfs) for the cold tree")
    parser.add_argument("--out", required=True, help="folder for RESULTS.md and scaling.svg")
    parser.add_argument("--log", help="folder for the log and the raw numbers")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--usr", default="/usr")
    parser.add_argument("--command", default="bench/run.sh", help="how the run was started")
    args = parser.parse_args()
    if args.render:
        return render(args.render, args.out)

    if not (args.tovren and args.floor and args.scratch and args.log):
        parser.error("--tovren, --floor, --scratch and --log are needed for a run")
    settings = Settings(args.quick)
    tools = Tools(os.path.abspath(args.tovren), args.before and os.path.abspath(args.before),
                  os.path.abspath(args.floor))
    work = tempfile.mkdtemp(prefix="tovren-bench.", dir=args.scratch)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.log, exist_ok=True)
    log_path = os.path.join(args.log, "bench.log")
    started = time.monotonic()
    info = {
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "command": args.command, "quick": args.quick, "runs": settings.runs,
        "all_runs": settings.all_runs, "wait_runs": settings.wait_runs,
        "cold_runs": settings.cold_runs, "cold_wait_runs": settings.cold_wait_runs,
        "slow_runs": settings.slow_runs, "slow_sequential_runs": settings.slow_sequential_runs,
        "tovren": args.tovren, "tovren_note": args.tovren_note, "before": args.before,
        "scratch": args.scratch, "scratch_fs": filesystem_of(os.path.realpath(work)),
        "usr_fs": filesystem_of(os.path.realpath(args.usr)),
        "versions": [tool_version([tools.paths[k], "--version"]) for k in PEERS if tools.have(k)]
        + [tool_version(["hyperfine", "--version"])],
    }
    facts = machine_facts()
    disk_root = None
    try:
        with open(log_path, "w") as log:
            bench = Bench(settings, tools, work, log)
            bench.say(f"{facts['processors']} processors; trees in {work} ({info['scratch_fs']});"
                      f" hyperfine log in {log_path}")
            missing = [k for k in PEERS if not tools.have(k)]
            if missing:
                bench.say(f"not installed, left out: {', '.join(missing)}")
            startup = bench.startup()
            trees, scaling, firsts = [], [], []
            # Small scaling trees first; the biggest is the balanced tree itself.
            for size in settings.scaling:
                if size == settings.trees[0][2]:
                    continue
                root = os.path.join(work, f"scale-{size}")
                entries = bench.generate("balanced", root, size)
                scaling.append(bench.measure_scaling(root, entries))
                remove_tree(root)
            for name, kind, size, description in settings.trees:
                root = os.path.join(work, name)
                entries = bench.generate(kind, root, size)
                tree = bench.measure_tree(name, root, FEW_KEYWORD, entries, description)
                trees.append(tree)
                if kind == "balanced" and size in settings.scaling:
                    scaling.append(bench.measure_scaling(root, entries, reuse=tree))
                if name == "balanced":
                    firsts.append(bench.first_match(f"{name}, warm", root))
                remove_tree(root)
            usr_entries = bench.count_entries(args.usr)
            trees.append(bench.measure_tree(args.usr, args.usr, USR_KEYWORD, usr_entries,
                                            "this machine's /usr"))

            # Cold rows.
            reason = waits.can_drop_caches()
            if reason:
                colds = f"the page cache cannot be dropped here ({reason})"
                bench.say(f"cold rows skipped: {colds}")
            else:
                colds = [bench.cold(args.usr, args.usr, USR_KEYWORD, usr_entries)]
                colds[0]["fs"] = info["usr_fs"]
                disk_fs = filesystem_of(os.path.realpath(args.disk_scratch))
                if disk_fs in ("tmpfs", "ramfs", "?") or not os.access(args.disk_scratch, os.W_OK):
                    colds.append({"name": "balanced on disk",
                                  "skipped": f"{args.disk_scratch} is {disk_fs}, not a disk"})
                else:
                    disk_root = tempfile.mkdtemp(prefix="tovren-bench-cold.", dir=args.disk_scratch)
                    root = os.path.join(disk_root, "balanced")
                    entries = bench.generate("balanced", root, settings.disk_tree)
                    os.sync()
                    row = bench.cold("balanced on disk", root, FEW_KEYWORD, entries,
                                     first_keyword=first_listed_name(root))
                    row["fs"] = disk_fs
                    colds.append(row)
                    firsts.append({"name": "balanced on disk, cold",
                                   "keyword": row["first_keyword"], "waits": row["waits"]})
                    remove_tree(disk_root)
                    disk_root = None

            # The slow share.
            reason = SlowMount.unavailable()
            if reason:
                slow = f"FUSE cannot be used here: {reason}"
                bench.say(f"slow share skipped: {slow}")
            else:
                try:
                    with SlowMount(SLOW_SOURCE, os.path.join(work, "slow"), log) as mount:
                        slow = bench.slow_share(mount.mountpoint)
                    firsts.append({"name": "slow share", "keyword": slow["first_keyword"],
                                   "waits": slow["waits"]})
                except OSError as error:
                    slow = f"FUSE cannot be used here: {error}"
                    bench.say(f"slow share skipped: {slow}")

            scaling.sort(key=lambda s: s["entries"])
            info["load_min"], info["load_max"] = min(bench.loads), max(bench.loads)
            info["seconds"] = time.monotonic() - started
            results = os.path.join(args.out, "RESULTS.md")
            checks = write_results(results, facts, info, startup, trees, scaling, colds, slow,
                                   firsts)
            write_scaling_svg(os.path.join(args.out, "scaling.svg"), scaling)
            with open(os.path.join(args.log, "results.json"), "w") as f:
                json.dump({"info": info, "facts": facts, "startup": startup, "trees": trees,
                           "scaling": scaling, "cold": colds, "slow": slow, "first_match": firsts},
                          f, indent=1)
            bench.say("")
            with open(results) as f:
                bench.say(f.read())
            missed = [c for c in checks if c[1] is not None and c[1] > c[2]]
            bench.say(f"{len(checks) - len(missed)} of {len(checks)} targets met; "
                      f"{time.monotonic() - started:.0f} s in all. Written: {results}")
    finally:
        remove_tree(work)
        if disk_root:
            remove_tree(disk_root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
