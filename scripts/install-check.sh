#!/bin/bash
# Installs the build into a temporary prefix and builds and runs, from that
# prefix alone, a C program, a C++ program through find_package (at the
# compiler's default standard) and through pkg-config (shared and static),
# and the Python tests from the prefix, from a venv and from a system-style
# pip install. Checks the export table of the shared library.
# Usage: install-check.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: install-check.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
sample="$root/examples/sample.psd"
lib="$prefix/lib"

echo "-- a folder not built whole installs nothing"
# The quick start's folder once held the tool alone; an install from such a
# folder must stop before it copies a file, and say what to run.
partial="$work/partial"
cmake -S "$root" -B "$partial" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF -DTESSARINE_BENCH=OFF > /dev/null
ninja -C "$partial" tessarine_static > /dev/null
if cmake --install "$partial" --prefix "$work/partial-prefix" > "$work/partial.log" 2>&1; then
  echo "an install from a folder not built whole went through"; exit 1
fi
grep -q "is not built yet" "$work/partial.log" || { cat "$work/partial.log"; exit 1; }
[ ! -e "$work/partial-prefix" ] || { echo "a refused install left files behind"; exit 1; }

echo "-- export table"
# PSDFile's members, the tessarine_ C functions, and on Linux the Win32
# stand-in a PSDFile host calls (CreateDIBSection, GetObject, DeleteObject,
# SetRect): nothing else.
unexpected=$(nm -D --defined-only "$lib/libtessarine.so.1" | awk '{print $3}' |
             grep -v -E '^(_ZN7PSDFile|_ZNK7PSDFile|tessarine_|CreateDIBSection$|GetObject$|DeleteObject$|SetRect$)' || true)
if [ -n "$unexpected" ]; then echo "unexpected exports:"; echo "$unexpected"; exit 1; fi
readelf -d "$lib/libtessarine.so.1" | grep -q 'SONAME.*libtessarine.so.1' || { echo "no SONAME libtessarine.so.1"; exit 1; }

echo "-- the manual page, made from the help texts"
man1="$prefix/share/man/man1/tessarine.1"
[ -f "$man1" ] || { echo "no manual page at $man1"; exit 1; }
if command -v man > /dev/null; then
  page=$(MANWIDTH=200 man -l "$man1" 2> /dev/null | sed 's/^ *//')
  for command in --help "info --help" "export --help" "render --help" "text --help"; do
    # shellcheck disable=SC2086
    "$prefix/bin/tessarine" $command | sed 's/^ *//' | grep -v '^$' | while IFS= read -r line; do
      grep -qxF -- "$line" <<< "$page" || { echo "the manual page lacks, of $command: $line"; exit 1; }
    done
  done
fi

echo "-- C program"
cc -std=c99 -Wall -Werror -o "$work/c" "$root/examples/consumer/consumer.c" -I"$prefix/include" -L"$lib" -ltessarine \
   -Wl,-rpath,"$lib"
"$work/c" "$sample" "$work/c.png"

echo "-- C++ through find_package"
cmake -S "$root/examples/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_RPATH="$lib" > /dev/null
ninja -C "$work/cmake" > /dev/null
"$work/cmake/consumer_cpp" "$sample" "$work/cpp.png"
"$work/cmake/consumer_cpp_static" "$sample" "$work/cpp-static.png"
"$work/cmake/consumer_c" "$sample" "$work/c2.png"

echo "-- find_package on a host without the dependencies' development files"
# Their find modules switched off stand for a host without zlib1g-dev,
# libpng-dev, libdeflate-dev and libisal-dev: the shared library's target
# still works, the static one is said to be missing, and asking for it fails
# with the same words.
mkdir "$work/bare"
cat > "$work/bare/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(bare LANGUAGES CXX)
find_package(tessarine REQUIRED ${WANT})
add_executable(bare_cpp consumer.cpp)
target_link_libraries(bare_cpp PRIVATE tessarine::tessarine)
CMAKE
cp "$root/examples/consumer/consumer.cpp" "$work/bare/"
bare=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$lib" -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)
cmake -S "$work/bare" -B "$work/bare/build" -G Ninja "${bare[@]}" > "$work/bare/configure.txt"
grep -q "tessarine::tessarine_static needs the development files of: zlib" "$work/bare/configure.txt" ||
  { cat "$work/bare/configure.txt"; echo "no word on the static target's needs"; exit 1; }
