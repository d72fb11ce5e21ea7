"""Type layers through Python: Layer.text on the document the C++ suite
builds (kept as a fuzzing seed), and on every type layer of the corpus
against what psd-tools 1.18 reads of it (content/<name>.json)."""
import json
import os
import pathlib

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
TYPE_DOCUMENT = ROOT / "fuzz" / "seeds" / "load" / "fixture-type-layers.psd"
CORPUS = pathlib.Path(os.environ.get("TESSARINE_CORPUS", ROOT.parent / "shared" / "corpus"))


def run_fonts(text):
    """The fonts of the runs, each once, in the order the runs first use them."""
    names = []
    for run in text.runs:
        if run.font is not None and run.font not in names:
            names.append(run.font)
    return names


def test_a_type_layer_gives_its_text_runs_and_paragraphs():
    doc = tessarine.open(TYPE_DOCUMENT)
    plain, type_layer, legacy = doc.layers
    assert type_layer.kind_name == "Type" and type_layer.is_type_layer and type_layer.is_type
    assert plain.text is None and not plain.is_type
    # Legacy type settings mark the layer, but carry no text that is read.
    assert legacy.kind_name == "Pixel" and legacy.is_type and legacy.text is None
    t = type_layer.text
    assert t.text == str(t) == "Hello\nworld!"
    assert t.transform == (2, 0, 0, 2, 456, 459.5)
    assert (t.orientation, t.anti_alias, t.writing_direction) == ("Vrtc", "AnCr", 2)
    assert t.bounds == (-3, 4, 300, 80)
    assert t.warp["style"] == "warpArcLower" and t.warp["rotate"] == "Hrzn"
    assert t.fonts == ["HelveticaNeue-Light", "AdobeInvisFont", "Caf\u00e9(Bold)"]
    assert [(r.start, r.length, r.text, r.font) for r in t.runs] == \
        [(0, 6, "Hello\n", "HelveticaNeue-Light"), (6, 6, "world!", "Caf\u00e9(Bold)")]
    first, second = t.runs
    assert (first.font_size, first.faux_bold, first.leading, first.caps) == (33, True, 27.6, 2)
    assert first.fill_color == (1.0, 0.5, 0.25, 0.0)
    assert (second.font_size, second.faux_italic, second.underline) == (12, True, True)
    (paragraph,) = t.paragraphs
    assert (paragraph.justification, paragraph.first_line_indent, paragraph.text) == ("center", 1.5, "Hello\nworld!")
    attachment = type_layer.attachments[0]
    assert attachment["kind"] == "Text" and attachment["text"] == t.text


@pytest.mark.skipif(not (CORPUS / "content").is_dir(), reason="the corpus is not beside the project")
def test_every_type_layer_of_the_corpus_agrees_with_the_independent_reading():
    layers = 0
    for folder in ("files", "beyond", "render"):
        if not (CORPUS / folder).is_dir():
            continue
        for path in sorted((CORPUS / folder).iterdir()):
            content = CORPUS / "content" / (path.name + ".json")
            if not content.exists():
                continue
            expected = {l["record"]: l for l in json.loads(content.read_text()).get("layers", []) if "text" in l}
            if not expected:
                continue
            doc = tessarine.open(path)
            found = {l.record: l for l in doc.layers if l.kind_name == "Type"}
            assert sorted(found) == sorted(expected), path.name
            for record, layer in found.items():
                want, t = expected[record], layer.text
                assert t.text == want["text"], (path.name, record)
                assert run_fonts(t) == want["fonts"], (path.name, record)
                assert t.runs[0].font_size == pytest.approx(want["first_font_size"], abs=1e-9)
                assert t.transform == pytest.approx(tuple(want["transform"]), abs=1e-9)
            layers += len(found)
            doc.close()
    assert layers > 0
