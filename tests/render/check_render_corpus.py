#!/usr/bin/python3
"""Renders every layered corpus file whose stored composite is usable and
compares the render with that composite, the editor's own rendering.

  check_render_corpus.py CORPUS_FILES_DIR [--verbose] [--min-drawn R] [--min-all R]

A file matches when at least 99 % of its pixels are within +-2 of the stored
composite on every channel. The render is flattened onto white and compared
with the stored composite over white: the editor stores the colour of a
transparent composite matted onto white already (its fully transparent
pixels are white: that is the test), so its stored colour is taken as it
stands; other writers store it straight and it is flattened too. Where the stored
composite has transparency the alphas are compared as well. Files are counted in two sets: (a) those whose visible
layers use only what the renderer draws (its report lists no gaps), (b) all
of them. The run fails when a rate falls below its minimum.
"""
import os
import sys

import numpy as np
import tessarine

TOLERANCE = 2
SHARE = 0.99


def over_white(rgba):
    a = rgba[..., 3:4].astype(np.float64) / 255.0
    return rgba[..., :3].astype(np.float64) * a + 255.0 * (1.0 - a)


def is_matted(stored):
    """Matted onto white: every fully transparent pixel is white."""
    clear = stored[..., 3] == 0
    return bool(clear.any()) and bool((stored[clear][:, :3] == 255).all())


def compare(rendered, stored, matted):
    """The share of pixels within TOLERANCE on every channel."""
    # The editor stores the colour of a transparent composite matted onto
    # white already (a pixel of alpha 0 is white); other writers store it
    # straight.
    a = over_white(rendered)
    b = stored[..., :3].astype(np.float64) if matted else over_white(stored)
    if not (stored[..., 3] == 255).all():
        a = np.concatenate([a, rendered[..., 3:4].astype(np.float64)], axis=-1)
        b = np.concatenate([b, stored[..., 3:4].astype(np.float64)], axis=-1)
    close = (np.abs(np.rint(a) - b) <= TOLERANCE).all(axis=-1)
    return float(close.mean())


def main():
    args = sys.argv[1:]
    verbose = "--verbose" in args
    minimum = {"drawn": 0.0, "all": 0.0}
    for key, flag in (("drawn", "--min-drawn"), ("all", "--min-all")):
        if flag in args:
            minimum[key] = float(args[args.index(flag) + 1])
    folder = args[0]
    drawn_total = drawn_match = all_total = all_match = 0
    misses = []
    for name in sorted(os.listdir(folder)):
        try:
            doc = tessarine.open(os.path.join(folder, name))
        except tessarine.Error:
            continue
        state, evidence, _ = doc.provenance
        if evidence == "no layers" or state != "usable" or doc.composite_only or doc.without_pixels:
            continue
        try:
            rendered = doc.render()
        except tessarine.Error as e:
            misses.append((name, "render failed: %s" % e, 0.0, False))
            all_total += 1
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
        if not ok:
            misses.append((name, "; ".join("%s: %s" % (k, ", ".join(v)) for k, v in sorted(gaps.items())),
                           share, only_drawn))
        if verbose:
            print("%-60s %6.2f%% %s %s" % (name, 100 * share, "match" if ok else "MISS",
                                           "" if only_drawn else "(gaps)"))
    for name, why, share, only_drawn in misses:
        print("miss %s %.2f%%%s: %s" % (name, 100 * share, " [only drawn features]" if only_drawn else "", why))
    rate_drawn = drawn_match / drawn_total if drawn_total else 1.0
    rate_all = all_match / all_total if all_total else 1.0
    print("(a) only drawn features: %d of %d match (%.1f %%)" % (drawn_match, drawn_total, 100 * rate_drawn))
    print("(b) all with a usable composite: %d of %d match (%.1f %%)" % (all_match, all_total, 100 * rate_all))
    return 0 if rate_drawn >= minimum["drawn"] and rate_all >= minimum["all"] else 1


if __name__ == "__main__":
    sys.exit(main())