ninja -C "$work/bare/build" > /dev/null
"$work/bare/build/bare_cpp" "$sample" "$work/bare.png" > /dev/null
if cmake -S "$work/bare" -B "$work/bare/static" -G Ninja "${bare[@]}" -DWANT="COMPONENTS;static" \
     > "$work/bare/static.txt" 2>&1; then
  echo "find_package(tessarine COMPONENTS static) passed without the dependencies"; exit 1
fi
grep -q "needs the development files of" "$work/bare/static.txt" || { cat "$work/bare/static.txt"; exit 1; }

echo "-- C++ through pkg-config, with only the prefix's .pc files"
# PKG_CONFIG_LIBDIR replaces the default search path: libpng's, zlib's and
# the others' .pc files are not seen, and are not needed.
pc() { PKG_CONFIG_LIBDIR="$lib/pkgconfig" pkg-config "$@"; }
c++ -std=c++20 -Wall -Werror -o "$work/pc" "$root/examples/consumer/consumer.cpp" \
   $(pc --cflags --libs tessarine) -Wl,-rpath,"$lib"
"$work/pc" "$sample" "$work/pc.png"
cmp "$work/c.png" "$work/cpp.png"
cmp "$work/c.png" "$work/pc.png"
echo "-- libtessarine.a through pkg-config"
c++ -std=c++20 -Wall -Werror -o "$work/pc-static" "$root/examples/consumer/consumer.cpp" \
   $(pc --cflags tessarine) $(pc --variable=static_libs tessarine)
if readelf -d "$work/pc-static" | grep -q 'NEEDED.*libtessarine'; then echo "static_libs linked the shared library"; exit 1; fi
"$work/pc-static" "$sample" "$work/pc-static.png"
cmp "$work/c.png" "$work/pc-static.png"
# Fully static: only where every archive exists; where ISA-L is shared only
# (Debian), tessarine.pc says so and what to do instead.
if pc --static --libs tessarine | grep -q -- -lisal && ! cc -print-file-name=libisal.a | grep -q /; then
  grep -q "fully static host" "$lib/pkgconfig/tessarine.pc" || { echo "tessarine.pc does not say why -static fails"; exit 1; }
  echo "   (ISA-L is shared only here: tessarine.pc says so)"
else
  cc -static -std=c99 -o "$work/c-static" "$root/examples/consumer/consumer.c" $(pc --cflags tessarine) \
     $(pc --static --libs tessarine)
  "$work/c-static" "$sample" "$work/c-static.png"
fi

echo "-- Python from the prefix"
pydir=$(/usr/bin/python3 "$root/cmake/python_dir.py" "$prefix")
[ -f "$pydir/tessarine/_installed.py" ] || { echo "no Python package at $pydir"; exit 1; }
# Where the prefix is /usr/local, that folder is on the system Python's path.
local_dir=$(/usr/bin/python3 "$root/cmake/python_dir.py" /usr/local)
/usr/bin/python3 -c "import sys; sys.exit('$local_dir' not in sys.path)" ||
  { echo "$local_dir is not on sys.path"; exit 1; }
(cd "$work" && env -u TESSARINE_LIBRARY PYTHONPATH="$pydir" \
   /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests")

echo "-- pip install --no-build-isolation . into a fresh venv, from a copy of the sources"
mkdir "$work/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - 2>/dev/null) |
  tar -xf - -C "$work/src"
/usr/bin/python3 -m venv "$work/venv"
(cd "$work/src" && env -u TESSARINE_LIBRARY "$work/venv/bin/pip" install -q --no-index --no-build-isolation .)
(cd "$work" && env -u TESSARINE_LIBRARY -u PYTHONPATH "$work/venv/bin/python" -c "
import tessarine
doc = tessarine.open('$sample')
picture = doc.composite()
assert (picture.width, picture.height, len(picture)) == (160, 120, 160 * 120 * 4), repr(picture)
print('   venv:', tessarine.version(), repr(picture))")
echo "-- pip install into the system's layout (--root), with the library of this build"
(cd "$work/src" && rm -rf build && TESSARINE_LIBRARY="$build/libtessarine.so.1" \
   /usr/bin/python3 -m pip install -q --no-index --no-build-isolation --break-system-packages --root "$work/root" .)
sysdir="$work/root$local_dir"
[ -f "$sysdir/tessarine/libtessarine.so.1" ] || { echo "pip put nothing in $sysdir"; exit 1; }
(cd "$work" && env -u TESSARINE_LIBRARY PYTHONPATH="$sysdir" \
   /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests")
echo "install check passed"
