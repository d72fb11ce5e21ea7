"""The Python binding against the sample document and the corpus: the same
facts, tree and pixels as the library's own JSON and PNG output."""
import io
import os
import pathlib

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.psd"
CORPUS = pathlib.Path(os.environ.get("TESSARINE_CORPUS", ROOT.parent / "shared" / "corpus")) / "files"


def test_sample_facts_and_tree():
    doc = tessarine.open(SAMPLE)
    assert (doc.width, doc.height, doc.depth) == (160, 120, 8)
    assert tessarine.version().count(".") == 2
    names = [l.name for l in doc.layers]
    assert names == ["Background", "Disc", "Hidden note", "Shapes", "Stripes"]
    shapes = doc.layers[3]
    assert shapes.is_group and shapes.pass_through
    assert [c.name for c in shapes.children] == ["Disc", "Hidden note"]
    assert [l.name for l in doc.top_level] == ["Background", "Shapes", "Stripes"]
    disc, hidden = doc.layers[1], doc.layers[2]
    assert disc.parent is shapes and disc.depth == 1
    assert disc.has_mask and -2 in disc.channels
    assert not hidden.visible
    assert doc.layers[4].opacity == 180


def test_pixels_and_png_agree():
    doc = tessarine.open(SAMPLE)
    rgba = doc.composite()
    if tessarine._np is None:
        pytest.skip("numpy is not installed")
    assert rgba.shape == (120, 160, 4) and rgba.dtype.name == "uint8"
    from PIL import Image
    decoded = Image.open(io.BytesIO(doc.png())).convert("RGBA")
    assert bytes(decoded.tobytes()) == rgba.tobytes()
    wide = doc.composite(tessarine.RGBA16)
    assert wide.dtype.name == "uint16" and int(wide[0, 0, 3]) == int(rgba[0, 0, 3]) * 257
    assert doc.band(40, 9, format=tessarine.RGBA16).tobytes() == wide[40:49].tobytes()
    disc = doc.layers[1]
    assert disc.pixels().shape == (disc.height, disc.width, 4)
    assert doc.band(2, 3, layer=1).tobytes() == disc.pixels()[2:5].tobytes()
    assert doc.pixels_band(2, 3, layer=1).tobytes() == disc.pixels()[2:5].tobytes()
    assert doc.pixels_band(40, 9, format=tessarine.RGBA16).tobytes() == wide[40:49].tobytes()
    l, t, r, b = disc.mask_bounds
    assert disc.mask().shape == (b - t, r - l)


def test_threads_give_the_same_pictures():
    one = tessarine.open(SAMPLE)
    many = tessarine.open(SAMPLE, threads=4)
    assert [l.name for l in one.layers] == [l.name for l in many.layers]
    for a, b in zip(one.layers, many.layers):
        if a.width > 0 and a.height > 0:
            assert bytes(a.pixels()) == bytes(b.pixels())


def test_bytes_without_numpy(monkeypatch):
    monkeypatch.setattr(tessarine, "_np", None)
    doc = tessarine.open(SAMPLE.read_bytes())
    data = doc.composite()
    assert isinstance(data, bytes) and len(data) == 160 * 120 * 4
    assert (data.width, data.height, data.format, data.shape) == (160, 120, tessarine.RGBA8, (120, 160, 4))
    wide = doc.composite(tessarine.RGBA16)
    assert (wide.shape, wide.stride, len(wide)) == ((120, 160, 4), 160 * 8, 160 * 120 * 8)
    assert wide.row(119) == wide.data[119 * 160 * 8:]
    assert tessarine.Picture(bytes(6), 3, 2, tessarine.GRAY8).shape == (2, 3)
    band = doc.pixels_band(40, 9)
    assert (band.width, band.height) == (160, 9) and band == data[40 * 640:49 * 640]
    with pytest.raises(IndexError):
        data.row(120)


def test_errors_cross_processes_whole():
    import pickle
    error = pickle.loads(pickle.dumps(tessarine.Error(-5, "cut short")))
    assert (type(error), error.status, str(error)) == (tessarine.Error, -5, "cut short")


