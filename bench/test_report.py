#!/usr/bin/python3
"""Checks that the report holds each row to the targets meant for it, in the
order of its table, from a small set of numbers.

    test_report.py [unittest options]
"""

import copy
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report


def tree(name, few, all_file=None, fd_count=10, find_count=10, second_search=None):
    waits = {"depth": 0.01, "search": 0.2, "first_match": 0.2, "depth_level": 2}
    if second_search is not None:
        waits["second_search"] = second_search
    return {"name": name, "description": name, "entries": 1000, "keyword": "k", "load": 1.0,
            "few": few, "all_null": dict(all_file or {}), "all_file": all_file or {},
            "waits": {"tovren": waits},
            "probes": {"tovren": {"count": 1, "note": None},
                       "fd": {"count": fd_count, "note": None},
                       "find": {"count": find_count, "note": None}},
            "memory": {"tovren": 5 * report.MIB}}


RESULTS = {
    "info": {"date": "d", "command": "c", "runs": 3, "all_runs": 2, "wait_runs": 3,
             "cold_runs": 2, "cold_wait_runs": 1, "slow_runs": 1, "slow_sequential_runs": 0,
             "tovren": "t", "tovren_note": "n", "before": None, "scratch": "/s",
             "scratch_fs": "tmpfs", "usr_fs": "ext4", "versions": [], "load_min": 0.0,
             "load_max": 1.0, "seconds": 60.0},
    "facts": {"processors": 4, "cpu": "x", "kernel": "k", "memory_gib": 1},
    "startup": {"tovren": 0.008},
    "trees": [
        tree("balanced", {"tovren": 0.1, "fd": 1.0, "floor": 0.1},
             {"tovren": 0.5, "fd": 1.0}),
        tree("flat", {"tovren": 0.3, "fd": 0.3, "bfs": 0.2, "floor": 0.1}),
        tree("empty-dirs", {"tovren": 0.13, "fd": 0.1, "floor": 0.1}),
        # fd stops early here: its times are not compared.
        tree("chain", {"tovren": 0.2, "fd": 0.1, "floor": 0.1}, {"tovren": 1.0, "fd": 0.5},
             fd_count=5, find_count=8),
        tree("/usr", {"tovren": 0.1, "fd": 1.0, "floor": 0.1}, second_search=0.05),
    ],
    "scaling": [{"entries": 1000, "time": {"tovren": 0.01}, "memory": {"tovren": report.MIB}},
                {"entries": 10000, "time": {"tovren": 0.1}, "memory": {"tovren": 70 * report.MIB}}],
    "cold": [{"name": "/usr", "entries": 10, "keyword": "k", "first_keyword": None,
              "time": {"tovren": 0.3, "fd": 0.5, "floor": 0.25}, "waits": {}, "fs": "ext4"},
             # Only /usr is held to the cold targets.
             {"name": "balanced on disk", "entries": 10, "keyword": "k", "first_keyword": "a",
              "time": {"tovren": 9.0, "fd": 0.5, "floor": 0.25}, "waits": {}, "fs": "ext4"},
             {"name": "mixed on disk", "skipped": "not a disk"}],
    "slow": "FUSE cannot be used here: no /dev/fuse",
    "first_match": [{"name": "balanced, warm", "keyword": "k",
                     "waits": {"tovren": {"first_match": 0.2}}}],
}

