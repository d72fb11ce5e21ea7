#!/bin/bash
# Runs the Windows build under Wine: every test program through ctest, then
# the host example against the Linux tool.
#
#   scripts/windows/test.sh [BUILD_DIR] [LINUX_TESSARINE]
#
# LINUX_TESSARINE is the Linux build of the tool the host's output is checked
# against; without it the host check is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/windows}")
linux_tool=${2:-}

# A fresh scratch prefix for every run, no Wine chatter, no debugger: with
# winedbg a crashing program exits 0 and its test would pass. No Mono or
# Gecko installer prompts either.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64
rm -rf "$WINEPREFIX"

# One wineserver for the whole run (each program would otherwise start and
# wait for its own), stopped at the end whatever happens. The prefix is
# booted with its output closed: the services Wine starts stay alive with the
# server and would hold ctest's pipes open.
mkdir -p "$WINEPREFIX"
wineserver -p < /dev/null > /dev/null 2>&1
trap 'wineserver -k || true' EXIT
wineboot -i < /dev/null > /dev/null 2>&1

ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" < /dev/null

echo "== export table of tessarine.dll"
# PSDFile's members and the tessarine_ C functions; nothing else.
exports=$(x86_64-w64-mingw32-objdump -p "$build/tessarine.dll" |
          awk '/^\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF} t && /^$/ {t=0}')
unexpected=$(echo "$exports" | grep -v -E '^(_ZN7PSDFile|_ZNK7PSDFile|tessarine_)' || true)
if [ -z "$exports" ] || [ -n "$unexpected" ]; then
  echo "unexpected exports of tessarine.dll:"; echo "${unexpected:-(none found)}"; exit 1
fi
echo "$(echo "$exports" | wc -l) exports, all PSDFile or tessarine_"

echo "== C and C++ hosts built from the installed DLL, under Wine"
prefix=$build/install-check/prefix
rm -rf "$build/install-check"
cmake --install "$build" --prefix "$prefix" > /dev/null
cmake -S "$root/examples/consumer" -B "$build/install-check/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$prefix;$build/deps/prefix" \
      > /dev/null
ninja -C "$build/install-check/build" consumer_c consumer_cpp > /dev/null
cp "$prefix/bin/tessarine.dll" "$build/install-check/build/"
for host in consumer_c consumer_cpp; do
  wine "$build/install-check/build/$host.exe" "$root/examples/sample.psd" "$build/install-check/$host.png" \
       < /dev/null > "$build/install-check/$host.txt"
  grep -q "160 x 120" "$build/install-check/$host.txt" || { cat "$build/install-check/$host.txt"; exit 1; }
done
cmp "$build/install-check/consumer_c.png" "$build/install-check/consumer_cpp.png"
echo "C and C++ hosts under Wine: ok"

echo "== the C host linked with tessarine.lib (the MSVC import library), under Wine"
# tessarine.def names the C functions alone: MSVC cannot call the MinGW ABI's
# C++ names. The .lib is linked as an MSVC host would take it, without the
# .dll.a.
if grep -v -E '^(LIBRARY tessarine\.dll|EXPORTS|    tessarine_[A-Za-z0-9_]+)$' "$prefix/lib/tessarine.def"; then
  echo "tessarine.def names more than the C functions"; exit 1
fi
[ "$(grep -c '^    tessarine_' "$prefix/lib/tessarine.def")" -eq "$(echo "$exports" | grep -c '^tessarine_')" ] ||
  { echo "tessarine.def does not name every C function the DLL exports"; exit 1; }
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Werror -I"$prefix/include" -o "$build/install-check/build/consumer_lib.exe" \
  "$root/examples/consumer/consumer.c" "$prefix/lib/tessarine.lib"
wine "$build/install-check/build/consumer_lib.exe" "$root/examples/sample.psd" "$build/install-check/consumer_lib.png" \
     < /dev/null > "$build/install-check/consumer_lib.txt"
cmp "$build/install-check/consumer_c.png" "$build/install-check/consumer_lib.png"
echo "C host through tessarine.lib under Wine: ok"

if [ -n "$linux_tool" ]; then
  echo "== host example under Wine against the Linux tool"
  /usr/bin/python3 "$root/examples/host/check.py" --tool "$linux_tool" \
      --host wine "$build/host.exe" --sample "$root/examples/sample.psd" --work "$build/host-check" \
      < /dev/null
fi
