#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""legibility_report.py [--pictures] SCORES: the tables of bench/legibility.sh
from its scores, one line a reading:

    VARIANT KIND NAME SET METHOD READ TRUTH BYTES

VARIANT is "clean" or a damaged copy (bench/degrade.py); METHOD "original"
is OCR reading the picture itself (for a damaged copy, the copy); BYTES is
n/a for it. Tuning and held-out pictures are tabled apart; each table gives
per kind and method the words read (of the truth, of what OCR reads in the
clean originals and, for a damaged copy, of what the same method reads in
the clean copies), the bytes and their ratio to threshold's, and the worst
picture of the kind. Then the goals of the default. --pictures: a line a
picture, variant and method instead."""
import collections
import sys


def load(path):
    rows = []
    with open(path) as file:
        for line in file:
            variant, kind, name, subset, method, read, truth, byte_count = line.split()
            rows.append(dict(variant=variant, kind=kind, name=name, set=subset, method=method,
                             read=int(read), truth=int(truth),
                             bytes=None if byte_count == "n/a" else int(byte_count)))
    return rows


def ordered(values):
    return list(dict.fromkeys(values))


def percent(part, whole):
    return "%3.0f %%" % (100.0 * part / whole) if whole else "  n/a"


def ratio(part, whole):
    return "%.2f" % (part / whole) if part is not None and whole else "n/a"


class Table:
    """Sums of one set of pictures, by (variant, kind, method)."""

    def __init__(self, rows):
        self.rows = rows
        self.variants = ordered(r["variant"] for r in rows)
        self.kinds = ordered(r["kind"] for r in rows)
        self.methods = ordered(["original"] + [r["method"] for r in rows])
        self.by = collections.defaultdict(list)
        for r in rows:
            self.by[r["variant"], r["kind"], r["method"]].append(r)
            self.by[r["variant"], "all", r["method"]].append(r)

    def read(self, variant, kind, method):
        return sum(r["read"] for r in self.by[variant, kind, method])

    def truth(self, variant, kind, method):
        return sum(r["truth"] for r in self.by[variant, kind, method])

    def bytes(self, variant, kind, method):
        rows = self.by[variant, kind, method]
        if not rows or any(r["bytes"] is None for r in rows):
            return None
        return sum(r["bytes"] for r in rows)

    def original(self, kind, method):
        # What OCR reads in the clean originals of the pictures `method`
        # was measured on.
        names = {r["name"] for r in self.by["clean", kind, method] or self.by[self.variants[0], kind, method]}
        return sum(r["read"] for r in self.by["clean", kind, "original"] if r["name"] in names)

    def worst(self, variant, kind, method):
        rows = self.by[variant, kind, method]
        if not rows:
            return ""
        r = min(rows, key=lambda r: (r["read"] / r["truth"] if r["truth"] else 1.0, r["name"]))
        return "%s %s" % (r["name"], percent(r["read"], r["truth"]).strip())

    def share_of_clean(self, variant, kind, method):
        if variant == "clean" or not self.by["clean", kind, method]:
            return "n/a"
        clean = {r["name"]: r["read"] for r in self.by["clean", kind, method]}
        rows = self.by[variant, kind, method]
        return percent(sum(r["read"] for r in rows), sum(clean.get(r["name"], 0) for r in rows))


HEADER = "%-12s %-10s %6s %6s %6s %7s %8s %8s %6s  %s"


def variant_table(table, variant):
    if variant == "clean":
        title = "clean copies"
    elif variant.startswith("wide"):
        title = ("copies %s times the fit width, fitted  (method original: OCR reading the copy fitted by "
                 "area averaging)" % variant[4:])
    else:
        title = "copies damaged by %s  (method original: OCR reading the damaged copy itself)" % variant
    print()
    print(title)
    print(HEADER % ("kind", "method", "words", "truth", "read", "of orig", "of clean", "bytes", "x thr",
                    "worst picture"))
    for kind in table.kinds + ["all"]:
        threshold = table.bytes(variant, kind, "threshold")
        for method in table.methods:
            if not table.by[variant, kind, method]:
                continue
            words = table.read(variant, kind, method)
            byte_count = table.bytes(variant, kind, method)
            print(HEADER % (kind, method, words, table.truth(variant, kind, method),
                            percent(words, table.truth(variant, kind, method)),
                            percent(words, table.original(kind, method)),
                            table.share_of_clean(variant, kind, method),
                            byte_count if byte_count is not None else "n/a",
                            ratio(byte_count, threshold),
                            table.worst(variant, kind, method) if kind != "all" else ""))


def summary(table):
    """Method by variant, all kinds: words of the clean originals' read, and
    bytes over threshold's."""
    print()
    print("all kinds: words read, of what OCR reads in the clean originals / bytes x threshold's")
    print("%-10s" % "method" + "".join("%16s" % v for v in table.variants))
    for method in table.methods:
        cells = []
        for variant in table.variants:
            if not table.by[variant, "all", method]:
                cells.append("%16s" % "")
                continue
            words = table.read(variant, "all", method)
            share = percent(words, table.original("all", method)).strip()
            byte_ratio = ratio(table.bytes(variant, "all", method), table.bytes(variant, "all", "threshold"))
            cells.append("%16s" % (share + " / " + byte_ratio if method != "original" else share))
        print("%-10s" % method + "".join(cells))


