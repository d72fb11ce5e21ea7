"""The composite a file stores matted on white comes out straight; the stored
one stays to be had."""
import struct

import tessarine


def layerless_rgba(pixels):
    """A layerless RGB document of one row, 4 raw planes (R, G, B, A)."""
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 4, 1, len(pixels), 8, 3)
    sections = struct.pack(">III", 0, 0, 0)  # colour mode data, resources, layers
    planes = b"".join(bytes(p[c] for p in pixels) for c in range(4))
    return header + sections + struct.pack(">H", 0) + planes


def test_matted_comes_out_straight_and_stored_stays():
    matted = [(227, 177, 127, 128), (255, 255, 255, 0), (1, 2, 3, 255)]
    doc = tessarine.open(layerless_rgba(matted))
    m = doc.matte
    assert m["matted"] and m["evidence"] == "white where clear"
    assert (m["clear_pixels"], m["clear_white"], m["partial_pixels"], m["below_blend"]) == (1, 1, 1, 0)
    straight = [(199, 100, 0, 128), (0, 0, 0, 0), (1, 2, 3, 255)]
    assert bytes(doc.composite()).hex() == bytes(b for p in straight for b in p).hex()
    assert bytes(doc.stored_composite()).hex() == bytes(b for p in matted for b in p).hex()
    assert bytes(doc.stored_band(0, 1)).hex() == bytes(b for p in matted for b in p).hex()


def test_straight_is_kept_as_stored():
    stored = [(200, 100, 0, 128), (0, 0, 0, 0)]
    doc = tessarine.open(layerless_rgba(stored))
    assert not doc.matte["matted"] and doc.matte["evidence"] == "not white where clear"
    assert bytes(doc.composite()) == bytes(doc.stored_composite())
