"""Vector masks, shapes and strokes through Python: every vector mask the
corpus's content files list (subpaths, knots, inverted, disabled; the shape
layers psd-tools names), and the knots the same doubles as the JSON's."""
import json
import os
import pathlib

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("TESSARINE_CORPUS", ROOT.parent / "shared" / "corpus"))


def documents_with_masks():
    content = CORPUS / "content"
    for entry in sorted(content.iterdir()) if content.is_dir() else ():
        listed = [l for l in json.loads(entry.read_text()).get("layers") or () if "vmask_paths" in l]
        name = entry.name[:-len(".json")]
        paths = [CORPUS / d / name for d in ("files", "beyond", "render") if (CORPUS / d / name).exists()]
        if listed and paths:
            yield paths[0], listed


@pytest.mark.skipif(not (CORPUS / "content").is_dir(), reason="the corpus is not beside the project")
def test_every_corpus_mask_as_the_content_files_say():
    masks = knots = 0
    for path, listed in documents_with_masks():
        with tessarine.open(path) as doc:
            by_record = {l.record: l for l in doc.layers}
            for expected in listed:
                layer = by_record[expected["record"]]
                mask = layer.vector_mask
                where = "%s record %d" % (path.name, expected["record"])
                assert mask is not None, where
                assert len(mask.paths) == expected["vmask_paths"], where
                assert mask.knot_count == expected["vmask_knots"], where
                assert mask.inverted == expected["vmask_inverted"], where
                assert mask.disabled == expected["vmask_disabled"], where
                assert layer.is_shape == (expected["kind"] == "shape"), where
                # The JSON's knots are the interface's doubles, as read.
                block = [a for a in layer.attachments if a["kind"] in ("VectorMask", "VectorShapeMask")]
                chosen = next(a for a in block if a["block"] == mask.block)
                assert [[tuple(k) for k in p["knots"]] for p in chosen["paths"]] == [p.knots for p in mask.paths]
                masks += 1
                knots += mask.knot_count
            listed_records = {e["record"] for e in listed}
            for layer in doc.layers:
                if layer.record not in listed_records:
                    assert layer.vector_mask is None, "%s record %d" % (path.name, layer.record)
    assert masks > 0 and knots > 0


@pytest.mark.skipif(not (CORPUS / "content").is_dir(), reason="the corpus is not beside the project")
def test_strokes_of_shapes():
    strokes = 0
    for path, _ in documents_with_masks():
        with tessarine.open(path) as doc:
            for layer in doc.layers:
                stroke = layer.vector_stroke
                if stroke is None:
                    assert not any(a["kind"] == "VectorStroke" for a in layer.attachments)
                    continue
                stroke_json = next(a for a in layer.attachments if a["kind"] == "VectorStroke")
                assert stroke.width == stroke_json["width"]
                assert stroke.enabled == stroke_json["enabled"]
                assert stroke.line_cap == stroke_json["lineCap"]
                assert stroke.dashes == stroke_json["dashes"]
                strokes += 1
    assert strokes > 0
