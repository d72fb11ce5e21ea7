#!/usr/bin/python3
"""Checks the host example against the command-line tool.

  check.py --tool TESSARINE --host HOST... --sample FILE.psd --work DIR

HOST is the command that runs the host program (for the DLL: `wine host.exe`).
The host must print the canvas and the pixel layers with the facts the
tool's `info --json` gives for them (in the host's own table), write
composite.png and layer-<k>.png byte for byte as `tessarine export
--png-level 6` in its older form does (libpng's defaults), and read back from its merged DIB section the
composite with colours premultiplied by alpha (c * a // 255), top row first.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

from PIL import Image

CANVAS_KEYS = ("width:", "height:", "colour mode:", "bits per pixel:", "layers:")


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: exit {r.returncode}\n{r.stderr.decode(errors='replace')}")
    return r.stdout.decode("utf-8")


def listing(text):
    """The canvas lines and the layer table (up to its first blank line)."""
    lines = text.split("\n")
    canvas = [l for l in lines if l.startswith(CANVAS_KEYS)]
    table = []
    for i, l in enumerate(lines):
        if l.startswith("index "):
            for row in lines[i:]:
                if not row.strip():
                    break
                table.append(row)
            break
    return canvas + table


def expected_listing(doc):
    """The lines the host prints for a document, from the tool's JSON."""
    lines = [f"width:         {doc['width']}", f"height:        {doc['height']}",
             f"colour mode:   {doc['colorMode']}", f"bits per pixel: {doc['bitsPerPixel']}",
             f"layers:        {doc['layerCount']}"]
    if doc["layers"]:
        lines.append(f"{'index':>5}  {'name':<32} {'left':>8} {'top':>8} {'right':>8} {'bottom':>8} "
                     f"{'opacity':>7} {'bpp':>4}")
    for l in doc["layers"]:
        # %-32s pads bytes, not characters.
        name = l["name"] + " " * max(0, 32 - len(l["name"].encode("utf-8")))
        lines.append(f"{l['index']:5d}  {name} {l['left']:8d} {l['top']:8d} {l['right']:8d} {l['bottom']:8d} "
                     f"{l['opacity']:7d} {l['bitsPerPixel']:4d}")
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--host", required=True, nargs="+")
    ap.add_argument("--sample", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    want_dir = os.path.join(a.work, "tool")
    got_dir = os.path.join(a.work, "host")
    os.makedirs(want_dir)
    os.makedirs(got_dir)
    failures = []

    want = expected_listing(json.loads(run([a.tool, "info", "--json", a.sample])))
    host_out = run(a.host + [a.sample, got_dir])
    got = listing(host_out)
    if len(want) < len(CANVAS_KEYS):
        failures.append("tessarine info printed no canvas")
    if got != want:
        failures.append("listing differs:\n  tool: " + "\n        ".join(want) +
                        "\n  host: " + "\n        ".join(got))

    run([a.tool, "export", "--png-level", "6", a.sample, want_dir])
    want_png = sorted(f for f in os.listdir(want_dir)
                      if f == "composite.png" or f.startswith("layer-"))
    got_png = sorted(f for f in os.listdir(got_dir) if f.endswith(".png"))
    if want_png != got_png:
        failures.append(f"PNG files differ: tool {want_png}, host {got_png}")
    for name in sorted(set(want_png) & set(got_png)):
        with open(os.path.join(want_dir, name), "rb") as f1, open(os.path.join(got_dir, name), "rb") as f2:
            if f1.read() != f2.read():
                failures.append(f"{name} is not byte-identical")

    # The merged section's bits: BGRA, premultiplied, rows top-down.
    composite = Image.open(os.path.join(want_dir, "composite.png")).convert("RGBA")
    expected = bytearray()
    for r, g, b, alpha in composite.getdata():
        expected += bytes((b * alpha // 255, g * alpha // 255, r * alpha // 255, alpha))
    w, h = composite.size
    header = f"merged:        {w} x {h}, 32 bits, compression 0, {w * h * 4} bytes, rows of {w * 4} bytes"
    if header not in host_out.split("\n"):
        failures.append(f"merged section header: want '{header}'")
    with open(os.path.join(got_dir, "merged.bgra"), "rb") as f:
        if f.read() != bytes(expected):
            failures.append("merged.bgra is not the premultiplied composite")

    for f in failures:
        print("FAIL", f)
    print(f"host check: {len(want_png)} PNG files, {len(got) - len(CANVAS_KEYS)} listing rows, "
          f"{'ok' if not failures else str(len(failures)) + ' failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
