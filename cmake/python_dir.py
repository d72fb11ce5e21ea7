"""Prints where a Python package belongs under an install prefix: the
directory this interpreter's sysconfig gives for that prefix, in Debian's
dist-packages layout where the interpreter is Debian's.

    python3 python_dir.py PREFIX
"""
import os
import sys
import sysconfig

prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
debian = "deb_system" in sysconfig.get_scheme_names()
if os.path.normpath(sys.prefix) == prefix:
    # The interpreter's own prefix (a venv's, or /usr for the system's):
    # Debian keeps its own packages of /usr in lib/python3/dist-packages and
    # sends other installs to /usr/local.
    if debian and prefix == "/usr":
        path = sysconfig.get_path("purelib", "deb_system")
    else:
        path = sysconfig.get_path("purelib")
else:
    where = {"base": prefix, "platbase": prefix, "installed_base": prefix, "installed_platbase": prefix}
    path = sysconfig.get_path("purelib", "posix_prefix" if os.name == "posix" else "nt", where)
    if debian and os.path.basename(path) == "site-packages":
        # /usr/local/lib/python3.X/dist-packages is on Debian's sys.path;
        # .../site-packages is not.
        path = os.path.join(os.path.dirname(path), "dist-packages")
print(path)
