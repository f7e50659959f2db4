#!/usr/bin/python3
"""Times Tovren against fd, GNU find, bfs, ripgrep and a bare parallel walk,
and saves the numbers in results.json.

Run through bench/run.sh, which builds the programs, installs the tools and
then writes the report from the numbers (report.py). Trees of every shape are
generated in a scratch folder, measured warm with hyperfine (the median of
several runs) and removed again; /usr stands for a real tree. Both of a
user's waits are timed by waits.py. Cold-cache rows drop the page cache
before every run; the slow share is a FUSE view of /usr/share/doc that
answers every call after a delay (slow_fs.c). The log goes to the log folder.
"""

import argparse
import datetime
import json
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
import waits

FEW_KEYWORD = "quokka"  # planted by gen_tree.py in about 300 names per tree
USR_KEYWORD = "thread"  # a few hundred names under a Debian /usr
SLOW_SOURCE = "/usr/share/doc"
MIB = 1024 * 1024
DROP = "sync; echo 3 > /proc/sys/vm/drop_caches"
# The slow share answers every call after this delay, on this many threads
# at most, and the kernel keeps its answers this long; every run there starts
# after they have run out, so none reuses another's answers.
SLOW_SHARE = {"delay_ms": 1, "cache_s": 1, "threads": 64}
SLOW_PAUSE = 1.2
# Longer than the margin (2 s on a local disk) by which a session's listing
# cache holds a folder's stamps too fresh to stand for its listing.
SETTLE_S = 3.0

