#!/usr/bin/python3
"""Writes the benchmark report from the numbers a run saved.

    report.py RESULTS_JSON [--out FOLDER]

measure.py writes results.json; this writes RESULTS.md and the scaling plot
scaling.svg beside it (or into FOLDER), and prints how many targets were met.
The same numbers give the same files.
"""

import argparse
import collections
import itertools
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from measure import DROP, FEW_KEYWORD, MIB, SLOW_SOURCE, TOOLS, USR_KEYWORD, ms, shorten

LABELS = {"tovren": "Tovren", "before": "before", "fd": "fd", "find": "find", "bfs": "bfs",
          "rg": "rg", "floor": "floor"}
# Shapes whose weight lies in the top folder itself, which the depth decision
# and the search both read.
TOP_HEAVY = {"flat", "flat-1m", "empty-dirs", "sparse-dirs"}
# Folders of files alone, read by the depth decision for the search.
FLAT = {"flat", "flat-1m"}


# -- targets ---------------------------------------------------------------------

def ratio(a, b):
    if a is None or b is None:
        return None
    return a / b if b else float("inf")


def wait_of(row_waits, tool, key):
    w = row_waits.get(tool) or {}
    return w.get(key)


def second_ratio(row_waits, tool):
    """The second search of a session against its first."""
    return ratio(wait_of(row_waits, tool, "second_search"), wait_of(row_waits, tool, "search"))


def growth_exponent(a, b, tool="tovren"):
    return math.log(b["time"][tool] / a["time"][tool]) / math.log(b["entries"] / a["entries"])


def fd_reaches_all(tree):
    """False where fd found fewer entries than find, which reaches every
    folder: then its times are not a search of the same tree."""
    fd, find = tree["probes"].get("fd"), tree["probes"].get("find")
    return not (fd and find and fd["count"] is not None and find["count"] is not None
                and fd["count"] < find["count"])


def tree_rows(r):
    return [(t["name"], t) for t in r["trees"]]


def cold_rows(r):
    if isinstance(r["cold"], str):
        return []
    return [(c["name"], c) for c in r["cold"] if "skipped" not in c
            and c["name"].startswith("/usr")]


def slow_rows(r):
    return [] if isinstance(r["slow"], str) else [("slow share", r["slow"])]


def biggest_scaling_row(r):
    big = max(r["scaling"], key=lambda s: s["entries"])
    return [(f"{big['entries']:,}", big)]


def growth_rows(r):
    s = r["scaling"]
    return [(f"{s[-2]['entries']:,} → {s[-1]['entries']:,}", (s[-2], s[-1]))] if len(s) >= 2 else []


# Where a target's rows come from: name -> results -> [(row label, row)].
ROWS = {
    "waits": tree_rows,
    "few matches": tree_rows,
    "empty keyword": tree_rows,
    "cold": cold_rows,
    "slow": slow_rows,
    "first matches": lambda r: [(f["name"], f) for f in r["first_match"]],
    "scaling": biggest_scaling_row,
    "start-up": lambda r: [("", r["startup"])],
    "growth": growth_rows,
}

# measured(row, tool): the value held against the limit, None where it was
# not measured; applies(row): whether the row has this target at all; fd: the
# value compares with fd, so a row where fd stops early is not comparable.
Target = collections.namedtuple("Target", "key rows label limit measured applies fd",
                                defaults=(None, False))

