#!/usr/bin/python3
"""Makes the peer benchmark's documents in a directory (default: ./peer-data).

Photo-like pictures (smooth low-frequency structure under +-3 levels of noise,
fixed seeds, so every run makes the same bytes): four flat 8000 x 6000 RGB
documents written by psd-tools, one per compression, and two 4000 x 3000
documents with 20 layers written by ImageMagick, in RLE and in ZIP.
"""
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image
from psd_tools import PSDImage
from psd_tools.constants import Compression


def photo(width, height, seed, alpha=False):
    rng = np.random.default_rng(seed)
    bands = 4 if alpha else 3
    coarse = rng.integers(0, 256, size=(max(height // 200, 2), max(width // 200, 2), bands), dtype=np.uint8)
    smooth = np.asarray(Image.fromarray(coarse, "RGBA" if alpha else "RGB").resize((width, height), Image.BICUBIC))
    noise = rng.integers(-3, 4, size=smooth.shape, dtype=np.int16)
    pixels = np.clip(smooth.astype(np.int16) + noise, 0, 255).astype(np.uint8)
    if alpha:
        pixels[..., 3] = np.maximum(pixels[..., 3], 96)  # no layer fully transparent
    return Image.fromarray(pixels, "RGBA" if alpha else "RGB")


def flat(out):
    picture = None
    for name, compression in (("flat-raw", Compression.RAW), ("flat-rle", Compression.RLE),
                              ("flat-zip", Compression.ZIP), ("flat-zippred", Compression.ZIP_WITH_PREDICTION)):
        path = os.path.join(out, name + ".psd")
        if os.path.exists(path):
            continue
        if picture is None:
            picture = photo(8000, 6000, seed=1)
        print("making", path, flush=True)
        PSDImage.frompil(picture, compression=compression).save(path + ".part")
        os.rename(path + ".part", path)


# 20 layers over a 4000 x 3000 canvas: 3 of its size, 4 of a quarter of it,
# 5 of 1000 x 800, 5 of 300 x 200, 3 of 64 x 64.
LAYER_SIZES = [(4000, 3000)] * 3 + [(2000, 1500)] * 4 + [(1000, 800)] * 5 + [(300, 200)] * 5 + [(64, 64)] * 3


def layered(out):
    todo = [(n, c) for n, c in (("layers-rle", "RLE"), ("layers-zip", "Zip"))
            if not os.path.exists(os.path.join(out, n + ".psd"))]
    if not todo:
        return
    work = os.path.join(out, "layer-pngs")
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(2)
    args = []
    canvas = photo(4000, 3000, seed=3)
    canvas.save(os.path.join(work, "composite.png"))
    args.append(os.path.join(work, "composite.png"))
    for i, (w, h) in enumerate(LAYER_SIZES):
        png = os.path.join(work, "layer-%02d.png" % i)
        photo(w, h, seed=100 + i, alpha=True).save(png)
        x = int(rng.integers(0, 4000 - w + 1))
        y = int(rng.integers(0, 3000 - h + 1))
        args += ["(", png, "-repage", "+%d+%d" % (x, y), ")"]
    for name, compression in todo:
        path = os.path.join(out, name + ".psd")
        print("making", path, flush=True)
        # ImageMagick writes the first picture as the composite, the others as layers.
        subprocess.run([convert_binary(), *args, "-compress", compression, "psd:" + path + ".part"], check=True)
        os.rename(path + ".part", path)


def convert_binary():
    # Debian's ImageMagick 6; a `convert` earlier in PATH may be something else.
    for name in ("/usr/bin/convert-im6.q16", "/usr/bin/convert"):
        if os.path.exists(name):
            return name
    return shutil.which("convert")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "peer-data"
    os.makedirs(out, exist_ok=True)
    flat(out)
    layered(out)


if __name__ == "__main__":
    main()
