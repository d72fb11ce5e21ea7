#!/usr/bin/python3
"""Layer facts against an independent reading of the corpus files.

  check_layer_facts.py TESSARINE CORPUS_DIR

For every file of files/, render/ and beyond/ that has a content/<name>.json
(psd-tools' reading of it), `tessarine info --json` must give, for every
layer psd-tools lists, a record at the same position that is no group end
marker, whose "blendKey" is psd-tools' "blend" (the key as stored) and whose
"parent" is psd-tools' "parent" (the record of its group, nested). Where the
file's bytes contradict psd-tools, EXCEPTIONS holds the case and why; an
exception that no longer occurs is reported so the list can shrink.
Skips, saying so, when the corpus is absent.
"""
import json
import os
import subprocess
import sys

# (file, record, field): why the bytes decide against psd-tools there.
EXCEPTIONS = {}


def main():
    tool, corpus = sys.argv[1:3]
    content = os.path.join(corpus, "content")
    if not os.path.isdir(content):
        print(f"skipped: no corpus content at {content}")
        return 0
    checked = failed = files = 0
    seen = set()
    for entry in sorted(os.listdir(content)):
        name = entry[: -len(".json")]
        path = next((os.path.join(corpus, d, name) for d in ("files", "render", "beyond")
                     if os.path.isfile(os.path.join(corpus, d, name))), None)
        if path is None:
            continue
        with open(os.path.join(content, entry)) as f:
            want = json.load(f)
        run = subprocess.run([tool, "info", "--json", path], capture_output=True, text=True, errors="replace")
        got = json.loads(run.stdout)
        records = got.get("records", [])
        files += 1
        for layer in want.get("layers", []):
            r = layer["record"]
            if r >= len(records):
                print(f"FAIL {name}: psd-tools lists record {r}, the file has {len(records)}")
                failed += 1
                continue
            ours = records[r]
            pairs = [("blendKey", ours["blendKey"], layer["blend"]), ("parent", ours["parent"], layer["parent"]),
                     ("type", ours["type"] == "SectionDivider", False)]
            for field, a, b in pairs:
                checked += 1
                key = (name, r, field)
                if a == b:
                    if key in EXCEPTIONS:
                        print(f"NOW AGREES {name} record {r} {field}: remove it from the exceptions")
                    continue
                if key in EXCEPTIONS:
                    seen.add(key)
                    print(f"exception {name} record {r} {field}: {a!r} for {b!r}: {EXCEPTIONS[key]}")
                    continue
                failed += 1
                print(f"FAIL {name} record {r} {field}: {a!r}, psd-tools {b!r}")
    print(f"layer facts: {files} files, {checked} checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