def test_errors_have_words(tmp_path):
    with pytest.raises(tessarine.Error) as missing:
        tessarine.open(tmp_path / "nothing.psd")
    assert missing.value.status == -2 and "cannot open" in str(missing.value)
    with pytest.raises(tessarine.Error) as junk:
        tessarine.open(b"not a psd at all, not at all")
    assert "8BPS" in str(junk.value)
    with pytest.raises(tessarine.Error) as folder:
        tessarine.open(tmp_path)
    assert "directory" in str(folder.value)


@pytest.mark.skipif(not CORPUS.is_dir(), reason="the corpus is not beside the project")
def test_corpus_attachments_match_the_document_json():
    for path in sorted(CORPUS.iterdir()):
        try:
            doc = tessarine.open(path)
        except tessarine.Error:
            continue
        with doc:
            records = {r["record"]: r for r in doc.json()["records"]}
            for layer in doc.layers:
                assert layer.attachments == records[layer.record]["attachments"], path.name
                assert layer.legacy_name == records[layer.record]["name"], path.name


def test_render_overrides_and_provenance():
    doc = tessarine.open(SAMPLE)
    assert doc.provenance[0] == "usable" and doc.composite_usable
    stored = doc.composite().astype(int)
    drawn = doc.render().astype(int)
    assert (abs(drawn - stored).max(axis=-1) <= 2).mean() >= 0.99
    assert doc.last_render_gaps == {}
    # The hidden note shown, the background hidden: other pictures.
    assert (doc.render(show=[2]) != doc.render()).any()
    assert doc.render(hide=[doc.layers[0]])[..., 3].min() < 255
    # One layer alone, and the best composite is the stored one here.
    alone = doc.render(layer=4)
    assert alone.shape == stored.shape
    assert (doc.best_composite() == doc.composite()).all() and not doc.best_was_rendered
    assert (doc.render(threads=3) == doc.render()).all()
    with pytest.raises(tessarine.Error):
        doc.render(hide=[99])


def _sixteen_bit_rgb(sample):
    """A 1 x 1 16-bit RGB document, raw, each channel `sample`."""
    import struct
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, 1, 1, 16, 3)
    return header + struct.pack(">IIIH", 0, 0, 0, 0) + struct.pack(">HHH", sample, sample, sample)


def test_every_open_option_reaches_the_library():
    with pytest.raises(tessarine.Error) as wide:
        tessarine.open(SAMPLE, max_dimension=100)
    assert wide.value.status == -6
    assert tessarine.open(SAMPLE, max_dimension=160, max_descriptor_depth=8).width == 160
    if tessarine._np is None:
        pytest.skip("numpy is not installed")
    kept = tessarine.open(_sixteen_bit_rgb(0x1234)).composite(tessarine.RGBA16)
    widened = tessarine.open(_sixteen_bit_rgb(0x1234), keep_16bit=False).composite(tessarine.RGBA16)
    assert int(kept[0, 0, 0]) == 0x1234
    assert int(widened[0, 0, 0]) == 0x1212


def test_a_struct_without_its_size_is_refused():
    # What the binding's other calls rely on: each struct it hands over
    # carries its size, or the library would refuse it like this one.
    report = tessarine._Report()
    handle = tessarine._doc_p()
    data = SAMPLE.read_bytes()
    assert tessarine._open_memory(data, len(data), None, tessarine.ctypes.byref(handle),
                                  tessarine.ctypes.byref(report)) == -1001
    assert handle.value is None and report.message == b""


@pytest.mark.parametrize("call", [
    lambda doc: doc.band(0, 10**6),                 # more rows than the picture: refused before any memory
    lambda doc: doc.band(-1, 10),
    lambda doc: doc.band(0, 0),
    lambda doc: doc.band(0, 10, layer=-1),          # not Python's last layer
    lambda doc: doc.band(0, 10, layer=len(doc.layers)),
    lambda doc: doc.pixels_band(119, 2),
    lambda doc: doc.render(hide=[2**32 + 1]),       # would be cut to 1 by the C type
    lambda doc: doc.render(show=[-1]),
    lambda doc: doc.render(threads=2**31),
])
def test_arguments_out_of_range_are_refused(call):
    doc = tessarine.open(SAMPLE)
    with pytest.raises(ValueError):
        call(doc)


