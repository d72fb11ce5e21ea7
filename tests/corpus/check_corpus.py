#!/usr/bin/python3
"""Conformance over the real-file corpus.

  check_corpus.py TESSARINE CORPUS_DIR OUT_DIR KNOWN_FAILURES

Runs `tessarine info --json` and `tessarine export` on every file, then:
  * every file of files/ opens and its header matches expected.json;
  * every file of unsupported/ and beyond/ opens: the tool reads large and
    32-bit documents (PSDFile's refusal of them is test_api's business);
  * no file of any folder crashes the tool (exit status above 1 or a signal);
  * compare.py (header, layers, records, pictures) and compare_attachments.py
    pass on every file of files/ against expected/ and of beyond/ against
    beyond/expected/, except those listed in KNOWN_FAILURES, each with its
    reason; a listed file that passes is reported so the list can shrink.
Prints `N passed, M failed` per check and exits non-zero on any failure.
"""
import json
import os
import subprocess
import sys


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


# Attachment kinds the expected outputs predate: the records they read are
# checked against the independent readings of content/ by their own tests,
# and are left out of the comparison with the expected attachments.
NEWER_KINDS = {"Text", "VectorMask", "VectorShapeMask", "ShapeOrigination", "VectorStroke", "VectorContent",
               "PlacedLayer", "SmartObject", "MultiEffects"}


def without_newer_kinds(actual, copy):
    """A copy of ACTUAL's outputs for compare_attachments.py: each info.json
    without the attachments of NEWER_KINDS, the pattern pictures linked."""
    for name in sorted(os.listdir(actual)) if os.path.isdir(actual) else ():
        src, dest = os.path.join(actual, name), os.path.join(copy, name)
        os.makedirs(dest, exist_ok=True)
        for f in os.listdir(dest):
            os.remove(os.path.join(dest, f))
        for f in os.listdir(src):
            if f.startswith("pattern-") and f.endswith(".png"):
                os.symlink(os.path.abspath(os.path.join(src, f)), os.path.join(dest, f))
        info_path = os.path.join(src, "info.json")
        if not os.path.exists(info_path):
            continue
        with open(info_path) as f:
            text = f.read()
        try:
            info = json.loads(text)
        except ValueError:
            info = None
        if isinstance(info, dict):
            for record in info.get("records") or ():
                if isinstance(record.get("attachments"), list):
                    record["attachments"] = [a for a in record["attachments"] if a.get("kind") not in NEWER_KINDS]
            text = json.dumps(info)
        with open(os.path.join(dest, "info.json"), "w") as f:
            f.write(text)
    return copy


def main():
    tool, corpus, out, known_path = sys.argv[1:5]
    known = {}
    with open(known_path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            check, name, reason = (line.split(None, 2) + ["", ""])[:3]
            known[(check, name)] = reason
    failures = 0

    crashes = []
    header_pass = header_fail = 0
    for folder in ("files", "unsupported", "malformed", "beyond"):
        base = os.path.join(corpus, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            if not os.path.isfile(path) or name.endswith(".tsv"):
                continue
            dest = os.path.join(out, "beyond" if folder == "beyond" else "files", name)
            os.makedirs(dest, exist_ok=True)
            for f in os.listdir(dest):
                if f.endswith(".png"):
                    os.remove(os.path.join(dest, f))
            info = run([tool, "info", "--json", path], timeout=120)
            # `info --json` always prints a JSON object, also when the file
            # does not open; exit 1 with no output at all is the emulator
            # (Wine) failing to start the program, which is retried.
            for _ in range(2):
                if info.returncode != 1 or info.stdout:
                    break
                print(f"retry {folder}/{name}: the tool gave exit 1 and no output")
                info = run([tool, "info", "--json", path], timeout=120)
            with open(os.path.join(dest, "info.json"), "w") as f:
                f.write(info.stdout)
            exp = run([tool, "export", path, dest], timeout=300)
            for what, r in (("info", info), ("export", exp)):
                if r.returncode < 0 or r.returncode > 1:
                    crashes.append(f"{folder}/{name}: {what} exit {r.returncode}: {r.stderr[-300:]}")
            if folder in ("unsupported", "beyond"):
                ok = info.returncode == 0
                header_pass += ok
                header_fail += not ok
                if not ok:
                    print(f"FAIL {folder} {name}: exit {info.returncode}, message {info.stderr.strip()!r}")
            elif folder == "files":
                with open(os.path.join(corpus, "expected", name, "expected.json")) as f:
                    want = json.load(f)
                try:
                    got = json.loads(info.stdout)
                except ValueError:
                    got = {}
                keys = ("width", "height", "colorMode", "depth", "channels", "bitsPerPixel")
                diff = [k for k in keys if got.get(k) != want.get(k)]
                if want.get("opens", True) and (info.returncode != 0 or diff):
                    header_fail += 1
                    print(f"FAIL header {name}: exit {info.returncode}, differs in {diff}")
                else:
                    header_pass += 1
    print(f"header and refusals: {header_pass} passed, {header_fail} failed")
    failures += header_fail
    for c in crashes:
        print("CRASH " + c)
    inputs = sum(1 for d in ("files", "unsupported", "malformed", "beyond") if os.path.isdir(os.path.join(corpus, d))
                 for n in os.listdir(os.path.join(corpus, d))
                 if os.path.isfile(os.path.join(corpus, d, n)) and not n.endswith(".tsv"))
    print(f"no crash: {inputs - len(crashes)} passed, {len(crashes)} failed")
    failures += len(crashes)

    runs = [(check, script, expected, os.path.join(out, sub) if check == "compare" else
             without_newer_kinds(os.path.join(out, sub), os.path.join(out, sub + "-attachments")))
            for check, script in (("compare", "compare.py"), ("attachments", "compare_attachments.py"))
            for expected, sub in ((os.path.join(corpus, "expected"), "files"),
                                  (os.path.join(corpus, "beyond", "expected"), "beyond"))
            if os.path.isdir(expected)]
    for check, script, expected, actual in runs:
        r = run(["/usr/bin/python3", os.path.join(corpus, script), expected, actual,
                 "--max-reasons", "3"], timeout=1800)
        passed = failed = 0
        for line in r.stdout.splitlines():
            if line.startswith("PASS "):
                name = line[5:].split(":")[0].strip()
                if (check, name) in known:
                    print(f"NOW PASSES ({check}) {name} — remove it from the known failures")
                passed += 1
            elif line.startswith("FAIL "):
                name = line[5:].split(":")[0].strip()
                if (check, name) in known:
                    print(f"known failure ({check}) {name}: {known[(check, name)]}")
                    passed += 1
                else:
                    print(line)
                    failed += 1
        if passed + failed == 0:
            print(r.stdout[-2000:], r.stderr[-2000:])
            failed = 1
        print(f"{check} ({os.path.basename(actual)}): {passed} passed, {failed} failed")
        failures += failed
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
