#!/usr/bin/python3
"""Renders every layered corpus file whose stored composite is usable and
compares the render with that composite, the editor's own rendering.

  check_render_corpus.py FOLDER [FOLDER ...] [--anchor TSV] [--verbose]
                         [--min-core R] [--min-all R] [--min-drawn R]
                         [--max-silent N]

A file matches when at least 99 % of its pixels are within +-2 of the stored
composite on every channel. The render is flattened onto white and compared
with the stored composite over white: the editor stores the colour of a
transparent composite matted onto white already (its fully transparent
pixels are white: that is the test), so its stored colour is taken as it
stands; other writers store it straight and it is flattened too. Where the
stored composite has transparency the alphas are compared as well.

Which files are scored, which are core and what they use come from
render-anchor.tsv (by default the one beside the first folder): its `class`,
`core` and `features` columns, and psd-tools 1.18's verdicts printed beside
ours. Without it the files whose composite our provenance calls usable are
scored. Rates are printed by family (core, adjustments, effects, CMYK/Lab,
vector masks) and for (a) the files whose render names no gap and (b) all.
A miss whose render names no gap is a silent miss. The run fails when a rate
falls below its minimum, when there are more silent misses than allowed, or
when our provenance calls a file the anchor scores a placeholder (or the
other way round).
"""
import csv
import os
import sys

import numpy as np

TOLERANCE = 2
SHARE = 0.99
CMYK, LAB = 4, 9
FAMILIES = ("core", "adjustments", "effects", "CMYK/Lab", "vector masks", "other")


def over_white(rgba):
    a = rgba[..., 3:4].astype(np.float64) / 255.0
    return rgba[..., :3].astype(np.float64) * a + 255.0 * (1.0 - a)


def is_matted(stored):
    """Matted onto white: every fully transparent pixel is white."""
    clear = stored[..., 3] == 0
    return bool(clear.any()) and bool((stored[clear][:, :3] == 255).all())


def compare(rendered, stored, matted):
    """The share of pixels within TOLERANCE on every channel."""
    a = over_white(rendered)
    b = stored[..., :3].astype(np.float64) if matted else over_white(stored)
    if not (stored[..., 3] == 255).all():
        a = np.concatenate([a, rendered[..., 3:4].astype(np.float64)], axis=-1)
        b = np.concatenate([b, stored[..., 3:4].astype(np.float64)], axis=-1)
    close = (np.abs(np.rint(a) - b) <= TOLERANCE).all(axis=-1)
    return float(close.mean())


def read_anchor(path):
    if path is None or not os.path.exists(path):
        return None
    with open(path, newline="") as f:
        return {row["file"]: row for row in csv.DictReader(f, delimiter="\t")}


def default_anchor(folder):
    """render-anchor.tsv beside the folder, or beside the folder its files
    link into (a folder of links to the corpus)."""
    for place in [folder] + [os.path.join(folder, n) for n in sorted(os.listdir(folder))[:1]]:
        real = os.path.realpath(place)
        for up in (os.path.dirname(real), os.path.dirname(os.path.dirname(real))):
            candidate = os.path.join(up, "render-anchor.tsv")
            if os.path.exists(candidate):
                return candidate
    return None


def families_of(row, color_mode):
    """The families a scored file counts in: several at once, or "other"."""
    features = set(row["features"].split(",")) if row is not None else set()
    kinds = {f.split(":")[0] for f in features}
    found = []
    if row is not None and row["core"] == "1":
        found.append("core")
    if "adjustment" in kinds or "adj" in kinds:
        found.append("adjustments")
    if "effects" in kinds:
        found.append("effects")
    if color_mode in (CMYK, LAB):
        found.append("CMYK/Lab")
    if "vmask" in kinds or "shape" in kinds:
        found.append("vector masks")
    return found or ["other"]


def option(args, flag, default, kind=float):
    return kind(args[args.index(flag) + 1]) if flag in args else default


