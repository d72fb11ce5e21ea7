#!/usr/bin/python3
"""Times `tessarine info` and `tessarine export` against other readers of
the same documents.

    bench/peers/run.py TESSARINE_BINARY [DATA_DIR] [--runs N] [--only NAME]
                       [--no-open] [--no-export] [--no-limit | --limit-only]

Each reader is a whole process run as a black box. For every document each
peer that reads it (its first run, not counted, must succeed) is timed in
turn with tessarine -- tessarine, peer, tessarine, peer, ... -- so that each
ratio is taken pair by pair within one run and holds when the machine's
speed drifts. Printed: the medians of the wall times, the median of the
pairwise ratios against the fastest peer, and each process's peak memory
(resident set) next to the bytes of the pictures it gives.

The export rows time the conversion of a document to PNG files: tessarine's
export (the composite and every layer, with the tool's default settings)
against each peer writing the same pictures, each into an emptied folder.
Then the size of tessarine's files against those that libpng's default
settings make of the same pictures (`--png-level 6`).

The render rows pair `tessarine render` of each layered document to a PNG
with `tessarine info` of it (both at the tool's default threads): what
drawing and writing the picture costs beside opening the document.

The machine-limit rows pair `tessarine info -j 1` with limit.cpp, the least
work any reader must do for the same pictures on one core (map, walk,
decode, interleave into BGRA; README.md), and give the median of the
pairwise ratios: how far the full open is from the machine's limit.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"  # Debian's psd-tools, Pillow and numpy import only here

# Title, file name, and whether the file has layers of its own (a flat
# document's one layer is its composite, held once).
DOCUMENTS = [
    ("flat, raw", "flat-raw", False),
    ("flat, RLE", "flat-rle", False),
    ("flat, ZIP", "flat-zip", False),
    ("flat, ZIP + prediction", "flat-zippred", False),
    ("20 layers, RLE", "layers-rle", True),
    ("20 layers, ZIP", "layers-zip", True),
]


def convert_binary():
    # Debian's ImageMagick 6; a `convert` earlier in PATH may be something else.
    for name in ("/usr/bin/convert-im6.q16", "/usr/bin/convert"):
        if os.path.exists(name):
            return name
    return shutil.which("convert")


# Title, file name, and the peers that convert it, each writing what
# tessarine's export writes of it: the composite (a flat document's one layer
# is its composite), or the composite and every layer.
EXPORTS = [
    ("export flat, RLE", "flat-rle", ("ImageMagick", "Pillow", "psd-tools")),
    ("export 20 layers, RLE", "layers-rle", ("ag-psd",)),
]


def node_env(data):
    # ag-psd and pngjs: in NODE_PATH when set, else beside the documents.
    return dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH") or os.path.join(data, "node_modules"))


def peers(data):
    env = node_env(data)
    return [
        ("ImageMagick", lambda f: [convert_binary(), f, "null:"], None),
        ("Pillow", lambda f: [PY, os.path.join(HERE, "read-pillow.py"), f], None),
        ("psd-tools", lambda f: [PY, os.path.join(HERE, "read-psdtools.py"), f], None),
        ("ag-psd", lambda f: ["node", os.path.join(HERE, "read-agpsd.js"), f], env),
    ]


def export_peers(data):
    """Each peer's command line for converting FILE into the folder OUT."""
    env = node_env(data)
    return {
        "ImageMagick": (lambda f, out: [convert_binary(), f + "[0]", os.path.join(out, "composite.png")], None),
        "Pillow": (lambda f, out: [PY, os.path.join(HERE, "export-pillow.py"), f, out], None),
        "psd-tools": (lambda f, out: [PY, os.path.join(HERE, "export-psdtools.py"), f, out], None),
        "ag-psd": (lambda f, out: ["node", os.path.join(HERE, "export-agpsd.js"), f, out], env),
    }