def verdict(ok):
    return "met" if ok else "MISSED"


def goals(table):
    if not table.by["clean", "all", "default"]:
        return
    fixed = [m for m in table.methods if m not in ("original", "default")]
    print()
    print("goals of the default:")
    original_all = table.original("all", "default")
    words = table.read("clean", "all", "default")
    print("  clean, all kinds: %d of the originals' %d words, %s: %s (goal at least 90 %%)"
          % (words, original_all, percent(words, original_all).strip(), verdict(words >= 0.9 * original_all)))
    for variant in table.variants:
        for kind in table.kinds:
            if not table.by[variant, kind, "default"]:
                continue
            default = table.read(variant, kind, "default")
            candidates = [(table.read(variant, kind, m), m) for m in fixed if table.by[variant, kind, m]]
            best, best_name = max(candidates) if candidates else (0, "none")
            line = "  %-8s %-12s default %4d words, best fixed (%s) %d: %s" % (
                variant, kind, default, best_name, best, verdict(default >= best))
            threshold = table.bytes(variant, kind, "threshold")
            byte_count = table.bytes(variant, kind, "default")
            if variant == "clean" and threshold:
                limit = 1.5 if kind == "scans" else 1.15
                line += "; bytes %.2fx threshold's: %s (goal %.2fx)" % (
                    byte_count / threshold, verdict(byte_count <= limit * threshold), limit)
            if variant != "clean" and table.by["clean", kind, "default"]:
                clean = table.read("clean", kind, "default")
                line += "; %s of its clean %d: %s" % (percent(default, clean).strip(), clean,
                                                       verdict(default >= 0.9 * clean) if clean else "n/a")
            print(line)


def pictures(rows):
    print("%-9s %-12s %-14s %-9s %-10s %6s %6s %6s %8s" % ("variant", "kind", "picture", "set", "method",
                                                           "words", "truth", "read", "bytes"))
    for r in rows:
        print("%-9s %-12s %-14s %-9s %-10s %6d %6d %6s %8s" % (
            r["variant"], r["kind"], r["name"], r["set"], r["method"], r["read"], r["truth"],
            percent(r["read"], r["truth"]), r["bytes"] if r["bytes"] is not None else "n/a"))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--pictures"] and len(args) == 2:
        rows = load(args[1])
        variants = ordered(r["variant"] for r in rows)
        rows.sort(key=lambda r: (variants.index(r["variant"]), r["kind"], r["name"]))
        pictures(rows)
        return
    if len(args) != 1:
        sys.exit(__doc__)
    rows = load(args[0])
    for subset in ("tuning", "held-out"):
        chosen = [r for r in rows if r["set"] == subset]
        if not chosen:
            continue
        names = ordered(r["name"] for r in chosen)
        print()
        print("=" * 100)
        print("%s pictures (%d): %s%s" % (subset, len(names), " ".join(names),
                                         "  -- never used for tuning" if subset == "held-out" else ""))
        print("=" * 100)
        table = Table(chosen)
        for variant in table.variants:
            variant_table(table, variant)
        summary(table)
        goals(table)


if __name__ == "__main__":
    main()
