#!/usr/bin/python3
"""The subsystems of src/RADADI/ are floors: a folder includes only folders
below it (and the public headers it implements). An include that runs up
fails this check, unless it is listed in ALLOWED with its reason.

  check_layers.py SRC_RADADI
"""
import os
import re
import sys

# From the bottom up, as the README's layout lists them. Folders on one line
# share a floor and may not include each other.
FLOORS = [
    ["reader"],
    ["codecs"],
    ["composite"],
    ["resources"],
    ["descriptors"],
    ["adjustments", "effects"],
    ["layers"],
    ["loader"],
    ["json"],
    ["render"],
    ["api", "platform"],
]

# (file, included folder): why the include may run up. Empty today.
ALLOWED = {}

# Public headers: only the interface folders implement them.
PUBLIC = {"tessarine": {"api", "platform"}}


def main():
    root = sys.argv[1]
    floor = {name: i for i, names in enumerate(FLOORS) for name in names}
    problems = []
    for folder in sorted(os.listdir(root)):
        if folder not in floor:
            problems.append("%s: a folder the floors do not list" % folder)
            continue
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = os.path.join(folder, name)
            with open(os.path.join(root, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = re.match(r'\s*#\s*include\s+"([A-Za-z]+)/', line)
                    if not m or m.group(1) == folder:
                        continue
                    target = m.group(1)
                    if target in PUBLIC:
                        ok = folder in PUBLIC[target]
                    else:
                        ok = target in floor and floor[target] < floor[folder]
                    if not ok and (path, target) not in ALLOWED:
                        problems.append("%s:%d includes %s/, which is not below it" % (path, number, target))
    for p in problems:
        print(p)
    print("layers: %d includes run up" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
