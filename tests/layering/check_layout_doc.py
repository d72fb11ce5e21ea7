#!/usr/bin/python3
"""docs/maintainers.md lists the folders of src/RADADI/ in the order of the
floors that check_layers.py enforces, every one of them.

  check_layout_doc.py MAINTAINERS_MD
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import FLOORS  # noqa: E402

text = open(sys.argv[1], encoding="utf-8").read()
listed = re.findall(r"^src/RADADI/([a-z]+)/", text, re.M)
floor_of = {folder: n for n, floor in enumerate(FLOORS) for folder in floor}
failures = []
missing = sorted(set(floor_of) - set(listed))
if missing:
    failures.append("not listed: " + ", ".join(missing))
unknown = sorted(set(listed) - set(floor_of))
if unknown:
    failures.append("listed but on no floor: " + ", ".join(unknown))
floors = [floor_of[f] for f in listed if f in floor_of]
for (a, fa), (b, fb) in zip(zip(listed, floors), zip(listed[1:], floors[1:])):
    if fb < fa:
        failures.append("%s/ is listed after %s/ but lies below it" % (b, a))
for failure in failures:
    print(failure)
print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
