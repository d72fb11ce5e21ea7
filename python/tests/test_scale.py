"""examples/scale/convert_tree.py on a local Dask cluster of a few worker
processes, and the GNU parallel line of docs/scale.md over the tool: a tree
with a file that fails, its PNG files and its failures collected."""
import importlib.util
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.psd"


def tree(tmp_path):
    src = tmp_path / "src"
    for place in ("a/b/one.psd", "a/two.PSD", "three.psb"):
        (src / place).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(SAMPLE, src / place)
    (src / "a" / "broken.psd").write_bytes(b"8BPS but nothing more")
    (src / "notes.txt").write_text("not a document")
    return src


def example():
    spec = importlib.util.spec_from_file_location("convert_tree", ROOT / "examples" / "scale" / "convert_tree.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_a_tree_on_a_local_dask_cluster(tmp_path):
    distributed = pytest.importorskip("distributed", reason="Dask is not installed (python3-distributed)")
    convert_tree = example()
    src, out = tree(tmp_path), tmp_path / "out"
    seen = []
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        converted, failures = convert_tree.convert_tree(client, str(src), str(out),
                                                        progress=lambda *counts: seen.append(counts))
    assert [r["file"] for r in converted] == ["a/b/one.psd", "a/two.PSD", "three.psb"]
    assert all((r["width"], r["height"], r["layers"]) == (160, 120, 5) for r in converted)
    assert [f["file"] for f in failures] == ["a/broken.psd"]
    assert failures[0]["error"].startswith("Error: ") and "(status -" in failures[0]["error"]
    expected = (out / "a" / "b" / "one.png").read_bytes()
    assert expected.startswith(b"\x89PNG") and (out / "three.png").read_bytes() == expected
    assert [s[:3] for s in seen][-1] == (4, 4, 1) and [s[0] for s in seen] == [1, 2, 3, 4]


def test_gnu_parallel_over_the_tool(tmp_path):
    tool = os.environ.get("TESSARINE_TOOL")
    if not tool or not shutil.which("parallel"):
        pytest.skip("needs GNU parallel and TESSARINE_TOOL (the tool's path)")
    src, out = tree(tmp_path), tmp_path / "png"
    # The line of docs/scale.md, with the tool's path.
    line = ("cd src && find . -iname '*.ps[db]' -print0 | "
            "parallel -0 --will-cite --joblog ../joblog.tsv %s export {} -o ../png/{.}" % tool)
    done = subprocess.run(["bash", "-c", line], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 1, done.stderr  # parallel's status: the number of jobs that failed
    assert (out / "a" / "b" / "one" / "composite.png").exists() and (out / "three" / "composite.png").exists()
    failed = [row.split("\t")[-1] for row in (tmp_path / "joblog.tsv").read_text().splitlines()[1:]
              if row.split("\t")[6] != "0"]
    assert len(failed) == 1 and "broken.psd" in failed[0]