EXPECTED = [
    ("balanced: depth decision ≤ 1.2 × floor", 0.1, "met"),
    ("balanced: search ≤ 1.2 × floor", 2.0, "**missed**"),
    ("flat: depth decision ≤ 1.2 × floor", 0.1, "met"),
    ("flat: search ≤ 1.2 × floor", 2.0, "**missed**"),
    ("flat: search ≤ 0.2 × depth decision (folder read once)", 20.0, "**missed**"),
    ("empty-dirs: depth decision ≤ 1.2 × floor", 0.1, "met"),
    ("empty-dirs: search ≤ 1.2 × floor", 2.0, "**missed**"),
    ("chain: depth decision ≤ 1.2 × floor", 0.1, "met"),
    ("chain: search ≤ 1.2 × floor", 2.0, "**missed**"),
    ("/usr: depth decision ≤ 1.2 × floor", 0.1, "met"),
    ("/usr: search ≤ 1.2 × floor", 2.0, "**missed**"),
    ("/usr: second search ≤ 0.5 × first", 0.25, "met"),
    ("few matches, balanced: Tovren/fd ≤ 0.5", 0.1, "met"),
    ("few matches, balanced: Tovren/floor ≤ 1.2", 1.0, "met"),
    ("few matches, flat: Tovren/floor ≤ 2.4 (top folder read twice)", 3.0, "**missed**"),
    ("few matches, flat: Tovren/fd ≤ 1.0", 1.0, "met"),
    ("few matches, flat: Tovren/bfs ≤ 1.0", 1.5, "**missed**"),
    ("few matches, empty-dirs: Tovren/floor ≤ 2.4 (top folder read twice)", 1.3, "met"),
    ("few matches, empty-dirs: Tovren/fd ≤ 1.2", 1.3, "**missed**"),
    ("few matches, chain: Tovren/fd ≤ 0.5 (fd stops early: not comparable)", None, "–"),
    ("few matches, chain: Tovren/floor ≤ 1.2", 2.0, "**missed**"),
    ("few matches, /usr: Tovren/fd ≤ 0.5", 0.1, "met"),
    ("few matches, /usr: Tovren/floor ≤ 1.2", 1.0, "met"),
    ("empty keyword to a file, balanced: Tovren/fd ≤ 1.0", 0.5, "met"),
    ("empty keyword to a file, chain: Tovren/fd ≤ 1.0 (fd stops early: not comparable)", None,
     "–"),
    ("cold /usr: Tovren/fd ≤ 0.7", 0.6, "met"),
    ("cold /usr: Tovren/floor ≤ 1.15", 1.2, "**missed**"),
    ("first match, balanced, warm: ≤ 0.15 s", 0.2, "**missed**"),
    ("peak memory, 10,000 entries (MiB): < 64", 70.0, "**missed**"),
    ("start-up (ms): under 20", 8.0, "met"),
    ("time linear: growth exponent 1,000 → 10,000 entries ≤ 1.1", 1.0, "met"),
]


def with_before(value):
    """The numbers with an earlier binary measured alike beside Tovren."""
    if isinstance(value, list):
        return [with_before(v) for v in value]
    if not isinstance(value, dict):
        return value
    out = {k: with_before(v) for k, v in value.items()}
    if "tovren" in out:
        out["before"] = out["tovren"]
    return out


class Targets(unittest.TestCase):
    def test_each_row_meets_the_targets_meant_for_it_in_order(self):
        checks = report.target_checks(RESULTS)
        got = [(what, None if value is None else round(value, 6),
                report.verdict(value, limit)) for what, value, limit in checks]
        self.assertEqual(got, EXPECTED)

    def test_the_report_shows_every_check_once(self):
        for before in (False, True):
            with self.subTest(before=before):
                results = with_before(RESULTS) if before else copy.deepcopy(RESULTS)
                results["info"]["before"] = "/old/tovren" if before else None
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "RESULTS.md")
                    report.write_results(path, results)
                    with open(path) as f:
                        text = f.read()
                table = text[text.index("## Targets"):]
                rows = [line for line in table.splitlines() if line.startswith("| ")][1:]
                self.assertEqual([row.split(" | ")[0][2:] for row in rows],
                                 [what for what, _, _ in EXPECTED])
                # A skipped section says so and leaves room before the next.
                self.assertIn("Skipped: FUSE cannot be used here: no /dev/fuse.\n\n## ", text)


if __name__ == "__main__":
    unittest.main()
