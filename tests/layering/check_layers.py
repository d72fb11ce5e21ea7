#!/usr/bin/python3
"""The subsystems of src/RADADI/ are floors: a folder includes only folders
below it (and the public headers it implements), and names no type of a
folder above it, not even by a declaration ahead of its definition. An
include or a declaration that runs up fails this check, unless it is listed
in ALLOWED with its reason.

  check_layers.py SRC_RADADI
"""
import os
import re
import sys

# From the bottom up, as docs/maintainers.md lists them. Folders on one line
# share a floor and may not include each other.
FLOORS = [
    ["color"],
    ["reader"],
    ["codecs"],
    ["composite"],
    ["resources"],
    ["descriptors"],
    ["adjustments", "effects", "text", "placed"],
    ["vectors"],
    ["layers"],
    ["loader"],
    ["json"],
    ["render"],
    ["layerfx"],
    ["api", "platform"],
]

# (file, included folder): why the include may run up.
ALLOWED = {
    # The layer effects draw with the renderer's gradients, blend modes and
    # pattern lookup; the renderer calls them back from its row loop and
    # names what they leave undrawn.
    ("render/Renderer.cpp", "layerfx"): "the renderer's hook into the layer effects",
    ("render/RenderGaps.cpp", "layerfx"): "the effects name their own gaps",
}

# Public headers: only the interface folders implement them.
PUBLIC = {"tessarine": {"api", "platform"}}


DEFINITION = re.compile(r'^\s*(?:struct|class)\s+([A-Za-z_]\w*)\b[^;]*\{')
DECLARATION = re.compile(r'^\s*(?:struct|class)\s+([A-Za-z_]\w*)\s*;')


def sources(root, folder):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        path = os.path.join(folder, name)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            yield path, list(enumerate(f, 1))


def main():
    root = sys.argv[1]
    floor = {name: i for i, names in enumerate(FLOORS) for name in names}
    problems = []
    defined = {}  # type name -> the folder that defines it
    for folder in sorted(os.listdir(root)):
        if folder in floor:
            for path, lines in sources(root, folder):
                for _, line in lines:
                    m = DEFINITION.match(line)
                    if m:
                        defined.setdefault(m.group(1), folder)
    for folder in sorted(os.listdir(root)):
        if folder not in floor:
            problems.append("%s: a folder the floors do not list" % folder)
            continue
        for path, lines in sources(root, folder):
            for number, line in lines:
                d = DECLARATION.match(line)
                owner = defined.get(d.group(1)) if d else None
                if owner is not None and owner != folder and floor[owner] > floor[folder]:
                    problems.append("%s:%d names %s of %s/, which is not below it" % (path, number, d.group(1), owner))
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
    print("layers: %d includes or declarations run up" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