# Every target the report holds the program to, in the order of its table.
# Consecutive targets over the same rows are checked row by row.
TARGETS = [
    Target("depth", "waits", "{row}: depth decision ≤ {limit} × floor", 1.2,
           lambda t, tool: ratio(wait_of(t["waits"], tool, "depth"), t["few"].get("floor"))),
    Target("search", "waits", "{row}: search ≤ {limit} × floor", 1.2,
           lambda t, tool: ratio(wait_of(t["waits"], tool, "search"), t["few"].get("floor"))),
    # The depth decision's listing of a photo folder serves the search.
    Target("read once", "waits", "{row}: search ≤ {limit} × depth decision (folder read once)",
           0.2, lambda t, tool: ratio(wait_of(t["waits"], tool, "search"),
                                      wait_of(t["waits"], tool, "depth")),
           applies=lambda t: t["name"] in FLAT),
    Target("second", "waits", "{row}: second search ≤ {limit} × first", 0.5,
           lambda t, tool: second_ratio(t["waits"], tool),
           applies=lambda t: t["name"] == "/usr"),
    Target("top-heavy", "few matches", "few matches, {row}: Tovren/floor ≤ {limit} (top folder read "
           "twice)", 2.4, lambda t, tool: ratio(t["few"].get(tool), t["few"].get("floor")),
           applies=lambda t: t["name"] in TOP_HEAVY),
    Target("flat/fd", "few matches", "few matches, {row}: Tovren/fd ≤ {limit}", 1.0,
           lambda t, tool: ratio(t["few"].get(tool), t["few"].get("fd")),
           applies=lambda t: t["name"] == "flat", fd=True),
    Target("flat/bfs", "few matches", "few matches, {row}: Tovren/bfs ≤ {limit}",
           1.0, lambda t, tool: ratio(t["few"].get(tool), t["few"].get("bfs")),
           applies=lambda t: t["name"] in FLAT),
    Target("empty/fd", "few matches", "few matches, {row}: Tovren/fd ≤ {limit}", 1.2,
           lambda t, tool: ratio(t["few"].get(tool), t["few"].get("fd")),
           applies=lambda t: t["name"] == "empty-dirs", fd=True),
    Target("few/fd", "few matches", "few matches, {row}: Tovren/fd ≤ {limit}", 0.5,
           lambda t, tool: ratio(t["few"].get(tool), t["few"].get("fd")),
           applies=lambda t: t["name"] not in TOP_HEAVY, fd=True),
    Target("few/floor", "few matches", "few matches, {row}: Tovren/floor ≤ {limit}", 1.2,
           lambda t, tool: ratio(t["few"].get(tool), t["few"].get("floor")),
           applies=lambda t: t["name"] not in TOP_HEAVY),
    Target("all/fd", "empty keyword", "empty keyword to a file, {row}: Tovren/fd ≤ {limit}", 1.0,
           lambda t, tool: ratio(t["all_file"].get(tool), t["all_file"].get("fd")),
           applies=lambda t: bool(t["all_file"]), fd=True),
    Target("cold/fd", "cold", "cold {row}: Tovren/fd ≤ {limit}", 0.7,
           lambda c, tool: ratio(c["time"].get(tool), c["time"].get("fd"))),
    Target("cold/floor", "cold", "cold {row}: Tovren/floor ≤ {limit}", 1.15,
           lambda c, tool: ratio(c["time"].get(tool), c["time"].get("floor"))),
    Target("slow/fd", "slow", "slow share: Tovren/fd ≤ {limit}", 0.7,
           lambda s, tool: ratio(s["time"].get(tool), s["time"].get("fd"))),
    Target("slow second", "slow", "slow share: second search ≤ {limit} × first", 0.3,
           lambda s, tool: second_ratio(s["waits"], tool)),
    # 100 ms in the pipe at most, plus the time to list the folder.
    Target("first match", "first matches", "first match, {row}: ≤ {limit} s", 0.15,
           lambda f, tool: wait_of(f["waits"], tool, "first_match")),
    Target("memory", "scaling", "peak memory, {row} entries (MiB): < {limit}", 64,
           lambda s, tool: s["memory"][tool] / MIB),
    Target("start-up", "start-up", "start-up (ms): under {limit}", 20,
           lambda startup, tool: (startup.get(tool) or 0) * 1000),
    Target("growth", "growth", "time linear: growth exponent {row} entries ≤ {limit}", 1.1,
           lambda pair, tool: growth_exponent(*pair, tool)),
]
LIMIT = {t.key: t.limit for t in TARGETS}


def target_checks(results, tool="tovren"):
    """(what, measured, limit) for each target that applies, for one Tovren
    binary; the measured value is None where it was not measured or not
    comparable."""
    checks = []
    for rows, group in itertools.groupby(TARGETS, key=lambda t: t.rows):
        group = list(group)
        for name, row in ROWS[rows](results):
            for target in group:
                if target.applies and not target.applies(row):
                    continue
                what = target.label.format(row=name, limit=target.limit)
                fair = not target.fd or fd_reaches_all(row)
                if not fair:
                    what += " (fd stops early: not comparable)"
                checks.append((what, target.measured(row, tool) if fair else None, target.limit))
    return checks


