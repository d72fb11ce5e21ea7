#!/usr/bin/python3
"""Every corpus document with an embedded profile, opened with srgb=True: its composite against Pillow's ImageCms conversion of
the stored composite (as psd-tools reads it, unconverted) through the same
profile, relative colorimetric with black-point compensation. A file passes
when 99 % of its pixels are within +-2 on every channel.

  check_color_corpus.py CORPUS_DIR [--verbose]
"""
import io
import os
import sys

import numpy as np
from PIL import ImageCms
from psd_tools import PSDImage

import tessarine

TOLERANCE = 2
SHARE = 0.99


def reference(path, icc):
    image = PSDImage.open(path).topil(apply_icc=False)
    if image.mode in ("LA", "RGBA"):
        image = image.convert(image.mode[:-1])
    source = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    out = ImageCms.profileToProfile(image, source, ImageCms.createProfile("sRGB"), renderingIntent=1,
                                    outputMode="RGB", flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
    return np.asarray(out).astype(np.int32)


def main():
    args = sys.argv[1:]
    if not args or not os.path.isdir(os.path.join(args[0], "files")):
        print("skipped: the corpus is absent (no folder given)")
        return 0
    verbose = "--verbose" in args
    checked = failed = 0
    for folder in ("files", "render"):
        root = os.path.join(args[0], folder)
        for name in sorted(os.listdir(root)):
            path = os.path.join(root, name)
            if not name.endswith(".psd"):
                continue
            try:
                doc = tessarine.open(path, srgb=True)
            except tessarine.Error:
                continue
            icc = doc.resource(1039)
            # Lab documents embed none (their definition is the CIE's): the
            # unit tests hold them to the engine itself.
            if doc.depth == 32 or not icc or doc.color_mode not in (1, 3, 4):
                continue
            srgb, _, _, words = doc.color_management
            try:
                expected = reference(path, bytes(icc))
            except Exception as e:  # psd-tools or Pillow cannot read it: nothing to hold it to
                if verbose:
                    print("%-60s no reference (%s)" % (name, e))
                continue
            checked += 1
            stored = doc.stored_composite()
            ours = stored[..., :3].astype(np.int32)
            if ours.shape != expected.shape:
                share = 0.0
            else:
                # Where the composite is transparent its colour is the
                # writer's (matted, or not): only opaque pixels are held.
                opaque = stored[..., 3] == 255
                if not opaque.any():
                    opaque[...] = True
                close = np.abs(ours - expected).max(axis=-1) <= TOLERANCE
                share = float(close[opaque].mean())
            ok = srgb and share >= SHARE
            failed += not ok
            if verbose or not ok:
                print("%-60s %6.2f%% %s  %s" % (name, 100 * share, "ok" if ok else "MISS", words))
    print("%d documents through their profiles, %d off" % (checked, failed))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
