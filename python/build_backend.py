"""The build backend of pyproject.toml: setuptools' own, and where the
`wheel` package is missing (a fresh venv on Debian 12 has setuptools 66 and
pip, no wheel) the wheel is packed here from what setuptools builds, so that
`pip install --no-build-isolation .` needs nothing beyond python3-setuptools.
"""
import base64
import hashlib
import os
import pathlib
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403  (every hook setuptools has)

ROOT = pathlib.Path(__file__).resolve().parents[1]


def _have_wheel():
    try:
        import wheel  # noqa: F401
        return True
    except ImportError:
        return False


def _project():
    try:
        import tomllib
    except ImportError:  # Python before 3.11
        from setuptools.extern import tomli as tomllib
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", "Name: " + p["name"], "Version: " + p["version"],
             "Summary: " + p.get("description", ""), "Requires-Python: " + p.get("requires-python", ">=3")]
    for extra, needs in sorted(p.get("optional-dependencies", {}).items()):
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s ; extra == "%s"' % (need, extra) for need in needs]
    return p["name"], p["version"], "\n".join(lines) + "\n"


def _tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "py3-none-" + platform


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    if _have_wheel():
        return _setuptools.prepare_metadata_for_build_wheel(metadata_directory, config_settings)
    name, version, metadata = _metadata()
    info = pathlib.Path(metadata_directory) / ("%s-%s.dist-info" % (name, version))
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(metadata)
    return info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    if _have_wheel():
        return _setuptools.build_wheel(wheel_directory, config_settings, metadata_directory)
    name, version, metadata = _metadata()
    tag = _tag()
    with tempfile.TemporaryDirectory() as work:
        lib = pathlib.Path(work) / "lib"
        subprocess.check_call([sys.executable, str(ROOT / "setup.py"), "-q", "build_py", "--build-lib", str(lib)],
                              cwd=ROOT)
        info = "%s-%s.dist-info" % (name, version)
        files = {}
        for path in sorted(lib.rglob("*")):
            if path.is_file() and "__pycache__" not in path.parts:
                files[path.relative_to(lib).as_posix()] = path.read_bytes()
        files[info + "/METADATA"] = metadata.encode()
        files[info + "/WHEEL"] = ("Wheel-Version: 1.0\nGenerator: tessarine build_backend\n"
                                  "Root-Is-Purelib: false\nTag: %s\n" % tag).encode()
        record = []
        for arcname, data in files.items():
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append("%s,sha256=%s,%d" % (arcname, digest, len(data)))
        record.append(info + "/RECORD,,")
        files[info + "/RECORD"] = ("\n".join(record) + "\n").encode()
        wheel_name = "%s-%s-%s.whl" % (name, version, tag)
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
            for arcname, data in files.items():
                z.writestr(arcname, data)
    return wheel_name
