"""Image resources through the binding: every id with its bytes and name,
the interpreted ones, and layer comps applied to a render."""
import os
import pathlib
import struct

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("TESSARINE_CORPUS", ROOT.parent / "shared" / "corpus")) / "files"
COMPS = CORPUS / "psdjs__examples__images__example.psd"


def _document(resources):
    """A 1 x 1 RGB document holding these (id, name, data) resources."""
    blocks = b""
    for rid, name, data in resources:
        pascal = bytes([len(name)]) + name
        pascal += b"\0" * (len(pascal) % 2)
        blocks += b"8BIM" + struct.pack(">H", rid) + pascal + struct.pack(">I", len(data)) + data
        blocks += b"\0" * (len(data) % 2)
    header = b"8BPS" + struct.pack(">H", 1) + b"\0" * 6 + struct.pack(">HIIHH", 3, 1, 1, 8, 3)
    return header + struct.pack(">I", 0) + struct.pack(">I", len(blocks)) + blocks + struct.pack(">I", 0) + \
        struct.pack(">H", 0) + b"\x10\x20\x30"


def test_every_resource_has_its_bytes_name_and_reading():
    xmp = b"<x:xmpmeta/>"
    guides = struct.pack(">IIII", 1, 576, 576, 2) + struct.pack(">iB", 320, 1) + struct.pack(">iB", 64, 0)
    doc = tessarine.open(_document([(1060, b"", xmp), (1032, b"", guides), (1058, b"", b"Exif\0\0"),
                                    (1037, b"own", struct.pack(">i", 120))]))
    assert doc.resource_ids() == [1060, 1032, 1058, 1037]
    assert doc.resource_name(1060) == "XMP metadata"
    assert doc.resource_name(1037) == "own"
    assert doc.resource_name(1234) is None
    assert doc.xmp == xmp.decode()
    assert doc.exif == b"Exif\0\0"
    assert doc.global_angle == 120 and doc.global_altitude == 30
    assert doc.grid == (18.0, 18.0)
    assert doc.guides == [(10.0, "horizontal"), (2.0, "vertical")]
    assert doc.thumbnail is None and doc.comps == []
    json = doc.json()
    assert [(r["id"], r["name"], r["size"]) for r in json["resources"]] == \
        [(1060, "XMP metadata", len(xmp)), (1032, "grid and guides", len(guides)), (1058, "EXIF data 1", 6),
         (1037, "own", 4)]
    assert len(json["guides"]) == 2


@pytest.mark.skipif(not COMPS.exists(), reason="no corpus file with layer comps")
def test_a_comp_drawn_through_the_overrides():
    doc = tessarine.open(COMPS)
    names = [c["name"] for c in doc.comps]
    assert names == ["Version A", "Version B", "Version C"]
    groups = {l.name: l.index for l in doc.layers if l.is_group}
    hide, show = doc.comp_visibility("Version B")
    assert groups["Version B"] in show and groups["Version A"] in hide and groups["Version C"] in hide
    state = doc.comp_state("Version B", groups["Version B"])
    assert state["recorded"] and state["visible"] is True
    thumb = doc.thumbnail
    assert (thumb["width"], thumb["height"], thumb["bgr"]) == (160, 107, False)
    assert thumb["jpeg"][:2] == b"\xff\xd8"
    if tessarine._np is None:
        pytest.skip("numpy is not installed")
    as_stored = doc.render()
    comp_b = doc.render(hide=hide, show=show)
    assert (as_stored != comp_b).any()