@pytest.mark.parametrize("options", [{"memory_budget": -1}, {"memory_budget": 2**64}, {"threads": -1},
                                     {"max_dimension": 0}, {"max_descriptor_depth": 2**31}])
def test_open_options_that_do_not_fit_the_c_types_are_refused(options):
    with pytest.raises(ValueError):
        tessarine.open(SAMPLE, **options)
    with pytest.raises(TypeError):
        tessarine.open(SAMPLE, threads="2")


def test_rows_at_the_edges_are_read():
    doc = tessarine.open(SAMPLE)
    last = doc.band(119, 1)
    assert len(last if tessarine._np is None else last.tobytes()) == 160 * 4
    layer = doc.layers[1]
    assert len(doc.band(0, layer.height, layer=1).tobytes() if tessarine._np else doc.band(0, layer.height, layer=1)) \
        == layer.width * layer.height * 4


def _nested_groups(depth):
    """A 1 x 1 RGB document of `depth` groups, each inside the one above."""
    import struct

    def record(name, divider):
        block = b"8BIM" + b"lsct" + struct.pack(">I", 4) + struct.pack(">I", divider)
        pascal = bytes([len(name)]) + name
        pascal += b"\0" * (-len(pascal) % 4)
        extra = struct.pack(">II", 0, 0) + pascal + block
        return struct.pack(">iiiiH", 0, 0, 0, 0, 0) + b"8BIMnorm" + bytes([255, 0, 0, 0]) + \
            struct.pack(">I", len(extra)) + extra

    records = [record(b"</g>", 3) for _ in range(depth)] + [record(b"g", 1) for _ in range(depth)]
    info = struct.pack(">h", len(records)) + b"".join(records)
    info += b"\0" * (len(info) % 2)
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    header = b"8BPS" + struct.pack(">H", 1) + b"\0" * 6 + struct.pack(">HIIHH", 3, 1, 1, 8, 3)
    return header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + \
        struct.pack(">H", 0) + b"\x10\x20\x30"


def test_groups_nested_deeper_than_python_recurses_still_read():
    doc = tessarine.open(_nested_groups(10000))
    assert len(doc.layers) == 10000
    assert doc.layers[0].depth == 9999
    tree = doc.json()["tree"]
    levels = 0
    while tree:
        tree = tree[0].get("children")
        levels += 1
    assert levels == 10000


def test_libraries_are_named():
    words = tessarine.libraries()
    assert words.startswith("zlib ") and "libpng " in words


@pytest.mark.skipif(not CORPUS.is_dir(), reason="the corpus is not beside the project")
def test_blend_keys_layer_facts_and_colour_lookup():
    doc = tessarine.open(CORPUS / "psdrb__blendmodes.psd")
    stored = {layer.name: (layer.blend_mode, layer.blend_key) for layer in doc.layers}
    assert stored["divide"] == ("fdiv", "fdiv") and stored["darker_color"] == ("dkCl", "dkCl")
    doc = tessarine.open(CORPUS / "agpsd__read-write__adjustments__src.psd")
    by_kind = {layer.kind_name: layer for layer in doc.layers}
    assert {"Exposure", "Vibrance", "BlackAndWhite", "ColorLookup"} <= set(by_kind)
    lookup = by_kind["ColorLookup"].color_lookup()
    assert lookup["lookup_type"] == "3DLUT" and lookup["name"].endswith("Candlelight.CUBE")
    assert lookup["profile"][36:40] == b"acsp" and lookup["table"].startswith(b"#Created by")
    assert by_kind["Exposure"].color_lookup() is None
    assert by_kind["Exposure"].attachments[0]["exposure"] == -2.0
    assert all(layer.layer_id > 0 and layer.blend_clipped for layer in doc.layers)
    groups = [layer for layer in tessarine.open(CORPUS / "gopsd__mod.psd").layers if layer.is_group]
    assert [(g.blend_mode, g.blend_key, g.pass_through) for g in groups] == [("norm", "norm", False),
                                                                             ("pass", "pass", True)]
