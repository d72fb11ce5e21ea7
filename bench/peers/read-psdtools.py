#!/usr/bin/python3
"""psd-tools as a black box: the composite as stored and every layer's pixels."""
import sys

from psd_tools import PSDImage

psd = PSDImage.open(sys.argv[1])
if psd.topil() is None:
    sys.exit(1)
for layer in psd.descendants():
    if layer.has_pixels():
        layer.topil()