# -- formatting ------------------------------------------------------------------

def count(n, noun):
    """'1 run', '3 runs', 'no runs'."""
    return f"{n or 'no'} {noun}{'' if n == 1 else 's'}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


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


# -- the report's sections ----------------------------------------------------------
# Each takes the whole results and returns its lines, a blank line last.

def busy_load(r):
    # The bench's own runs keep the load near the processor count at most;
    # above it they competed with other work.
    return r["facts"]["processors"]


def has_before(r):
    return r["info"]["before"] is not None


def cache_note(info):
    """What the session's listing cache was set to, where the run set it."""
    mib = info.get("cache_mib")
    if mib is None:
        return ""
    if mib == "0":
        return " The listing cache was off (`TOVREN_CACHE_MIB=0`)."
    return f" The listing cache was bounded to {mib} MiB (`TOVREN_CACHE_MIB={mib}`)."


def header(r):
    facts, info = r["facts"], r["info"]
    return [
        "# Benchmark results", "",
        f"Measured {info['date']} by `{info['command']}` on {facts['processors']} logical "
        f"processors ({facts['cpu']}), {facts['memory_gib']} GiB, Linux {facts['kernel']}; "
        f"{info['seconds'] / 60:.1f} minutes in all. Tovren runs {2 * facts['processors']} "
        "worker threads; so does the floor.", "",
        f"Tovren: `{info['tovren']}` ({info['tovren_note']})."
        + (f" Before: `{info['before']}`, measured in the same rounds." if has_before(r) else "")
        + cache_note(info),
        "",
        f"Generated trees lay on {info['scratch_fs']} ({info['scratch']}); /usr on "
        f"{info['usr_fs']}. Every warm time is the median of hyperfine runs after warm-up runs "
        f"(few matches {info['runs']} runs, empty keyword {info['all_runs']}, made in rounds "
        "that take the tools in turn). hyperfine times the whole process, start-up included. "
        f"The machine is shared: its 1-minute load average ran from {info['load_min']:.1f} to "
        f"{info['load_max']:.1f} while the runs were made.", "",
        "Commands: `printf 'ROOT\\nKEYWORD\\n' | tovren`, `fdfind -u -i -F KEYWORD ROOT`, "
        "`find ROOT -iname '*KEYWORD*'`, `bfs ROOT -iname '*KEYWORD*'`, "
        "`rg --files -uuu --iglob '*KEYWORD*' ROOT` and `walk_floor ROOT` (bench/walk_floor.cpp: "
        "a bare getdents64 walk on TBB tasks that shares no code with Tovren; every folder "
        "read, nothing matched or printed). Few-matches keyword: "
        f"`{FEW_KEYWORD}` (planted in the generated trees), `{USR_KEYWORD}` on /usr and the "
        "slow share.", "",
        "Tools: " + "; ".join(info["versions"]) + ".", "",
    ]


