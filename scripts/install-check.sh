#!/bin/bash
# Installs the build into a temporary prefix and builds and runs, from that
# prefix alone, a C program, a C++ program through find_package and through
# pkg-config, and the Python tests. Checks the export table of the shared
# library. Usage: install-check.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: install-check.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
sample="$root/examples/sample.psd"
lib="$prefix/lib"

echo "-- export table"
# PSDFile's members, the tessarine_ C functions, and on Linux the Win32
# stand-in a PSDFile host calls (CreateDIBSection, GetObject, DeleteObject,
# SetRect): nothing else.
unexpected=$(nm -D --defined-only "$lib/libtessarine.so.1" | awk '{print $3}' |
             grep -v -E '^(_ZN7PSDFile|_ZNK7PSDFile|tessarine_|CreateDIBSection$|GetObject$|DeleteObject$|SetRect$)' || true)
if [ -n "$unexpected" ]; then echo "unexpected exports:"; echo "$unexpected"; exit 1; fi
readelf -d "$lib/libtessarine.so.1" | grep -q 'SONAME.*libtessarine.so.1' || { echo "no SONAME libtessarine.so.1"; exit 1; }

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

echo "-- C++ through pkg-config"
PKG_CONFIG_PATH="$lib/pkgconfig" c++ -std=c++20 -Wall -Werror -o "$work/pc" "$root/examples/consumer/consumer.cpp" \
   $(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs tessarine) -Wl,-rpath,"$lib"
"$work/pc" "$sample" "$work/pc.png"
cmp "$work/c.png" "$work/cpp.png"
cmp "$work/c.png" "$work/pc.png"

echo "-- Python from the prefix"
(cd "$work" && env -u TESSARINE_LIBRARY PYTHONPATH="$lib/python3/dist-packages" \
   /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests")
echo "install check passed"