TOOLS = ["tovren", "before", "fd", "find", "bfs", "rg", "floor"]
PEERS = ["fd", "find", "bfs", "rg"]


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
            ("flat-1m", "flat", 1_000_000 // scale,
             f"{1_000_000 // scale:,} files directly in the folder"),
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

    def session_waits(self, root, keyword, runs, cold=False, pause=0.0, warm_up=True,
                      second=True):
        """waits.py's medians for each Tovren binary, taken in turn; a failed
        one gets {"error": why}. With `second` each session searches twice,
        the second time with what the first kept (not after a cold drop)."""
        binaries = {tool: self.tools.paths[tool] for tool in self.tools.present(["tovren", "before"])}
        results = waits.measure_each(binaries, root, keyword, runs, cold=cold, pause=pause,
                                     warm_up=warm_up, second=second)
        for tool, result in results.items():
            if "error" in result:
                self.say(f"  {tool} session failed: {result['error']}")
                continue
            first = result["first_match"]
            again = (f"  second: depth {ms(result['second_depth'])}  search "
                     f"{ms(result['second_search'])}" if "second_search" in result else "")
            self.say(f"  {tool + ' waits':<16} depth {ms(result['depth'])}  search "
                     f"{ms(result['search'])}  first match {ms(first)}  whole "
                     f"{ms(result['whole'])}{again}")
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
        made = time.monotonic()
        entries = self.count_entries(root)
        self.say(f"generated {kind} ({entries:,} entries, {summary['directories']:,} folders)"
                 f" in {made - started:.1f} s")
        # A folder changed less than the file system's margin ago is read
        # afresh by every search: the trees are measured as a user's are,
        # older than that.
        time.sleep(max(0.0, SETTLE_S - (time.monotonic() - made)))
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
    """slow_fs mounted on a fresh folder for the length of a `with`."""

    def __init__(self, program, source, mountpoint, log):
        self.program = program
        self.source = source
        self.mountpoint = mountpoint
        self.log = log
        self.process = None

    @staticmethod
    def unavailable(program):
        """None when the slow share can be mounted here, else why not."""
        if not os.path.exists("/dev/fuse"):
            return "this machine has no /dev/fuse"
        if not fusermount():
            return "no fusermount (Debian's fuse3 or fuse)"
        if not program or not os.access(program, os.X_OK):
            return "slow_fs is not built (bench/run.sh builds it from bench/slow_fs.c)"
        if not os.path.isdir(SLOW_SOURCE):
            return f"no {SLOW_SOURCE} to serve"
        return None

    def __enter__(self):
        os.mkdir(self.mountpoint)
        options = ",".join(f"{key}={SLOW_SHARE[key]}" for key in ("delay_ms", "cache_s"))
        self.process = subprocess.Popen(
            [self.program, self.source, self.mountpoint, "-f", "-o", options,
             "-o", f"max_threads={SLOW_SHARE['threads']}"],
            stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.ismount(self.mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__()
                raise OSError("slow_fs did not mount (see the log)")
            time.sleep(0.05)
        return self

    def __exit__(self, *_):
        if os.path.ismount(self.mountpoint):
            subprocess.run([fusermount(), "-u", self.mountpoint], stdout=self.log,
                           stderr=self.log)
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


def fusermount():
    return shutil.which("fusermount3") or shutil.which("fusermount")


# -- formatting ----------------------------------------------------------------

def ms(seconds):
    if seconds is None:
        return "–"
    if seconds < 1e-3:
        return f"{seconds * 1000:.2f} ms"
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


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


# -- main ----------------------------------------------------------------------

def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tovren", required=True)
    parser.add_argument("--before", help="an earlier Tovren binary to measure beside it")
    parser.add_argument("--tovren-note", default="the current tree's release build")
    parser.add_argument("--floor", required=True)
    parser.add_argument("--slow-fs", help="the slow share's server, built from slow_fs.c")
    parser.add_argument("--scratch", required=True, help="folder for the generated trees")
    parser.add_argument("--disk-scratch", default="/var/tmp",
                        help="folder on a disk (not tmpfs) for the cold tree")
    parser.add_argument("--results", required=True, help="where the numbers go (results.json)")
    parser.add_argument("--log", required=True, help="folder for the log")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--usr", default="/usr")
    parser.add_argument("--command", default="bench/run.sh", help="how the run was started")
    return parser.parse_args()


def run_info(args, settings, tools, work):
    """What the results say of how they were taken."""
    return {
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "command": args.command, "quick": args.quick, "runs": settings.runs,
        "all_runs": settings.all_runs, "wait_runs": settings.wait_runs,
        "cold_runs": settings.cold_runs, "cold_wait_runs": settings.cold_wait_runs,
        "slow_runs": settings.slow_runs, "slow_sequential_runs": settings.slow_sequential_runs,
        "tovren": args.tovren, "tovren_note": args.tovren_note, "before": args.before,
        "scratch": args.scratch, "scratch_fs": filesystem_of(os.path.realpath(work)),
        "usr_fs": filesystem_of(os.path.realpath(args.usr)),
        "slow_share": SLOW_SHARE, "slow_pause": SLOW_PAUSE,
        "cache_mib": os.environ.get("TOVREN_CACHE_MIB"),
        "versions": [tool_version([tools.paths[k], "--version"]) for k in PEERS if tools.have(k)]
        + [tool_version(["hyperfine", "--version"])],
    }


def measure_generated(bench, settings, work):
    """The generated trees and the scaling series; returns (trees, scaling,
    first-match rows)."""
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
    scaling.sort(key=lambda s: s["entries"])
    return trees, scaling, firsts


def measure_cold(bench, settings, args, info, usr_entries, firsts):
    """The cold rows, or why there are none; a first-match row is added to
    `firsts`."""
    reason = waits.can_drop_caches()
    if reason:
        colds = f"the page cache cannot be dropped here ({reason})"
        bench.say(f"cold rows skipped: {colds}")
        return colds
    colds = [bench.cold(args.usr, args.usr, USR_KEYWORD, usr_entries)]
    colds[0]["fs"] = info["usr_fs"]
    disk_fs = filesystem_of(os.path.realpath(args.disk_scratch))
    if disk_fs in ("tmpfs", "ramfs", "?") or not os.access(args.disk_scratch, os.W_OK):
        colds.append({"name": "balanced on disk",
                      "skipped": f"{args.disk_scratch} is {disk_fs}, not a disk"})
        return colds
    disk_root = tempfile.mkdtemp(prefix="tovren-bench-cold.", dir=args.disk_scratch)
    try:
        root = os.path.join(disk_root, "balanced")
        entries = bench.generate("balanced", root, settings.disk_tree)
        os.sync()
        row = bench.cold("balanced on disk", root, FEW_KEYWORD, entries,
                         first_keyword=first_listed_name(root))
        row["fs"] = disk_fs
        colds.append(row)
        firsts.append({"name": "balanced on disk, cold", "keyword": row["first_keyword"],
                       "waits": row["waits"]})
    finally:
        remove_tree(disk_root)
    return colds


def measure_slow(bench, args, work, log, firsts):
    """The slow share's row, or why there is none; a first-match row is added
    to `firsts`."""
    reason = SlowMount.unavailable(args.slow_fs)
    if reason:
        slow = f"FUSE cannot be used here: {reason}"
        bench.say(f"slow share skipped: {slow}")
        return slow
    try:
        mountpoint = os.path.join(work, "slow")
        with SlowMount(args.slow_fs, SLOW_SOURCE, mountpoint, log) as mount:
            slow = bench.slow_share(mount.mountpoint)
        firsts.append({"name": "slow share", "keyword": slow["first_keyword"],
                       "waits": slow["waits"]})
        return slow
    except OSError as error:
        slow = f"FUSE cannot be used here: {error}"
        bench.say(f"slow share skipped: {slow}")
        return slow


def main():
    args = parse_arguments()
    settings = Settings(args.quick)
    tools = Tools(os.path.abspath(args.tovren), args.before and os.path.abspath(args.before),
                  os.path.abspath(args.floor))
    work = tempfile.mkdtemp(prefix="tovren-bench.", dir=args.scratch)
    os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
    os.makedirs(args.log, exist_ok=True)
    log_path = os.path.join(args.log, "bench.log")
    started = time.monotonic()
    info = run_info(args, settings, tools, work)
    facts = machine_facts()
    try:
        with open(log_path, "w") as log:
            bench = Bench(settings, tools, work, log)
            bench.say(f"{facts['processors']} processors; trees in {work} ({info['scratch_fs']});"
                      f" hyperfine log in {log_path}")
            missing = [k for k in PEERS if not tools.have(k)]
            if missing:
                bench.say(f"not installed, left out: {', '.join(missing)}")
            startup = bench.startup()
            trees, scaling, firsts = measure_generated(bench, settings, work)
            usr_entries = bench.count_entries(args.usr)
            trees.append(bench.measure_tree(args.usr, args.usr, USR_KEYWORD, usr_entries,
                                            "this machine's /usr"))
            colds = measure_cold(bench, settings, args, info, usr_entries, firsts)
            slow = measure_slow(bench, args, work, log, firsts)
            info["load_min"], info["load_max"] = min(bench.loads), max(bench.loads)
            info["seconds"] = time.monotonic() - started
            with open(args.results, "w") as f:
                json.dump({"info": info, "facts": facts, "startup": startup, "trees": trees,
                           "scaling": scaling, "cold": colds, "slow": slow, "first_match": firsts},
                          f, indent=1)
            bench.say(f"{time.monotonic() - started:.0f} s in all. Written: {args.results}")
    finally:
        remove_tree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
