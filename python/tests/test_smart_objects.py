"""Smart objects through Python: every embedded smart object of the corpus
gives the bytes psd-tools reads of it (content/<name>.json: size and
SHA-256), and its layer says its kind."""
import hashlib
import json
import os
import pathlib

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("TESSARINE_CORPUS", ROOT.parent / "shared" / "corpus"))


@pytest.mark.skipif(not (CORPUS / "content").is_dir(), reason="the corpus is not beside the project")
def test_embedded_bytes_are_those_psd_tools_reads():
    checked = 0
    for content in sorted((CORPUS / "content").glob("*.json")):
        expected = json.loads(content.read_text())
        objects = [l for l in expected.get("layers", []) if "smart_kind" in l]
        if not objects:
            continue
        path = next((CORPUS / d / expected["file"] for d in ("files", "render", "beyond")
                     if (CORPUS / d / expected["file"]).exists()), None)
        if path is None:
            continue
        with tessarine.open(path) as doc:
            by_record = {l.record: l for l in doc.layers}
            files = doc.linked_files
            for want in objects:
                layer = by_record[want["record"]]
                assert layer.kind == tessarine.LAYER_SMART_OBJECT and layer.kind_name == "SmartObject"
                so = layer.smart_object
                assert so.unique_id == want["unique_id"]
                assert so.file_name == want["filename"]
                if want["smart_kind"] == "data":
                    assert so.kind == "embedded"
                    assert len(so.data) == want["size"]
                    assert hashlib.sha256(so.data).hexdigest() == want["sha256"] == so.sha256
                    assert files[so.linked_file].data == so.data
                checked += 1
    assert checked > 0


def test_a_layer_without_a_smart_object_has_none():
    with tessarine.open(ROOT / "examples" / "sample.psd") as doc:
        assert all(layer.smart_object is None for layer in doc.layers)
        assert doc.linked_files == []
