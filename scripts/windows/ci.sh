#!/bin/bash
# CI part for Windows: the cross build and its tests under Wine, then the host
# example checked against the Linux tool. Runs unattended as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows-ci

# The Linux tool of the builds that ran before; a small build of it otherwise.
linux_tool=
for candidate in "$root/build/ci/tessarine" "$root/build/release/tessarine"; do
  if [ -x "$candidate" ]; then linux_tool=$candidate; break; fi
done
if [ -z "$linux_tool" ]; then
  cmake -S "$root" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF \
        -DTESSARINE_BENCH=OFF > /dev/null
  ninja -C "$build/linux" tessarine_cli
  linux_tool=$build/linux/tessarine
fi

start=$SECONDS
"$root/scripts/windows/build.sh" "$build"
built=$SECONDS
"$root/scripts/windows/test.sh" "$build" "$linux_tool"
echo "Windows: build $((built - start)) s, Wine tests $((SECONDS - built)) s"
