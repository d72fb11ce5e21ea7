#!/usr/bin/python3
"""Renders corpus files whose stored composite is a placeholder and compares
each render with the one psd-tools (Debian's python3-psd-tools, run as a black
box) makes of the same file with composite(force=True): at least 95 % of the
pixels within +-8 on every channel, both flattened onto white (the colour
of a fully transparent pixel means nothing). The files are ones that use
only what both renderers draw. Given the tool, `tessarine render FILE -o
OUT.png` must write the same picture as the library's render.

  check_placeholder_render.py CORPUS_FILES_DIR [TOOL]
"""
import logging
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import tessarine

FILES = ["agpsd__read__smart-filter__src.psd", "psdtools__layer-name-emoji.psd"]
TOLERANCE = 8
SHARE = 0.95


def over_white(rgba):
    a = rgba[..., 3:4].astype(np.float64) / 255.0
    return np.rint(rgba[..., :3].astype(np.float64) * a + 255.0 * (1.0 - a))


def main():
    try:
        from psd_tools import PSDImage
    except ImportError:
        print("skipped: psd-tools is not installed (scripts/setup.sh installs python3-psd-tools)")
        return 0
    warnings.filterwarnings("ignore")
    logging.disable(logging.CRITICAL)
    folder = sys.argv[1]
    tool = sys.argv[2] if len(sys.argv) > 2 else None
    failed = 0
    for name in FILES:
        path = os.path.join(folder, name)
        doc = tessarine.open(path)
        state = doc.provenance[0]
        ours = doc.render()
        theirs = np.asarray(PSDImage.open(path).composite(force=True).convert("RGBA"))
        share = float((np.abs(over_white(ours) - over_white(theirs)) <= TOLERANCE).all(axis=-1).mean())
        ok = state == "placeholder" and share >= SHARE and not doc.last_render_gaps
        same_from_tool = ""
        if tool is not None:
            from PIL import Image
            with tempfile.TemporaryDirectory() as scratch:
                out = os.path.join(scratch, "render.png")
                run = subprocess.run([tool, "render", path, "-o", out], capture_output=True)
                drawn = np.asarray(Image.open(out).convert("RGBA")) if run.returncode == 0 else None
            if drawn is None or drawn.shape != ours.shape or not (drawn == ours).all():
                ok = False
                same_from_tool = " (the tool's render differs)"
        failed += not ok
        print("%s %s: %.2f %% of pixels within %d of psd-tools%s%s" % (
            "ok  " if ok else "FAIL", name, 100 * share, TOLERANCE,
            "" if state == "placeholder" else " (stored composite not judged a placeholder)", same_from_tool))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
