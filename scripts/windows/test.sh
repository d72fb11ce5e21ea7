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

if [ -n "$linux_tool" ]; then
  echo "== host example under Wine against the Linux tool"
  /usr/bin/python3 "$root/examples/host/check.py" --tool "$linux_tool" \
      --host wine "$build/host.exe" --sample "$root/examples/sample.psd" --work "$build/host-check" \
      < /dev/null
fi
