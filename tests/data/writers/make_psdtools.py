#!/usr/bin/python3
"""Writes the psd-tools twins: flat documents as version-1 and large-document
(version 2) files, 8-bit in raw and ZIP data, 16 and 32 bits in ZIP with
prediction, and the
version-2 PackBits file this writer makes with 2-byte row counts (its own
reader refuses it: the file declares far more than it holds).
    /usr/bin/python3 make_psdtools.py OUTDIR
The samples follow sample() below; the tests recompute it."""
import struct
import sys

import numpy as np
from PIL import Image
from psd_tools import PSDImage
from psd_tools.constants import Compression

WIDTH, HEIGHT = 53, 37


def sample(channel, x, y):
    """Channel c's sample at (x, y), from 0 to 1 (8 bits: x 255 rounded)."""
    return ((x * (3 + channel) + y * (5 - channel)) % 64) / 63.0


def plane(channel, depth):
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    v = sample(channel, x, y)
    if depth == 8:
        return np.rint(v * 255).astype('>u1')
    if depth == 16:
        return np.rint(v * 65535).astype('>u2')
    return v.astype('>f4')


def save(psd, version, name):
    psd._record.header.version = version
    psd.save(name)


def main(out):
    rgb = Image.fromarray(np.stack([plane(c, 8) for c in range(3)], -1), 'RGB')
    for compression in (Compression.RAW, Compression.ZIP):
        for version in (1, 2):
            suffix = 'psb' if version == 2 else 'psd'
            save(PSDImage.frompil(rgb, compression=compression), version,
                 f'{out}/psdtools-flat-{compression.name.lower()}.{suffix}')
    save(PSDImage.frompil(rgb, compression=Compression.RLE), 2, f'{out}/psdtools-flat-rle-2byte-counts.psb')
    for depth in (16, 32):
        for version in (1, 2):
            psd = PSDImage.new('RGB', (WIDTH, HEIGHT), depth=depth)
            psd._record.image_data.compression = Compression.ZIP_WITH_PREDICTION
            psd._record.image_data.set_data([plane(c, depth).tobytes() for c in range(3)], psd._record.header)
            suffix = 'psb' if version == 2 else 'psd'
            save(psd, version, f'{out}/psdtools-flat-{depth}bit.{suffix}')


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
