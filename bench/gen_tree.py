#!/usr/bin/env python3
"""Builds a folder tree for the benchmark, the same one for the same seed.

    gen_tree.py KIND ROOT [--entries N] [--seed S] [--planted N] [--jobs J]

KIND is one of:
  balanced  about N entries (default 1,000,000), 10 to 30 per directory,
            leaves 5 to 7 levels down
  skewed    N entries (default 500,000), 90% of them below one directory,
            the rest in thin, narrow subtrees
  wide      one directory of N files (default 200,000)
  flat      N files directly in ROOT (default 200,000), like a photo folder
  empty-dirs
            N empty folders directly in ROOT (default 100,000)
  sparse-dirs
            N folders directly in ROOT (default 100,000), one in ten holding
            a file, like a package cache
  mixed     a balanced tree of about N entries (default 200,000) whose names
            are all Vietnamese with diacritics, Greek, Cyrillic, CJK, emoji
            or heavy with punctuation
  deep      a chain of N directories (default 2,000), a few files at each
            level; one-letter folder names keep a 2,000-deep path under the
            system's path limit, so every tool compared can open it. At
            20,000 levels the paths are ten times that limit: only a walker
            that opens each folder inside its parent reaches the bottom

Names mix ASCII, Vietnamese (precomposed and decomposed) and other scripts.
About --planted names (default 300) hold the word "quokka" in some case, the
benchmark's few-matches keyword; no other name folds to it. In the mixed tree
some of them are written with diacritics or punctuation inside ("Quốkka",
"quo-kka"), which fold to the keyword but which a plain case-insensitive
match misses. ROOT must not exist. Prints one JSON line: entries,
directories.

Every directory's contents come from a generator seeded with the seed and the
directory's own path, so the tree does not depend on how the work is split
among processes.
"""

import argparse
import json
import multiprocessing
import os
import random
import stat
import sys
import unicodedata

KEYWORD = "quokka"

ASCII_WORDS = [
    "report", "photo", "backup", "data", "notes", "draft", "final", "invoice",
    "music", "video", "project", "readme", "config", "build", "test", "src",
    "assets", "docs", "archive", "temp", "images", "scan", "budget", "meeting",
    "holiday", "thesis", "lecture", "chapter", "sample", "export", "Summer",
    "IMG", "DSC", "Screenshot", "old", "new", "v2", "copy", "2023", "2024",
]
VIETNAMESE_WORDS = [
    "Hà Nội", "Sài Gòn", "Đà Nẵng", "tài liệu", "hình ảnh", "báo cáo",
    "Nguyễn Văn An", "Trần Thị Bích", "học kỳ", "bài tập", "luận văn",
    "ảnh cưới", "hợp đồng", "kế hoạch", "Đường phố", "ngày mới", "phở bò",
    "giáo trình", "Quốc ngữ", "tiếng Việt", "hóa đơn", "dự án", "Lê Lợi",
    "Huế", "Cần Thơ", "nhạc", "gia đình", "công việc", "ĐỀ THI", "Ủy ban",
]
OTHER_WORDS = [
    "Αθήνα", "δοκιμή", "Ελληνικά", "Москва", "документ", "отчёт", "文件",
    "資料", "写真", "東京", "사진", "서울", "ملف", "تقرير", "שלום", "ไฟล์",
    "दस्तावेज़", "Ölçüm", "Straße", "Ærø", "Ñandú", "Crème brûlée", "naïve",
    "Łódź", "🎵 playlist", "📁 misc", "İstanbul", "Ωmega",
]
SEPARATORS = [" ", "_", "-", ".", " - ", " (", "+", "  "]
EXTENSIONS = [
    ".txt", ".pdf", ".jpg", ".png", ".docx", ".mp3", ".mp4", ".cpp", ".h",
    ".py", ".md", ".json", ".xlsx", ".zip", ".JPG", "", ".tar.gz",
]
PLANTED_FORMS = ["quokka", "Quokka", "QUOKKA", "quokka_tour", "QuOkKa"]

