#!/usr/bin/python3
"""Pillow as a black box: the composite saved as PNG (Pillow's defaults).
A file Pillow has no decoder for (no tiles: ZIP data) cannot be converted."""
import os
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    if not im.tile:
        sys.exit(1)
    im.save(os.path.join(sys.argv[2], "composite.png"), "PNG")
