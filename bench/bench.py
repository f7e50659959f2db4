#!/usr/bin/env python3
"""Times Tovren against fd, GNU find and a bare parallel directory walk.

Run through bench/run.sh, which builds the programs and installs the tools.
Trees are generated in a scratch folder, measured warm with hyperfine (the
median of several runs) and removed again; /usr stands for a real tree. The
table goes to RESULTS.md, the scaling plot to scaling.svg.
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
import svg_plot  # noqa: E402

FEW_KEYWORD = "quokka"  # planted by gen_tree.py in about 300 names per tree
USR_KEYWORD = "thread"  # a few hundred names under a Debian /usr
MIB = 1024 * 1024


class Settings:
    def __init__(self, quick):
        self.quick = quick
        self.warmup = 1 if quick else 3
        self.runs = 4 if quick else 10
        self.all_runs = 2 if quick else 6  # the empty keyword prints everything
        self.rounds = 2 if quick else 5
        self.memory_runs = 1 if quick else 3
        # Sizes shrink tenfold in a quick run.
        scale = 10 if quick else 1
        self.trees = [
            ("balanced", "balanced", 1_000_000 // scale),
            ("skewed", "skewed", 500_000 // scale),
            ("wide", "wide", 200_000 // scale),
            ("deep", "deep", 2_000 // (4 if quick else 1)),
        ]
        self.scaling = [10_000, 100_000] if quick else [10_000, 100_000, 1_000_000]


class Tools:
    def __init__(self, tovren, floor):
        self.tovren = tovren
        self.floor = floor
        self.fd = shutil.which("fdfind") or shutil.which("fd")
        self.find = shutil.which("find")

    # Shell commands, as a user would type them.
    def tovren_cmd(self, root, keyword, out="/dev/null"):
        return (f"printf '%s\\n%s\\n' {shlex.quote(root)} {shlex.quote(keyword)} | "
                f"{shlex.quote(self.tovren)} >{shlex.quote(out)}")

    def fd_cmd(self, root, keyword, out="/dev/null"):
        return (f"{shlex.quote(self.fd)} -u -i -F {shlex.quote(keyword)} {shlex.quote(root)} "
                f">{shlex.quote(out)}")

    def find_cmd(self, root, keyword, out="/dev/null"):
        return (f"{shlex.quote(self.find)} {shlex.quote(root)} -iname "
                f"{shlex.quote('*' + keyword + '*')} >{shlex.quote(out)}")

    def floor_cmd(self, root):
        return f"{shlex.quote(self.floor)} {shlex.quote(root)} >/dev/null"

    # Argument lists for the memory and match-count runs.
    def argv(self, tool, root, keyword):
        if tool == "tovren":
            return [self.tovren], f"{root}\n{keyword}\n".encode()
        if tool == "fd":
            return [self.fd, "-u", "-i", "-F", keyword, root], None
        if tool == "find":
            return [self.find, root, "-iname", f"*{keyword}*"], None
        return [self.floor, root], None


class Bench:
    def __init__(self, settings, tools, work, log):
        self.s = settings
        self.tools = tools
        self.work = work
        self.log = log
        self.counter = 0
        self.loads = []

    def say(self, text):
        print(text, flush=True)
        self.log.write(text + "\n")
        self.log.flush()

    def hyperfine(self, commands, runs, warmup=None, title=""):
        """Medians in seconds of the named shell commands, in order. The runs
        are made in rounds that take the commands in turn, so that a change
        in the machine's load falls on all of them alike."""
        rounds = max(1, min(self.s.rounds, runs // 2))
        times = {name: [] for name, _ in commands}
        for round_index in range(rounds):
            self.loads.append(os.getloadavg()[0])
            self.counter += 1
            export = os.path.join(self.work, f"hyperfine-{self.counter}.json")
            first = self.s.warmup if warmup is None else warmup
            count = runs // rounds + (1 if round_index < runs % rounds else 0)
            argv = ["hyperfine", "--style", "basic", "--export-json", export,
                    "-w", str(first if round_index == 0 else 1), "-r", str(count)]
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
        self.say(f"  {title:<14} " + "  ".join(f"{n} {ms(v)}" for n, v in medians.items()))
        return medians

    def peak_memory(self, tool, root, keyword):
        """Largest resident size in bytes over the memory runs, output dropped.
        GNU time starts the program from a small process of its own: a child
        of this one would report at least this interpreter's size."""
        argv, data = self.tools.argv(tool, root, keyword)
        report = os.path.join(self.work, "maxrss")
        peak = 0
        for _ in range(self.s.memory_runs):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, input=data,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            with open(report) as f:
                peak = max(peak, int(f.read().split()[-1]) * 1024)
        os.unlink(report)
        return peak

    def matches(self, tool, root, keyword):
        """How many entries the tool prints (Tovren: the total it reports)."""
        argv, data = self.tools.argv(tool, root, keyword)
        out = subprocess.run(argv, input=data, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        if tool == "tovren":
            found = re.search(rb"Total file: (\d+)", out)
            return int(found.group(1)) if found else -1
        count = out.count(b"\n")
        # find names the root itself when every name matches; the others never do.
        return count - 1 if tool == "find" and keyword == "" else count

    def measure_tree(self, name, root, keyword, entries):
        t = self.tools
        self.say(f"{name}: {entries:,} entries")
        few = self.hyperfine([
            ("tovren", t.tovren_cmd(root, keyword)),
            ("fd", t.fd_cmd(root, keyword)),
            ("find", t.find_cmd(root, keyword)),
            ("floor", t.floor_cmd(root)),
        ], self.s.runs, title="few matches")
        all_null = self.hyperfine([
            ("tovren", t.tovren_cmd(root, "")),
            ("fd", t.fd_cmd(root, "")),
            ("find", t.find_cmd(root, "")),
        ], self.s.all_runs, warmup=1, title="all, null")
        out = os.path.join(self.work, "out.txt")
        all_file = self.hyperfine([
            ("tovren", t.tovren_cmd(root, "", out)),
            ("fd", t.fd_cmd(root, "", out)),
            ("find", t.find_cmd(root, "", out)),
        ], self.s.all_runs, warmup=1, title="all, file")
        if os.path.exists(out):
            os.unlink(out)
        found = {tool: self.matches(tool, root, keyword) for tool in ("tovren", "fd", "find")}
        memory = {tool: self.peak_memory(tool, root, keyword) for tool in ("tovren", "fd")}
        self.say(f"  matches {found}  peak memory "
                 + "  ".join(f"{k} {v / MIB:.1f} MiB" for k, v in memory.items()))
        return {"name": name, "entries": entries, "keyword": keyword, "few": few,
                "all_null": all_null, "all_file": all_file, "matches": found, "memory": memory}

    def measure_scaling(self, root, entries, reuse=None):
        t = self.tools
        if reuse:
            times = {k: reuse["few"][k] for k in ("tovren", "fd", "find", "floor")}
        else:
            times = self.hyperfine([
                ("tovren", t.tovren_cmd(root, FEW_KEYWORD)),
                ("fd", t.fd_cmd(root, FEW_KEYWORD)),
                ("find", t.find_cmd(root, FEW_KEYWORD)),
                ("floor", t.floor_cmd(root)),
            ], self.s.runs, title=f"{entries:,}")
        memory = {tool: self.peak_memory(tool, root, FEW_KEYWORD)
                  for tool in ("tovren", "fd", "find", "floor")}
        self.say(f"  {'':<14} peak " + "  ".join(f"{k} {v / MIB:.1f} MiB" for k, v in memory.items()))
        return {"entries": entries, "time": times, "memory": memory}

    def generate(self, kind, root, size):
        started = time.monotonic()
        argv = [sys.executable, os.path.join(HERE, "gen_tree.py"), kind, root]
        argv += ["--entries", str(size)]
        summary = json.loads(subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout)
        entries = int(subprocess.run([self.tools.floor, root], stdout=subprocess.PIPE,
                                     check=True).stdout)
        self.say(f"generated {kind} ({entries:,} entries, {summary['directories']:,} folders)"
                 f" in {time.monotonic() - started:.1f} s")
        return entries

    def startup(self):
        """Start-up to the first prompt, and a search of an empty folder."""
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        t = self.tools
        result = self.hyperfine([
            ("tovren", f"printf '' | {shlex.quote(t.tovren)} >/dev/null"),
            ("tovren-empty", t.tovren_cmd(empty, FEW_KEYWORD)),
            ("fd-empty", t.fd_cmd(empty, FEW_KEYWORD)),
            ("floor-empty", t.floor_cmd(empty)),
        ], 10 if self.s.quick else 30, warmup=3, title="start-up")
        os.rmdir(empty)
        return result


def ms(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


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
    except (OSError, IndexError):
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
    return a / b if b else float("inf")


def growth_exponent(a, b):
    return math.log(b["time"]["tovren"] / a["time"]["tovren"]) / math.log(b["entries"] / a["entries"])


def verdict(ok):
    return "met" if ok else "**missed**"


def write_results(path, facts, info, startup, trees, scaling):
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add(f"Measured {info['date']} by `bench/run.sh{' --quick' if info['quick'] else ''}`"
        f" on {facts['processors']} logical processors ({facts['cpu']}), "
        f"{facts['memory_gib']} GiB, Linux {facts['kernel']}. "
        f"Tovren runs {2 * facts['processors']} worker threads; so does the floor.")
    add("")
    add(f"Generated trees lay on {info['scratch_fs']} ({info['scratch']}); /usr on "
        f"{info['usr_fs']}. Every time is the median of hyperfine runs after warm-up runs "
        f"(few matches {info['runs']} runs, empty keyword {info['all_runs']}, made in rounds "
        "that take the tools in turn), caches warm. "
        f"The machine is shared: its 1-minute load average ran from {info['load_min']:.1f} to "
        f"{info['load_max']:.1f} while the runs were made.")
    add("")
    add("Commands: `printf 'ROOT\\nKEYWORD\\n' | tovren`, `fdfind -u -i -F KEYWORD ROOT`, "
        "`find ROOT -iname '*KEYWORD*'`, and `walk_floor ROOT` (bench/walk_floor.cpp: "
        "every directory read in parallel with Tovren's reader, nothing matched or printed). "
        f"Few-matches keyword: `{FEW_KEYWORD}` (planted in the generated trees), "
        f"`{USR_KEYWORD}` on /usr.")
    add("")
    add(f"Tools: {info['fd_version']}; {info['find_version']}; {info['hyperfine_version']}.")
    add("")
    add("## Few matches")
    add("")
    add("| tree | entries | matches | Tovren | fd | find | floor | Tovren/fd | Tovren/find "
        "| Tovren/floor | Tovren peak memory |")
    add("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for t in trees:
        f = t["few"]
        m = t["matches"]
        shown = str(m["tovren"]) if len(set(m.values())) == 1 else \
            f"{m['tovren']} (fd {m['fd']}, find {m['find']})"
        add(f"| {t['name']} | {t['entries']:,} | {shown} | {ms(f['tovren'])} | {ms(f['fd'])} | "
            f"{ms(f['find'])} | {ms(f['floor'])} | {ratio(f['tovren'], f['fd']):.2f} | "
            f"{ratio(f['tovren'], f['find']):.2f} | {ratio(f['tovren'], f['floor']):.2f} | "
            f"{t['memory']['tovren'] / MIB:.1f} MiB |")
    add("")
    add("Where the counts differ, Tovren has examined more entries: below the searched folder "
        "it also walks links to folders that lie two levels down, as it is meant to.")
    add("")
    add("## Empty keyword: every entry printed")
    add("")
    add("| tree | output | Tovren | fd | find | Tovren/fd | Tovren/find |")
    add("|---|---|---:|---:|---:|---:|---:|")
    for t in trees:
        for key, where in (("all_null", "/dev/null"), ("all_file", "file")):
            r = t[key]
            add(f"| {t['name']} | {where} | {ms(r['tovren'])} | {ms(r['fd'])} | {ms(r['find'])} | "
                f"{ratio(r['tovren'], r['fd']):.2f} | {ratio(r['tovren'], r['find']):.2f} |")
    add("")
    add("## Start-up")
    add("")
    add(f"Banner to the first prompt with the pool built (`printf '' | tovren`): "
        f"{ms(startup['tovren'])}. A whole search of an empty folder: Tovren "
        f"{ms(startup['tovren-empty'])}, fd {ms(startup['fd-empty'])}, floor "
        f"{ms(startup['floor-empty'])}.")
    session_end = startup["tovren-empty"] - startup["tovren"]
    if session_end > 10e-3:
        add("")
        add(f"So a session costs {ms(session_end)} beyond start-up even when there is nothing "
            "to search. Most of it is the end of the session: once its input has run out, the "
            "keyboard listener looks for a new line only at intervals, and the session waits "
            "for its next look before it can end. Every search above carries that cost, which "
            "weighs most on the small and quick ones.")
    add("")
    add("## Scaling (balanced trees, few matches)")
    add("")
    add("| entries | Tovren | fd | find | floor | Tovren growth exponent | Tovren extra time per "
        "entry | Tovren peak | fd peak | find peak | floor peak |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    previous = None
    for s in scaling:
        t = s["time"]["tovren"]
        grow = extra = "–"
        if previous:
            grow = f"{growth_exponent(previous, s):.2f}"
            extra = f"{(t - previous['time']['tovren']) / (s['entries'] - previous['entries']) * 1e9:.0f} ns"
        mem = s["memory"]
        add(f"| {s['entries']:,} | {ms(t)} | {ms(s['time']['fd'])} | "
            f"{ms(s['time']['find'])} | {ms(s['time']['floor'])} | {grow} | {extra} | "
            f"{mem['tovren'] / MIB:.1f} MiB | {mem['fd'] / MIB:.1f} MiB | "
            f"{mem['find'] / MIB:.1f} MiB | {mem['floor'] / MIB:.1f} MiB |")
        previous = s
    add("")
    add("The growth exponent is log(t₂/t₁) / log(n₂/n₁) from the size above: 1 is linear; "
        "fixed costs (start-up, the end of the session) pull it below 1. The extra time per "
        "entry is (t₂ − t₁) / (n₂ − n₁). Plot: [scaling.svg](scaling.svg).")
    add("")
    add("## Targets")
    add("")
    checks = []
    for t in trees:
        f = t["few"]
        checks.append((f"few matches, {t['name']}: Tovren/fd ≤ 0.7",
                       ratio(f["tovren"], f["fd"]), 0.7))
        checks.append((f"few matches, {t['name']}: Tovren/floor ≤ 1.3",
                       ratio(f["tovren"], f["floor"]), 1.3))
    for t in trees:
        r = t["all_file"]
        checks.append((f"empty keyword to a file, {t['name']}: Tovren/fd ≤ 1.0",
                       ratio(r["tovren"], r["fd"]), 1.0))
    big = max(scaling, key=lambda s: s["entries"])
    checks.append((f"peak memory, {big['entries']:,} entries, few matches: < 64 MiB",
                   big["memory"]["tovren"] / MIB, 64))
    checks.append(("start-up under 20 ms", startup["tovren"] * 1000, 20))
    if len(scaling) >= 2:
        a, b = scaling[-2], scaling[-1]
        checks.append((f"time linear: growth exponent {a['entries']:,} → {b['entries']:,} "
                       "entries ≤ 1.1", growth_exponent(a, b), 1.1))
    add("| target | measured | verdict |")
    add("|---|---:|---|")
    for what, value, limit in checks:
        add(f"| {what} | {value:.2f} | {verdict(value <= limit)} |")
    add("")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tovren", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--scratch", required=True, help="folder for the generated trees")
    parser.add_argument("--out", required=True, help="folder for RESULTS.md and scaling.svg")
    parser.add_argument("--log", required=True, help="folder for the log and the raw numbers")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--usr", default="/usr")
    args = parser.parse_args()

    settings = Settings(args.quick)
    tools = Tools(os.path.abspath(args.tovren), os.path.abspath(args.floor))
    work = tempfile.mkdtemp(prefix="tovren-bench.", dir=args.scratch)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.log, exist_ok=True)
    log_path = os.path.join(args.log, "bench.log")
    started = time.monotonic()
    info = {
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "quick": args.quick, "runs": settings.runs, "all_runs": settings.all_runs,
        "scratch": args.scratch, "scratch_fs": filesystem_of(os.path.realpath(work)),
        "usr_fs": filesystem_of(os.path.realpath(args.usr)),
        "fd_version": tool_version([tools.fd, "--version"]),
        "find_version": tool_version([tools.find, "--version"]),
        "hyperfine_version": tool_version(["hyperfine", "--version"]),
    }
    facts = machine_facts()
    try:
        with open(log_path, "w") as log:
            bench = Bench(settings, tools, work, log)
            bench.say(f"{facts['processors']} processors; trees in {work} ({info['scratch_fs']});"
                      f" hyperfine log in {log_path}")
            startup = bench.startup()
            trees, scaling = [], []
            # Small scaling trees first; the biggest is the balanced tree itself.
            for size in settings.scaling:
                root = os.path.join(work, f"scale-{size}")
                if size == settings.trees[0][2]:
                    continue
                entries = bench.generate("balanced", root, size)
                scaling.append(bench.measure_scaling(root, entries))
                remove_tree(root)
            for name, kind, size in settings.trees:
                root = os.path.join(work, name)
                entries = bench.generate(kind, root, size)
                tree = bench.measure_tree(name, root, FEW_KEYWORD, entries)
                trees.append(tree)
                if kind == "balanced" and size in settings.scaling:
                    scaling.append(bench.measure_scaling(root, entries, reuse=tree))
                remove_tree(root)
            usr_entries = int(subprocess.run([tools.floor, args.usr], stdout=subprocess.PIPE,
                                             check=True).stdout)
            trees.append(bench.measure_tree(args.usr, args.usr, USR_KEYWORD, usr_entries))
            scaling.sort(key=lambda s: s["entries"])
            info["load_min"], info["load_max"] = min(bench.loads), max(bench.loads)
            results = os.path.join(args.out, "RESULTS.md")
            checks = write_results(results, facts, info, startup, trees, scaling)
            svg_plot.write_scaling_svg(os.path.join(args.out, "scaling.svg"), scaling)
            with open(os.path.join(args.log, "results.json"), "w") as f:
                json.dump({"startup": startup, "trees": trees, "scaling": scaling}, f)
            bench.say("")
            with open(results) as f:
                bench.say(f.read())
            missed = [c for c in checks if c[1] > c[2]]
            bench.say(f"{len(checks) - len(missed)} of {len(checks)} targets met; "
                      f"{time.monotonic() - started:.0f} s in all. Written: {results}")
    finally:
        remove_tree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