# The mixed tree's names: no plain ASCII word among them.
MIXED_POOLS = [
    # Vietnamese, precomposed, with every tone mark
    ["Hà Nội", "Sài Gòn", "Đà Nẵng", "tài liệu", "hình ảnh", "báo cáo", "Nguyễn Thị Ánh",
     "Trần Hưng Đạo", "học kỳ", "bài tập", "luận văn", "ảnh cưới", "hợp đồng", "kế hoạch",
     "Phạm Ngũ Lão", "ngày mới", "phở bò", "giáo trình", "Quốc ngữ", "tiếng Việt", "hóa đơn",
     "dự án", "Lê Lợi", "Huế", "Cần Thơ", "nhạc sống", "gia đình", "công việc", "ĐỀ THI",
     "Ủy ban", "Bắc Ninh", "Hải Phòng", "Quảng Ngãi", "Vũng Tàu", "Đồng Tháp", "mưa rơi",
     "ỐNG KÍNH", "Ỷ Lan", "ỨNG DỤNG", "Ẩm thực"],
    # Greek, monotonic and polytonic, with final sigma
    ["Αθήνα", "δοκιμή", "Ελληνικά", "ΦΩΤΟΓΡΑΦΙΕΣ", "Ὀδυσσεύς", "ἀρχεῖον", "σημειώσεις",
     "Θεσσαλονίκη", "ΛΟΓΑΡΙΑΣΜΟΣ", "μουσική", "ταξίδι", "Ἡρόδοτος", "ψυχή", "Ωμέγα"],
    # Cyrillic
    ["Москва", "документ", "отчёт", "Фотографии", "ЁЛКА", "Санкт-Петербург", "черновик",
     "Київ", "Їжак", "Ґанок", "Београд", "Љубав", "музыка", "проект", "ЗАМЕТКИ"],
    # CJK: Chinese, Japanese, Korean
    ["文件", "資料", "写真", "東京", "北京市", "報告書", "ひらがな", "カタカナ", "データ",
     "사진", "서울", "문서", "회의록", "音楽", "下载", "新建文件夹", "ﾃﾞｰﾀ", "全角ＡＢＣ"],
    # emoji, with skin tones, joiners, flags and keycaps
    ["🎵", "📁", "📷", "🌸", "👩‍💻", "👍🏽", "🇻🇳", "🏳️‍🌈", "1️⃣", "❤️", "🦘", "😀😀",
     "🚀", "🧪", "👨‍👩‍👧‍👦"],
    # punctuation and symbols heavy
    ["--==[ ", " ]==--", "!!!", "(1)", "(copy) (2)", "#@$%", "…", "«»", "“quoted”",
     "‘single’", "¿¡", "~~~", "[[draft]]", "{x}", "§§", "¶", "•", "—", "、。", "『』",
     "!?", "&&", "^^", "___", "...", "+++", "°C", "€100", "№5"],
]
MIXED_SEPARATORS = [" ", "_", "-", ".", " · ", "—", "、", "  ", "・", "|", "'", ","]
MIXED_PLANTED = ["quokka", "QUOKKA", "Quokka", "Quốkka", "QUỐKKA", "quo-kka", "«quokka»",
                 "🦘quokka", "qu.okka"]
NAME_BYTES = 200  # below the usual 255-byte limit, with room for the index


class Shape:
    """How a subtree grows: entries per directory, the depths its leaves lie
    at and the share of entries that are directories. Above `decide_at` every
    directory has the same number of subdirectories; there each one draws the
    depth of the leaves below it, so the size evens out over many draws."""

    def __init__(self, fanout, leaf_depths, decide_at):
        self.fanout = fanout
        self.leaf_depths = leaf_depths
        self.decide_at = decide_at
        self.dir_share = 0.0
        self.shallow = 1

    def mean_fanout(self):
        return (self.fanout[0] + self.fanout[1]) / 2

    def shallow_dirs(self):
        return self.shallow

    def expected(self, shallow, share):
        """Expected entries below a directory at relative depth 0."""
        a = self.mean_fanout()

        def chain(depth, leaf):
            return a if depth + 1 >= leaf else a + a * share * chain(depth + 1, leaf)

        def above(depth):
            if depth == self.decide_at:
                return sum(chain(depth, leaf) for leaf in self.leaf_depths) / len(self.leaf_depths)
            return a + shallow * above(depth + 1)

        return above(0)

    def calibrate(self, target):
        """Picks the subdirectories per shallow directory and the share of
        directories below so that the expected size is `target`, with the
        two as close to one share as can be."""
        best = None
        for shallow in range(1, self.fanout[0] + 1):
            lo, hi = 0.0, 1.0
            for _ in range(60):
                mid = (lo + hi) / 2
                lo, hi = (mid, hi) if self.expected(shallow, mid) < target else (lo, mid)
            share = (lo + hi) / 2
            miss = abs(self.expected(shallow, share) - target) / target
            gap = abs(share - shallow / self.mean_fanout())
            if best is None or (miss, gap) < best[0]:
                best = ((round(miss, 3), gap), shallow, share)
        _, self.shallow, self.dir_share = best
        return self