def main():
    args = sys.argv[1:]
    verbose = "--verbose" in args
    valued = {"--anchor", "--min-core", "--min-all", "--min-drawn", "--max-silent"}
    folders = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in valued)]
    missing = [f for f in folders if not os.path.isdir(f)]
    folders = [f for f in folders if os.path.isdir(f)]
    if not folders:
        print("skipped: the corpus is absent (%s)" % ", ".join(missing or ["no folder given"]))
        return 0
    for f in missing:
        print("not found, left out: %s" % f)
    import tessarine

    anchor = read_anchor(option(args, "--anchor", default_anchor(folders[0]), str))
    minimum = {"core": option(args, "--min-core", 0.0), "all": option(args, "--min-all", 0.0),
               "drawn": option(args, "--min-drawn", 0.0)}
    max_silent = option(args, "--max-silent", None, int)
    counts = {f: [0, 0, 0, 0] for f in FAMILIES}  # ours matched, scored, psd-tools force, psd-tools layers
    drawn_total = drawn_match = all_total = all_match = 0
    misses, disagreements = [], []
    paths = sorted((name, os.path.join(folder, name)) for folder in folders for name in os.listdir(folder)
                   if name.lower().endswith((".psd", ".psb")))
    for name, path in paths:
        row = anchor.get(name) if anchor is not None else None
        if row is not None and row["class"].startswith("skip:placeholder"):
            try:
                state = tessarine.open(path).provenance[0]
            except tessarine.Error:
                state = "unreadable"
            if state != "placeholder":
                disagreements.append("%s: a placeholder by the anchor (%s), our provenance says %s"
                                     % (name, row["class"], state))
        if anchor is not None and (row is None or row["class"] != "scored"):
            continue
        try:
            doc = tessarine.open(path)
        except tessarine.Error as e:
            if row is not None:
                misses.append((name, "open failed: %s" % e, 0.0, False))
                all_total += 1
            continue
        state, evidence, _ = doc.provenance
        usable = not (evidence == "no layers" or state != "usable" or doc.composite_only or doc.without_pixels)
        if row is None and not usable:
            continue
        if row is not None and not usable:
            disagreements.append("%s: scored by the anchor, our provenance says %s (%s)" % (name, state, evidence))
        family = families_of(row, doc.color_mode)
        try:
            rendered = doc.render()
        except tessarine.Error as e:
            misses.append((name, "render failed: %s" % e, 0.0, False))
            all_total += 1
            for f in family:
                counts[f][1] += 1
            continue
        gaps = doc.last_render_gaps
        stored = doc.stored_composite()
        share = compare(rendered, stored, is_matted(stored))
        ok = share >= SHARE
        only_drawn = not gaps
        all_total += 1
        all_match += ok
        if only_drawn:
            drawn_total += 1
            drawn_match += ok
        for f in family:
            c = counts[f]
            c[0] += ok
            c[1] += 1
            if row is not None:
                c[2] += row["psdtools_force"] == "match"
                c[3] += row["psdtools_layers"] == "match"
        if not ok:
            misses.append((name, "; ".join("%s: %s" % (k, ", ".join(v)) for k, v in sorted(gaps.items())),
                           share, only_drawn))
        if verbose:
            theirs = " psd-tools %s" % row["psdtools_force"] if row is not None else ""
            print("%-60s %6.2f%% %s %s%s" % (name, 100 * share, "match" if ok else "MISS",
                                             "" if only_drawn else "(gaps)", theirs))
    for name, why, share, only_drawn in misses:
        print("miss %s %.2f%%%s: %s" % (name, 100 * share, " [no warning]" if only_drawn else "", why))
    for line in disagreements:
        print("provenance: %s" % line)
    print("family        ours          psd-tools (force)  psd-tools (layers)")
    for f in FAMILIES:
        ours, total, force, layers = counts[f]
        if total == 0:
            continue
        theirs = ("%3d (%5.1f %%)      %3d (%5.1f %%)" % (force, 100 * force / total, layers, 100 * layers / total)
                  if anchor is not None else "")
        print("%-13s %3d of %3d (%5.1f %%)  %s" % (f, ours, total, 100 * ours / total, theirs))
    silent = sum(1 for m in misses if m[3])
    rate_core = counts["core"][0] / counts["core"][1] if counts["core"][1] else 1.0
    rate_drawn = drawn_match / drawn_total if drawn_total else 1.0
    rate_all = all_match / all_total if all_total else 1.0
    print("(a) only drawn features: %d of %d match (%.1f %%)" % (drawn_match, drawn_total, 100 * rate_drawn))
    print("(b) all with a usable composite: %d of %d match (%.1f %%)" % (all_match, all_total, 100 * rate_all))
    print("misses without a warning: %d" % silent)
    failed = []
    if rate_core < minimum["core"]:
        failed.append("core %.3f below %.3f" % (rate_core, minimum["core"]))
    if rate_all < minimum["all"]:
        failed.append("all %.3f below %.3f" % (rate_all, minimum["all"]))
    if rate_drawn < minimum["drawn"]:
        failed.append("only drawn %.3f below %.3f" % (rate_drawn, minimum["drawn"]))
    if max_silent is not None and silent > max_silent:
        failed.append("%d misses without a warning, at most %d allowed" % (silent, max_silent))
    if disagreements:
        failed.append("%d files judged otherwise than the anchor" % len(disagreements))
    for line in failed:
        print("FAIL: %s" % line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
