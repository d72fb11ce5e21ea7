"""The Python package with the shared library inside it.

The library is the one TESSARINE_LIBRARY names when it is set at build time,
else one built here with CMake (build/python, configured once and then only
rebuilt) from this source tree. Metadata lives in pyproject.toml.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = pathlib.Path(__file__).resolve().parent


def _built_library():
    explicit = os.environ.get("TESSARINE_LIBRARY")
    if explicit:
        path = pathlib.Path(explicit)
        if not path.is_file():
            sys.exit("TESSARINE_LIBRARY=%s is not a file" % explicit)
        return path
    build = ROOT / "build" / "python"
    if not (build / "CMakeCache.txt").exists():
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
                               "-DTESSARINE_TESTS=OFF", "-DTESSARINE_BENCH=OFF"])
    subprocess.check_call(["cmake", "--build", str(build), "--target", "tessarine", "--parallel",
                           os.environ.get("TESSARINE_JOBS", str(os.cpu_count() or 2))])
    for name in ("libtessarine.so.1", "libtessarine.1.dylib", "tessarine.dll"):
        if (build / name).exists():
            return build / name
    sys.exit("the shared library was not found in %s after the build" % build)


def _soname(library):
    """The name the library gives itself (libtessarine.so.N), the one the
    package looks for: a link of that name beside the file named."""
    if not library.name.startswith("libtessarine.so"):
        return library.name  # a DLL or a dylib keeps its name
    if re.fullmatch(r"libtessarine\.so\.[0-9]+", library.name):
        return library.name
    for sibling in sorted(library.parent.glob("libtessarine.so.*")):
        if re.fullmatch(r"libtessarine\.so\.[0-9]+", sibling.name) and sibling.resolve() == library.resolve():
            return sibling.name
    sys.exit("%s: no libtessarine.so.N beside it names the same library; name that one" % library)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = _built_library()
        name = _soname(library)
        target = pathlib.Path(self.build_lib) / "tessarine" / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library, target)
        # A build from a cmake --install'ed tree must not point elsewhere.
        stale = target.parent / "_installed.py"
        if stale.exists():
            stale.unlink()


class BinaryDistribution(Distribution):
    """The wheel holds a shared library: tagged for this platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
