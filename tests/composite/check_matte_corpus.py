#!/usr/bin/python3
"""The stored composites of the corpus, matted on white or not, against the
straight composite the library hands out and against its render.

  check_matte_corpus.py CORPUS_DIR [--verbose]

For every RGB and grayscale file of files/ and render/ with transparency in
its stored composite:
  * the verdict follows the rule: matted only when every clear pixel is
    white; a straight one has a clear pixel that is not, or a partial one
    darker than a blend over white; a straight one is handed out as stored;
  * a matted one is handed out as c = (m - 255 (1 - a)) / a, rounded and
    clamped (colour 0 where alpha is 0), computed here on its own;
  * where the render is exact (a usable stored composite, every visible
    feature drawn: the render report lists no gaps), the straight composite
    matches the render premultiplied (at least 99 % of the pixels within 2 on
    every channel, alpha too), and at least one such file with soft edges
    shows the stored colour taken as straight does not.
Prints `N passed, M failed` and exits non-zero on a failure.
"""
import os
import sys

import numpy as np
import tessarine

TOLERANCE = 2
SHARE = 0.99


def premultiplied(rgba):
    a = rgba[..., 3:4].astype(np.float64)
    return np.concatenate([np.rint(rgba[..., :3].astype(np.float64) * a / 255.0), a], axis=-1)


def share_within(a, b):
    return float((np.abs(premultiplied(a) - premultiplied(b)) <= TOLERANCE).all(axis=-1).mean())


def unmatted(stored):
    m = stored[..., :3].astype(np.int64)
    a = stored[..., 3:4].astype(np.int64)
    lifted = m + a - 255
    safe = np.maximum(a, 1)
    c = np.clip((lifted * 255 + safe // 2) // safe, 0, 255)
    c = np.where(lifted <= 0, 0, c)
    c = np.where(a == 0, 0, np.where(a == 255, m, c))
    return np.concatenate([c, a], axis=-1).astype(np.uint8)


def main():
    corpus = sys.argv[1]
    verbose = "--verbose" in sys.argv
    passed = failed = 0
    exact_soft = []  # (name, straight share, stored share)
    for folder in ("files", "render"):
        base = os.path.join(corpus, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.lower().endswith((".psd", ".psb")):
                continue
            try:
                doc = tessarine.open(os.path.join(base, name))
            except tessarine.Error:
                continue
            if doc.color_mode not in (1, 3) or doc.width <= 0:  # grayscale, RGB
                continue
            matte = doc.matte
            stored = doc.stored_composite()
            straight = doc.composite()
            clear = stored[..., 3] == 0
            partial = (stored[..., 3] > 0) & (stored[..., 3] < 255)
            if not clear.any() and not partial.any():
                continue
            problems = []
            white = bool((stored[clear][:, :3] == 255).all()) if clear.any() else True
            if matte["matted"] and not white:
                problems.append("matted, yet a clear pixel is not white")
            if matte["evidence"] == "not white where clear" and white:
                problems.append("said not white where clear, yet every clear pixel is white")
            if not matte["matted"] and not np.array_equal(straight, stored):
                problems.append("straight, yet not handed out as stored")
            if matte["matted"] and not np.array_equal(straight, unmatted(stored)):
                problems.append("not un-matted by the formula")
            line = "%-58s %-22s clear %7d partial %6d" % (name, matte["evidence"], int(clear.sum()), int(partial.sum()))
            state, evidence, _ = doc.provenance
            if (matte["matted"] and state == "usable" and evidence != "no layers" and not doc.composite_only
                    and not doc.without_pixels):
                rendered = doc.render()
                if not doc.last_render_gaps:
                    got, was = share_within(straight, rendered), share_within(stored, rendered)
                    line += "  render: straight %.2f %%, stored as straight %.2f %%" % (100 * got, 100 * was)
                    if got < SHARE:
                        problems.append("the straight composite is %.2f %% within %d of the render" %
                                        (100 * got, TOLERANCE))
                    if partial.any():
                        exact_soft.append((name, got, was))
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
                if verbose:
                    print("PASS " + line)
    if not exact_soft:
        print("skipped: no file with soft edges renders exactly")
    elif not any(was < SHARE for _, _, was in exact_soft):
        failed += 1
        print("FAIL no exact file shows the stored colour taken as straight off the render")
    for name, got, was in exact_soft:
        print("exact render, soft edges: %s straight %.2f %%, stored as straight %.2f %%" % (name, 100 * got, 100 * was))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
