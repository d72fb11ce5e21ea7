#!/usr/bin/python3
"""Converts a folder tree of PSD and PSB documents to PNG on a Dask cluster,
through the Python binding: one task a document, progress as they finish,
and every failure collected with its reason rather than stopping the run.

    convert_tree.py SRC OUT [--scheduler ADDRESS | --workers N] [--render]

Each document SRC/a/b.psd becomes OUT/a/b.png: its stored composite, or with
--render the best composite (the stored one where it is usable, else the
layers drawn). OUT/failures.json lists what failed. Without --scheduler a
local cluster of N worker processes runs the tasks. Every worker needs
`import tessarine` to work (pip install --no-build-isolation . on each).
Exit status: 0 when every document converted, 1 otherwise.
"""
import argparse
import json
import logging
import os
import sys
import time

SUFFIXES = (".psd", ".psb")


def documents(src):
    """Paths below src, relative to it, sorted so that runs are repeatable."""
    found = []
    for folder, subfolders, files in os.walk(src):
        subfolders.sort()
        for name in sorted(files):
            if name.lower().endswith(SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), src))
    return found


def convert(src, out, relative, render=False):
    """One task: one document to one PNG. Runs on a worker; returns what the
    run reports. An exception is the failure the run collects."""
    import tessarine  # on the worker

    target = os.path.join(out, os.path.splitext(relative)[0] + ".png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    doc = tessarine.open(os.path.join(src, relative))
    if render:
        state = doc.provenance[0]
        if state == "usable":
            doc.save_png(target)
        else:
            doc.save_render_png(target)
    else:
        doc.save_png(target)
    return {"file": relative, "png": os.path.relpath(target, out), "width": doc.width, "height": doc.height,
            "layers": len(doc.layers), "warning": doc.open_message or None}


def convert_tree(client, src, out, render=False, progress=None):
    """Submits a task per document to the client's cluster and waits for
    them all. Returns (converted, failures): the reports of the documents
    done, and {"file", "error"} for each that failed."""
    from distributed import as_completed

    names = documents(src)
    futures = {client.submit(convert, src, out, name, render, pure=False, key="convert-" + name): name
               for name in names}
    converted, failures = [], []
    started = time.monotonic()
    for n, future in enumerate(as_completed(futures), 1):
        name = futures[future]
        try:
            converted.append(future.result())
        except Exception as e:  # the document's own failure, in words
            failures.append({"file": name, "error": "%s: %s" % (type(e).__name__, e)})
        if progress:
            progress(n, len(names), len(failures), time.monotonic() - started)
    converted.sort(key=lambda r: r["file"])
    failures.sort(key=lambda r: r["file"])
    return converted, failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("src")
    parser.add_argument("out")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (tcp://host:8786)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2, help="local worker processes")
    parser.add_argument("--render", action="store_true", help="the best composite instead of the stored one")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    terminal = sys.stderr.isatty()

    def progress(done, total, failed, seconds):
        # One line redrawn on a terminal; into a log, a line per tenth.
        if terminal or done == total or done % max(total // 10, 1) == 0:
            print("%s%d/%d documents, %d failed, %.1f s" % ("\r" if terminal else "", done, total, failed, seconds),
                  end="" if terminal else "\n", file=sys.stderr)

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        # The failures are reported below, once: not also in the workers' logs.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None, silence_logs=logging.CRITICAL)
        client = Client(cluster)
    try:
        converted, failures = convert_tree(client, os.path.abspath(args.src), os.path.abspath(args.out),
                                           args.render, progress)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if terminal:
        print(file=sys.stderr)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "failures.json"), "w") as f:
        json.dump(failures, f, indent=2)
    print("%d converted, %d failed" % (len(converted), len(failures)))
    for failure in failures:
        print("  %s: %s" % (failure["file"], failure["error"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