def waits_section(r):
    lines = [
        "## Both waits (warm cache, few matches)", "",
        "A user waits twice: from the folder's Enter to the keyword prompt (the depth "
        "decision) and from the keyword's Enter to the final line (the search). bench/waits.py "
        "drives Tovren through pipes, answers each prompt the moment it shows and takes the "
        f"median of {r['info']['wait_runs']} sessions. The whole run is hyperfine's. Target: "
        f"each wait ≤ {LIMIT['depth']} × the floor's whole run. The second search is the same "
        "search once more in the same session, which takes the listings of unchanged folders "
        f"from what the first kept: target on /usr ≤ {LIMIT['second']} × the first; on the "
        f"photo folders (flat and flat-1m) the search ≤ {LIMIT['read once']} × the depth "
        "decision, which lists the folder for both. Each tree is left 3 s after it is made, longer than a local "
        "disk's margin, within which a folder's stamps are too fresh to stand for its listing.",
        "",
        "| tree | shape | entries | depth level | depth decision | search | second search "
        "| second/first | whole run | floor | depth/floor | search/floor | peak memory |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for t in r["trees"]:
        floor = t["few"].get("floor")
        d = wait_of(t["waits"], "tovren", "depth")
        s = wait_of(t["waits"], "tovren", "search")
        err = (t["waits"].get("tovren") or {}).get("error")
        level = wait_of(t["waits"], "tovren", "depth_level")
        lines.append(
            f"| {t['name']} | {t['description']} | {t['entries']:,} | "
            f"{'–' if level is None else level} | "
            f"{ms(d) if not err else 'failed: ' + shorten(err, 60)} | {ms(s)} | "
            f"{ms(wait_of(t['waits'], 'tovren', 'second_search'))} | "
            f"{fmt_ratio(second_ratio(t['waits'], 'tovren'))} | "
            f"{ms(t['few'].get('tovren'))} | {ms(floor)} | {fmt_ratio(ratio(d, floor))} | "
            f"{fmt_ratio(ratio(s, floor))} | {t['memory'].get('tovren', 0) / MIB:.1f} MiB |")
    return lines + [""]


def peers_section(r):
    busy = busy_load(r)
    lines = [
        "## Peers (warm cache, few matches)", "",
        "| tree | matches | Tovren | fd | find | bfs | rg | floor | Tovren/fd | Tovren/bfs "
        "| Tovren/rg | Tovren/floor | load |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    notes = []
    for t in r["trees"]:
        f = t["few"]
        lines.append(
            f"| {t['name']} | {matches_cell(t['probes'])} | "
            + " | ".join(ms(f.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
            + " | " + " | ".join(fmt_ratio(ratio(f.get("tovren"), f.get(k)))
                                 for k in ("fd", "bfs", "rg", "floor"))
            + f" | {load_cell(t, busy)} |")
        for tool, p in t["probes"].items():
            if p["note"]:
                notes.append(f"- {t['name']}, {LABELS[tool]}: {p['note']}")
    lines += [
        "",
        "Load is the highest 1-minute load average seen while the row was measured; ⚠ marks "
        f"a row where it passed the processor count ({busy}): other work competed with the "
        "runs, and their times are not to be trusted.", "",
        "Counts differ for known reasons: rg lists files only, never folders; Tovren matches "
        "folded names, so in the mixed tree it also finds the planted names written with "
        "diacritics or punctuation inside (“Quốkka”, “quo-kka”), which the others miss; "
        "below the folder it also walks links to folders that lie two levels down, as it is "
        "meant to (/usr); and in the 20,000-level chain fd and rg stop where the paths pass "
        "the system's limit, silently for fd, where find, bfs, Tovren and the floor open each "
        "folder inside its parent and reach the bottom.",
    ]
    if notes:
        lines += ["", "What the tools said on their checking run:", ""] + notes
    return lines + [""]


def empty_keyword_section(r):
    lines = [
        "## Empty keyword: every entry printed", "",
        "| tree | output | Tovren | fd | find | bfs | rg | Tovren/fd | Tovren/bfs |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for t in r["trees"]:
        for key, where in (("all_null", "/dev/null"), ("all_file", "file")):
            row = t[key]
            if not row:
                continue
            lines.append(
                f"| {t['name']} | {where} | "
                + " | ".join(ms(row.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg"))
                + f" | {fmt_ratio(ratio(row.get('tovren'), row.get('fd')))} | "
                f"{fmt_ratio(ratio(row.get('tovren'), row.get('bfs')))} |")
    return lines + [""]


def cold_section(r):
    colds, info = r["cold"], r["info"]
    lines = ["## Cold cache", ""]
    if isinstance(colds, str):
        return lines + [f"Skipped: {colds}.", ""]
    lines += [
        f"`{DROP}` runs before every run (hyperfine --prepare, and before every session "
        f"of waits.py): the page cache, dentries and inodes are gone, the programs' own "
        f"files included. {count(info['cold_runs'], 'run')} a tool, "
        f"{count(info['cold_wait_runs'], 'session')} for the waits. Targets on /usr: "
        f"Tovren/fd ≤ {LIMIT['cold/fd']}, Tovren/floor ≤ {LIMIT['cold/floor']}.", "",
        "| tree | entries | file system | Tovren | fd | find | bfs | rg | floor | Tovren/fd "
        "| Tovren/floor | depth decision | search | first match | load |",
        "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for c in colds:
        if "skipped" in c:
            lines.append(f"| {c['name']} | – | – | skipped: {c['skipped']} |" + " |" * 11)
            continue
        tm = c["time"]
        lines.append(
            f"| {c['name']} | {c['entries']:,} | {c['fs']} | "
            + " | ".join(ms(tm.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
            + f" | {fmt_ratio(ratio(tm.get('tovren'), tm.get('fd')))} | "
            f"{fmt_ratio(ratio(tm.get('tovren'), tm.get('floor')))} | "
            + " | ".join(ms(wait_of(c["waits"], "tovren", k))
                         for k in ("depth", "search", "first_match"))
            + f" | {load_cell(c, busy_load(r))} |")
    lines.append("")
    fk = [c for c in colds if c.get("first_keyword")]
    if fk:
        lines += [
            "The sessions on the generated tree search for the first name its folder "
            f"lists (`{fk[0]['first_keyword']}`), so the first match is found at once and "
            "its time shows how long it waited in the pipe; on /usr they search for "
            f"`{USR_KEYWORD}`.", ""]
    return lines


def slow_section(r):
    slow, info = r["slow"], r["info"]
    lines = ["## Slow share", ""]
    if isinstance(slow, str):
        return lines + [f"Skipped: {slow}.", ""]
    share = info["slow_share"]
    served = (f"bench/slow_fs.c serves {SLOW_SOURCE} ({slow['entries']:,} entries) read-only "
              f"through FUSE on up to {share['threads']} threads at once: every call waits "
              f"{share['delay_ms']:g} ms, listings carry names only, so every entry's type "
              f"costs a stat, and the kernel keeps what it learnt for {share['cache_s']:g} s, "
              "like an SMB client.")
    tm = slow["time"]
    lines += [
        served + f" Runs start {info.get('slow_pause', 1.2)} s apart, so none reuses another's "
        f"answers. {count(info['slow_runs'], 'run')} a tool; find and bfs, which ask one call "
        f"at a time, {count(info['slow_sequential_runs'], 'run')}. "
        f"Keyword `{USR_KEYWORD}`. Target: Tovren/fd ≤ {LIMIT['slow/fd']}.", "",
        "| Tovren | fd | find | bfs | rg | floor | Tovren/fd | Tovren/floor | load |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
        "| " + " | ".join(ms(tm.get(k)) for k in ("tovren", "fd", "find", "bfs", "rg", "floor"))
        + f" | {fmt_ratio(ratio(tm.get('tovren'), tm.get('fd')))} | "
        f"{fmt_ratio(ratio(tm.get('tovren'), tm.get('floor')))} | {load_cell(slow, busy_load(r))} |",
        "",
    ]
    w = slow["waits"]
    first, again = wait_of(w, "tovren", "search"), wait_of(w, "tovren", "second_search")
    if again is not None:
        lines += [
            f"A session's second search of the share, {info.get('slow_pause', 1.2)} s after its "
            f"first (the kernel's own answers have run out by then), takes {ms(again)} against "
            f"{ms(first)}: {fmt_ratio(ratio(again, first))} × (target ≤ "
            f"{LIMIT['slow second']}).", ""]
    return lines


def first_match_section(r):
    before = has_before(r)
    lines = [
        "## Time to first match through a pipe", "",
        "From the keyword's Enter to the first match line read from the pipe, in searches "
        "whose keyword is the first name the folder lists: the match is found at once, and "
        "the rest of the search goes on. Target: ≤ "
        f"{LIMIT['first match'] * 1000:.0f} ms (at most 100 ms in the pipe, plus the time to "
        "list the folder).", "",
        "| where | keyword | first match | search | Tovren's depth decision |"
        + (" before: first match | before: search |" if before else ""),
        "|---|---|---:|---:|---:|" + ("---:|---:|" if before else ""),
    ]
    for f in r["first_match"]:
        lines.append(
            f"| {f['name']} | `{f['keyword']}` | "
            + " | ".join(ms(wait_of(f["waits"], "tovren", k))
                         for k in ("first_match", "search", "depth")) + " |"
            + ((" " + " | ".join(ms(wait_of(f["waits"], "before", k))
                                 for k in ("first_match", "search")) + " |") if before else ""))
    return lines + [""]


def scaling_section(r):
    scaling = r["scaling"]
    tools = [k for k in TOOLS if k in scaling[0]["time"]]
    lines = [
        "## Scaling (balanced trees, few matches)", "",
        "| entries | " + " | ".join(LABELS[k] for k in tools)
        + " | Tovren growth exponent | Tovren extra time per entry | "
        + " | ".join(f"{LABELS[k]} peak" for k in tools) + " |",
        "|---:|" + "---:|" * (2 * len(tools) + 2),
    ]
    previous = None
    for s in scaling:
        t = s["time"]["tovren"]
        grow = extra = "–"
        if previous:
            grow = f"{growth_exponent(previous, s):.2f}"
            per_entry = (t - previous["time"]["tovren"]) / (s["entries"] - previous["entries"])
            extra = f"{per_entry * 1e9:.0f} ns"
        lines.append(
            f"| {s['entries']:,} | " + " | ".join(ms(s["time"].get(k)) for k in tools)
            + f" | {grow} | {extra} | "
            + " | ".join(f"{s['memory'][k] / MIB:.1f} MiB" for k in tools) + " |")
        previous = s
    return lines + [
        "",
        "The growth exponent is log(t₂/t₁) / log(n₂/n₁) from the size above: 1 is linear; "
        "fixed costs (start-up, the end of the session) pull it below 1. The extra time per "
        "entry is (t₂ − t₁) / (n₂ − n₁). Peak memory is GNU time's maximum resident size. "
        "Plot: [scaling.svg](scaling.svg).", ""]


def startup_section(r):
    startup, before = r["startup"], has_before(r)
    return [
        "## Start-up", "",
        f"Banner to the first prompt with the pool built (`printf '' | tovren`): "
        f"{ms(startup.get('tovren'))}"
        + (f" (before: {ms(startup.get('before'))})" if before else "")
        + ". A whole search of an empty folder: Tovren "
        f"{ms(startup.get('tovren-empty'))}"
        + (f" (before {ms(startup.get('before-empty'))})" if before else "")
        + f", fd {ms(startup.get('fd-empty'))}, bfs {ms(startup.get('bfs-empty'))}, floor "
        f"{ms(startup.get('floor-empty'))}.", ""]


def before_after_section(r):
    if not has_before(r):
        return []
    lines = [
        "## Before and after", "",
        "The same runs with the binary from before the changes (“before”) and the current "
        "one (“now”), taken in the same hyperfine rounds and waits.py series; ratio = now / "
        "before, below 1 is faster.", "",
        "| row | whole run: before | now | ratio | depth decision: before | now | search: "
        "before | now | ratio | first match: before | now | peak memory: before | now |",
        "|---|" + "---:|" * 12,
    ]

    def row(name, whole_b, whole_n, w, mem_b=None, mem_n=None):
        lines.append(
            f"| {name} | {ms(whole_b)} | {ms(whole_n)} | {fmt_ratio(ratio(whole_n, whole_b))} | "
            f"{ms(wait_of(w, 'before', 'depth'))} | {ms(wait_of(w, 'tovren', 'depth'))} | "
            f"{ms(wait_of(w, 'before', 'search'))} | {ms(wait_of(w, 'tovren', 'search'))} | "
            f"{fmt_ratio(ratio(wait_of(w, 'tovren', 'search'), wait_of(w, 'before', 'search')))} | "
            f"{ms(wait_of(w, 'before', 'first_match'))} | "
            f"{ms(wait_of(w, 'tovren', 'first_match'))} | "
            + (f"{mem_b / MIB:.1f} MiB | {mem_n / MIB:.1f} MiB |" if mem_b else "– | – |"))

    for t in r["trees"]:
        row(t["name"], t["few"].get("before"), t["few"].get("tovren"), t["waits"],
            t["memory"].get("before"), t["memory"].get("tovren"))
    if not isinstance(r["cold"], str):
        for c in r["cold"]:
            if "skipped" not in c:
                row(f"{c['name']}, cold", c["time"].get("before"), c["time"].get("tovren"),
                    c["waits"])
    if not isinstance(r["slow"], str):
        slow = r["slow"]
        row("slow share", slow["time"].get("before"), slow["time"].get("tovren"), slow["waits"])
    for f in r["first_match"]:
        if f["name"] == "balanced, warm":
            row("balanced, keyword the first name listed", None, None, f["waits"])
    lines += [
        "",
        "The first-match column shows the keyword's Enter to the first match read from the "
        "pipe; for few matches it is mostly the whole search, since the matches are spread "
        "through the tree. The rows of the slow share and the cold tree on disk search for "
        "the first name listed, as in the section on the first match.", "",
        "Every entry printed (empty keyword):", "",
        "| tree | to /dev/null: before | now | ratio | to a file: before | now | ratio |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for t in r["trees"]:
        n, f = t["all_null"], t["all_file"]
        if not n:
            continue
        lines.append(
            f"| {t['name']} | {ms(n.get('before'))} | {ms(n.get('tovren'))} | "
            f"{fmt_ratio(ratio(n.get('tovren'), n.get('before')))} | {ms(f.get('before'))} | "
            f"{ms(f.get('tovren'))} | {fmt_ratio(ratio(f.get('tovren'), f.get('before')))} |")
    startup = r["startup"]
    lines += [
        "",
        f"Start-up to the first prompt: {ms(startup.get('before'))} before, "
        f"{ms(startup.get('tovren'))} now. Peak memory of the scaling trees, before → now: "
        + "; ".join(f"{s['entries']:,} entries {s['memory']['before'] / MIB:.1f} → "
                    f"{s['memory']['tovren'] / MIB:.1f} MiB" for s in r["scaling"]) + ".", ""]
    return lines


def targets_section(r):
    checks = target_checks(r)
    lines = ["## Targets", ""]
    if has_before(r):
        old = target_checks(r, "before")
        lines += ["| target | measured | verdict | before | before's verdict |",
                  "|---|---:|---|---:|---|"]
        for (what, value, limit), (_, was, _) in zip(checks, old):
            lines.append(f"| {what} | {fmt_ratio(value)} | {verdict(value, limit)} | "
                         f"{fmt_ratio(was)} | {verdict(was, limit)} |")
    else:
        lines += ["| target | measured | verdict |", "|---|---:|---|"]
        for what, value, limit in checks:
            lines.append(f"| {what} | {fmt_ratio(value)} | {verdict(value, limit)} |")
    return lines + [""]


SECTIONS = [header, waits_section, peers_section, empty_keyword_section, cold_section,
            slow_section, first_match_section, scaling_section, startup_section,
            before_after_section, targets_section]


def write_results(path, results):
    lines = [line for section in SECTIONS for line in section(results)]
    with open(path, "w") as f:
        f.write("\n".join(lines))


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
    memory = LIMIT["memory"]
    right.axhline(memory, color="#d62728", linestyle=":", linewidth=1)
    right.annotate(f"{memory} MiB target", (entries[0], memory), textcoords="offset points",
                   xytext=(2, 4), fontsize=8, color="#d62728")
    right.legend(loc="center left", bbox_to_anchor=(1.02, 0.5), frameon=False)
    figure.text(0.01, 0.01, "Balanced trees, keyword with few matches; medians of warm runs. "
                "Memory: peak resident size reported by GNU time.", fontsize=8, color="#555")
    figure.tight_layout(rect=(0, 0.04, 1, 1))
    figure.savefig(path, format="svg", metadata={"Date": None})
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="the results.json a run of measure.py wrote")
    parser.add_argument("--out", help="folder for RESULTS.md and scaling.svg (default: beside "
                        "the results)")
    parser.add_argument("--no-plot", action="store_true", help="leave scaling.svg as it is")
    args = parser.parse_args()
    with open(args.results) as f:
        results = json.load(f)
    out = args.out or os.path.dirname(os.path.abspath(args.results))
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "RESULTS.md")
    write_results(path, results)
    if not args.no_plot:
        write_scaling_svg(os.path.join(out, "scaling.svg"), results["scaling"])
    checks = target_checks(results)
    missed = [c for c in checks if c[1] is not None and c[1] > c[2]]
    print(f"{len(checks) - len(missed)} of {len(checks)} targets met. Written: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