def make_name(rng, is_dir, index, plant_rate, style="plain"):
    if style == "mixed":
        return make_mixed_name(rng, is_dir, index, plant_rate)
    roll = rng.random()
    pool = ASCII_WORDS if roll < 0.5 else VIETNAMESE_WORDS if roll < 0.8 else OTHER_WORDS
    words = [rng.choice(pool) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.15:
        words.append(rng.choice(ASCII_WORDS + VIETNAMESE_WORDS + OTHER_WORDS))
    if rng.random() < plant_rate:
        words.insert(rng.randint(0, len(words)), rng.choice(PLANTED_FORMS))
    name = rng.choice(SEPARATORS).join(words)
    if pool is VIETNAMESE_WORDS and rng.random() < 0.2:
        name = unicodedata.normalize("NFD", name)
    # The index keeps names unique within their directory.
    name += rng.choice(["_", " ", "-", " #"]) + str(index)
    if not is_dir:
        name += rng.choice(EXTENSIONS)
    return name.replace("/", "_")


def make_mixed_name(rng, is_dir, index, plant_rate):
    words = []
    for _ in range(rng.randint(1, 4)):
        words.append(rng.choice(rng.choice(MIXED_POOLS)))
    if rng.random() < plant_rate:
        words.insert(rng.randint(0, len(words)), rng.choice(MIXED_PLANTED))
    name = "".join(w + rng.choice(MIXED_SEPARATORS) for w in words[:-1]) + words[-1]
    if rng.random() < 0.2:
        name = unicodedata.normalize("NFD", name)
    while len(name.encode()) > NAME_BYTES:
        name = name[:-1]
    name += rng.choice(["_", " ", "-", " #", "·", "～"]) + str(index)
    if not is_dir:
        name += rng.choice([".txt", ".jpg", ".mp3", ".pdf", ".tệp", ".файл", ".文档", ""])
    name = name.replace("/", "_")
    # "." and ".." are the folder's own entries, never names.
    return name if name.strip(".") else name + "_"


def fill_directory(job):
    """Creates one directory's entries; returns its subdirectories as jobs."""
    root, seed, rel, depth, leaf_depth, shape, plant_rate, style = job
    rng = random.Random(f"{seed}|{rel}")
    if leaf_depth is None and depth == shape.decide_at:
        leaf_depth = rng.choice(shape.leaf_depths)
    count = rng.randint(*shape.fanout)
    if leaf_depth is None:
        dirs = min(count, shape.shallow_dirs())
    elif depth + 1 < leaf_depth:
        want = count * shape.dir_share
        dirs = min(count, int(want) + (1 if rng.random() < want - int(want) else 0))
    else:
        dirs = 0
    dir_slots = set(rng.sample(range(count), dirs))
    base = os.path.join(root, rel) if rel else root
    children = []
    for i in range(count):
        is_dir = i in dir_slots
        name = make_name(rng, is_dir, i, plant_rate, style)
        path = os.path.join(base, name)
        if is_dir:
            os.mkdir(path)
            child = os.path.join(rel, name) if rel else name
            children.append((root, seed, child, depth + 1, leaf_depth, shape, plant_rate, style))
        else:
            os.mknod(path, 0o644 | stat.S_IFREG)
    return count, dirs, children


def fill_subtrees(jobs, processes):
    """Fills the directories of `jobs` and all below them."""
    entries = directories = 0
    # Breadth first on this process until there is work for every process.
    while jobs and len(jobs) < processes * 8:
        job = jobs.pop(0)
        count, dirs, children = fill_directory(job)
        entries, directories = entries + count, directories + dirs
        jobs.extend(children)
    if jobs:
        with multiprocessing.Pool(processes) as pool:
            for count, dirs in pool.imap_unordered(fill_whole, jobs, chunksize=1):
                entries, directories = entries + count, directories + dirs
    return entries, directories


def fill_whole(job):
    entries = directories = 0
    stack = [job]
    while stack:
        count, dirs, children = fill_directory(stack.pop())
        entries, directories = entries + count, directories + dirs
        stack.extend(children)
    return entries, directories


def balanced(root, seed, entries, planted, processes, style="plain"):
    shape = Shape((10, 30), (5, 6, 7), 4).calibrate(entries)
    return fill_subtrees([(root, seed, "", 0, None, shape, planted / entries, style)], processes)


def mixed(root, seed, entries, planted, processes):
    return balanced(root, seed, entries, planted, processes, "mixed")


def skewed(root, seed, entries, planted, processes):
    rate = planted / entries
    rng = random.Random(f"{seed}|top")
    thin_count, top_files = 39, 10
    big_target = entries * 0.9 - 1
    thin_target = (entries - big_target - 1 - thin_count - top_files) / thin_count
    big = Shape((10, 30), (5, 6, 7), 4).calibrate(big_target)
    thin = Shape((2, 6), (6, 8, 10), 1).calibrate(thin_target)
    jobs = []
    for i in range(thin_count + 1 + top_files):
        is_dir = i <= thin_count
        name = make_name(rng, is_dir, i, rate)
        if is_dir:
            os.mkdir(os.path.join(root, name))
            jobs.append((root, seed, name, 0, None, big if i == 0 else thin, rate, "plain"))
        else:
            os.mknod(os.path.join(root, name), 0o644 | stat.S_IFREG)
    entries, dirs = fill_subtrees(jobs, processes)
    return entries + thin_count + 1 + top_files, dirs + thin_count + 1


def wide(root, seed, entries, planted, _processes):
    rng = random.Random(f"{seed}|wide")
    rate = planted / entries
    folder = os.path.join(root, "Thư mục rộng")
    os.mkdir(folder)
    for i in range(entries):
        os.mknod(os.path.join(folder, make_name(rng, False, i, rate)), 0o644 | stat.S_IFREG)
    return entries + 1, 1


def flat(root, seed, entries, planted, _processes):
    rng = random.Random(f"{seed}|flat")
    rate = planted / entries
    for i in range(entries):
        os.mknod(os.path.join(root, make_name(rng, False, i, rate)), 0o644 | stat.S_IFREG)
    return entries, 0


def folders(root, seed, count, planted, holding_share):
    """`count` folders directly in ROOT, each holding one file at the odds
    of `holding_share`."""
    rng = random.Random(f"{seed}|folders|{holding_share}")
    rate = planted / (count * (1 + holding_share))
    entries = 0
    for i in range(count):
        folder = os.path.join(root, make_name(rng, True, i, rate))
        os.mkdir(folder)
        entries += 1
        if rng.random() < holding_share:
            os.mknod(os.path.join(folder, make_name(rng, False, 0, rate)), 0o644 | stat.S_IFREG)
            entries += 1
    return entries, count


def empty_dirs(root, seed, count, planted, _processes):
    return folders(root, seed, count, planted, 0.0)


def sparse_dirs(root, seed, count, planted, _processes):
    return folders(root, seed, count, planted, 0.1)


def deep(root, seed, levels, planted, _processes):
    rng = random.Random(f"{seed}|deep")
    files_per_level = 3
    rate = planted / (levels * (files_per_level + 1))
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"
    entries = 0
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(levels):
            for i in range(files_per_level):
                os.mknod(make_name(rng, False, i, rate), 0o644 | stat.S_IFREG, dir_fd=fd)
            name = letters[level % len(letters)]
            os.mkdir(name, dir_fd=fd)
            entries += files_per_level + 1
            child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
    finally:
        os.close(fd)
    return entries, levels


KINDS = {
    "balanced": (balanced, 1_000_000),
    "skewed": (skewed, 500_000),
    "wide": (wide, 200_000),
    "flat": (flat, 200_000),
    "empty-dirs": (empty_dirs, 100_000),
    "sparse-dirs": (sparse_dirs, 100_000),
    "mixed": (mixed, 200_000),
    "deep": (deep, 2_000),
}


def main():
    parser = argparse.ArgumentParser(description="Builds a benchmark tree.")
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("root")
    parser.add_argument("--entries", type=int)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--planted", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    build, default_size = KINDS[args.kind]
    os.mkdir(args.root)
    entries, directories = build(args.root, args.seed, args.entries or default_size,
                                 args.planted, max(1, args.jobs))
    json.dump({"kind": args.kind, "entries": entries, "directories": directories}, sys.stdout)
    print()


if __name__ == "__main__":
    main()
