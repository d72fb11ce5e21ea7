#!/usr/bin/python3
"""Pillow as a black box: the composite and, where there are any, every layer.
A picture Pillow has no decoder for (it lists no tiles: ZIP data) is a
document it cannot read, not one read fast."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    if not im.tile:
        sys.exit(1)
    im.load()
    # The layers are frames 1 and on, as far as Pillow lets one seek.
    frame = 1
    while True:
        try:
            im.seek(frame)
        except EOFError:
            break
        if not im.tile:
            sys.exit(1)
        im.load()
        frame += 1