def emptied(folder):
    """The folder, made anew: every run writes into an empty one."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def png_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder) if n.endswith(".png"))


def run_once(argv, env=None, before=None):
    """Wall seconds, exit status and peak resident bytes of one process;
    `before` (untimed) prepares its run."""
    if before is not None:
        before()
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, p.returncode, usage.ru_maxrss * 1024


def paired(a, b, runs, env_b, before_a=None, before_b=None):
    """A and B in turn, after one run of each not counted."""
    run_once(a, None, before_a)
    run_once(b, env_b, before_b)
    ta, tb, ratios, peak_a, peak_b = [], [], [], 0, 0
    for _ in range(runs):
        wa, _, ma = run_once(a, None, before_a)
        wb, _, mb = run_once(b, env_b, before_b)
        ta.append(wa)
        tb.append(wb)
        ratios.append(wa / wb)
        peak_a, peak_b = max(peak_a, ma), max(peak_b, mb)
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios), peak_a, peak_b


def picture_bytes(tool, path, layered):
    """Bytes of the BGRA pictures an open gives: the composite and each layer
    of the file."""
    import json
    doc = json.loads(subprocess.run([tool, "info", "--json", path], capture_output=True, text=True).stdout)
    total = doc.get("width", 0) * doc.get("height", 0) * 4
    if layered:
        for layer in doc.get("layers", []):
            w = max(layer.get("right", 0) - layer.get("left", 0), 0)
            h = max(layer.get("bottom", 0) - layer.get("top", 0), 0)
            total += w * h * 4
    return total


def open_rows(tool, args):
    rows = []
    for title, name, layered in DOCUMENTS:
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.data, name + ".psd")
        mine = [tool, "info", path]
        results = []
        for peer, argv, env in peers(args.data):
            _, code, _ = run_once(argv(path), env)
            if code != 0:
                print("%-24s %-12s cannot read it" % (title, peer), flush=True)
                continue
            t, p, ratio, peak_t, peak_p = paired(mine, argv(path), args.runs, env)
            print("%-24s %-12s tessarine %.3f s (%.0f MB)  peer %.3f s (%.0f MB)  ratio %.2f"
                  % (title, peer, t, peak_t / 1e6, p, peak_p / 1e6, ratio), flush=True)
            results.append((p, peer, t, ratio, peak_t))
        outputs = picture_bytes(tool, path, layered)
        if results:
            p, peer, t, ratio, peak_t = min(results)
            others = ", ".join("%s %.2f s" % (r[1], r[0]) for r in sorted(results))
            rows.append((title, t, others, ratio, peak_t, outputs))
        else:
            rows.append((title, None, "none reads it", None, 0, outputs))
    return rows


def export_rows(tool, args, scratch):
    rows, sizes = [], []
    commands = export_peers(args.data)
    mine_out = os.path.join(scratch, "tessarine")
    peer_out = os.path.join(scratch, "peer")
    for title, name, names in EXPORTS:
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.data, name + ".psd")
        mine = [tool, "export", path, "-o", mine_out]
        results = []
        for peer in names:
            argv, env = commands[peer]
            _, code, _ = run_once(argv(path, peer_out), env, lambda: emptied(peer_out))
            if code != 0 or png_bytes(peer_out) == 0:
                print("%-24s %-12s cannot convert it" % (title, peer), flush=True)
                continue
            t, p, ratio, peak_t, peak_p = paired(mine, argv(path, peer_out), args.runs, env,
                                                 lambda: emptied(mine_out), lambda: emptied(peer_out))
            print("%-24s %-12s tessarine %.3f s (%.0f MB)  peer %.3f s (%.0f MB)  ratio %.2f"
                  % (title, peer, t, peak_t / 1e6, p, peak_p / 1e6, ratio), flush=True)
            results.append((p, peer, t, ratio, peak_t))
        # The same pictures, as libpng's defaults compress them.
        emptied(mine_out)
        run_once(mine, None)
        fast = png_bytes(mine_out)
        emptied(mine_out)
        run_once([tool, "export", "--png-level", "6", path, "-o", mine_out], None)
        sizes.append((title, fast, png_bytes(mine_out)))
        outputs = picture_bytes(tool, path, True)
        if results:
            p, peer, t, ratio, peak_t = min(results)
            others = ", ".join("%s %.2f s" % (r[1], r[0]) for r in sorted(results))
            rows.append((title, t, others, ratio, peak_t, outputs))
        else:
            rows.append((title, None, "none converts it", None, 0, outputs))
    return rows, sizes


def limit_binary(folder):
    """limit.cpp, compiled into `folder`; None when it cannot be.

    Compiled here rather than by CMake: the benchmark targets need Google
    Benchmark and are built by CI, while this one program needs only g++ and
    libdeflate and is wanted only where the peers run; built afresh, it is
    always the source beside this script, at fixed flags (the x86-64
    baseline, which is what the library's own build targets by default)."""
    out = os.path.join(folder, "limit")
    argv = ["g++", "-O2", "-march=x86-64", "-std=c++20", "-Wall", "-Wextra",
            os.path.join(HERE, "limit.cpp"), "-ldeflate", "-o", out]
    try:
        built = subprocess.run(argv, capture_output=True, text=True)
    except OSError as e:
        print("machine limit: cannot run g++ (%s)" % e, file=sys.stderr)
        return None
    if built.returncode != 0:
        print("machine limit: limit.cpp does not build (libdeflate-dev missing?)\n" + built.stderr,
              file=sys.stderr)
        return None
    return out


def render_rows(tool, args, scratch):
    rows = []
    for title, name, layered in DOCUMENTS:
        if not layered or (args.only and name not in args.only):
            continue
        path = os.path.join(args.data, name + ".psd")
        out = os.path.join(scratch, name + ".png")
        t, i, ratio, peak_t, peak_i = paired([tool, "render", path, "-o", out], [tool, "info", path], args.runs, None)
        print("%-24s render %.3f s (%.0f MB)  info %.3f s (%.0f MB)  ratio %.2f"
              % (title, t, peak_t / 1e6, i, peak_i / 1e6, ratio), flush=True)
        rows.append((title, t, i, ratio))
    return rows


def limit_rows(tool, args, limit):
    rows = []
    for title, name, _ in DOCUMENTS:
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.data, name + ".psd")
        # One thread: the limit is one core's, so the library gets one too.
        mine = [tool, "info", "-j", "1", path]
        _, code, _ = run_once([limit, path])
        if code != 0:
            print("%-24s limit cannot read it" % title, flush=True)
            rows.append((title, None, None, None, 0, 0))
            continue
        t, l, ratio, peak_t, peak_l = paired(mine, [limit, path], args.runs, None)
        print("%-24s tessarine -j 1 %.3f s (%.0f MB)  limit %.3f s (%.0f MB)  ratio %.2f"
              % (title, t, peak_t / 1e6, l, peak_l / 1e6, ratio), flush=True)
        rows.append((title, t, l, ratio, peak_t, peak_l))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tessarine")
    ap.add_argument("data", nargs="?", default="peer-data")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", action="append", help="a document's file name (repeatable)")
    ap.add_argument("--no-open", action="store_true", help="leave out the rows of `tessarine info`")
    ap.add_argument("--no-export", action="store_true", help="leave out the rows of `tessarine export`")
    ap.add_argument("--no-limit", action="store_true", help="leave out the machine-limit rows")
    ap.add_argument("--no-render", action="store_true", help="leave out the rows of `tessarine render`")
    ap.add_argument("--limit-only", action="store_true", help="the machine-limit rows alone")
    args = ap.parse_args()
    if args.limit_only:
        args.no_open = args.no_export = args.no_render = True
        args.no_limit = False
    tool = os.path.abspath(args.tessarine)
    for _, name, _ in DOCUMENTS:
        path = os.path.join(args.data, name + ".psd")
        if (not args.only or name in args.only) and not os.path.exists(path):
            print("missing %s: run make-inputs.py first" % path, file=sys.stderr)
            return 1
    rows, sizes, limits, renders = [], [], [], []
    if not args.no_limit:
        with tempfile.TemporaryDirectory() as build:
            limit = limit_binary(build)
            if limit is not None:
                limits = limit_rows(tool, args, limit)
    if not args.no_open:
        rows += open_rows(tool, args)
    if not args.no_export:
        with tempfile.TemporaryDirectory(dir=args.data) as scratch:
            more, sizes = export_rows(tool, args, scratch)
            rows += more
    if not args.no_render:
        with tempfile.TemporaryDirectory(dir=args.data) as scratch:
            renders = render_rows(tool, args, scratch)
    if limits:
        print()
        print("| input | tessarine info -j 1 | machine limit | ratio (pairwise median) | peak memory tessarine / limit |")
        print("|---|---|---|---|---|")
        for title, t, l, ratio, peak_t, peak_l in limits:
            if t is None:
                print("| %s | - | cannot read it | - | - |" % title)
                continue
            print("| %s | %.3f s | %.3f s | %.2f | %.0f MB / %.0f MB |" % (
                title, t, l, ratio, peak_t / 1e6, peak_l / 1e6))
    if renders:
        print()
        print("| input | tessarine render | tessarine info | ratio (pairwise median) |")
        print("|---|---|---|---|")
        for title, t, i, ratio in renders:
            print("| %s | %.3f s | %.3f s | %.2f |" % (title, t, i, ratio))
    if not rows:
        return 0
    print()
    print("| input | tessarine | peers that read or convert it (fastest first) | ratio to the fastest | peak memory / pictures |")
    print("|---|---|---|---|---|")
    for title, t, others, ratio, peak, outputs in rows:
        print("| %s | %s | %s | %s | %.0f MB / %.0f MB = %.2f |" % (
            title, "%.3f s" % t if t is not None else "-", others,
            "%.2f" % ratio if ratio is not None else "-", peak / 1e6, outputs / 1e6,
            peak / outputs if outputs else 0))
    if sizes:
        print()
        print("| PNG files | tessarine's default | libpng's defaults (--png-level 6) | larger by |")
        print("|---|---|---|---|")
        for title, fast, default in sizes:
            print("| %s | %.1f MB | %.1f MB | %+.1f %% |" % (
                title, fast / 1e6, default / 1e6, (fast / default - 1) * 100 if default else 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
