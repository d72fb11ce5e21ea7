#!/bin/bash
# Set-up, build, and the main job: the command-line tool on the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --build
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF -DTESSARINE_BENCH=OFF > /dev/null
# Everything the folder holds (the libraries and the tool), so that
# `cmake --install build/release` can follow.
ninja -C "$root/build/release"
"$root/build/release/tessarine" info "$root/examples/sample.psd"
"$root/build/release/tessarine" export "$root/examples/sample.psd" -o "$root/out/sample"
"$root/build/release/tessarine" render "$root/examples/sample.psd" -o "$root/out/sample/rendered.png"
