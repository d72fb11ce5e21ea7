#!/usr/bin/python3
"""psd-tools as a black box: the composite as stored, saved as PNG."""
import os
import sys

from psd_tools import PSDImage

picture = PSDImage.open(sys.argv[1]).topil()
if picture is None:
    sys.exit(1)
picture.save(os.path.join(sys.argv[2], "composite.png"), "PNG")
