#!/usr/bin/python3
"""Pillow as a black box: the composite and, where there are any, every layer."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    im.load()
    for i in range(1, getattr(im, "n_frames", 1)):
        im.seek(i)
        im.load()
