#!/bin/bash
# Set-up, build and every test: an optimised build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, each with warnings as errors, then the
# fuzz replay and short runs, the replay under valgrind and the Windows DLL
# under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

echo "== optimised build"
cmake -S "$root" -B "$root/build/ci" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARINE_WERROR=ON > /dev/null
ninja -C "$root/build/ci" -j "$jobs"
ctest --test-dir "$root/build/ci" --output-on-failure -j "$jobs"
echo "== install into a prefix and build hosts from it alone"
"$root/scripts/install-check.sh" "$root/build/ci"

echo "== sanitizer build (ASan + UBSan)"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_WERROR=ON \
      -DTESSARINE_SANITIZE=ON -DTESSARINE_BENCH=OFF > /dev/null
ninja -C "$root/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

echo "== thread test under ThreadSanitizer"
cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_WERROR=ON \
      -DTESSARINE_TSAN=ON -DTESSARINE_BENCH=OFF > /dev/null
ninja -C "$root/build/tsan" -j "$jobs" test_threads tessarine_cli
TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/tests/test_threads"
# The tool's threads: documents of a batch side by side, idle threads joining
# a document's PNG files, equal pictures encoded once.
inputs=("$root/examples/sample.psd" "$root/examples/sample.psd")
[ -d "$root/../shared/corpus/files" ] && inputs+=("$root/../shared/corpus/files")
TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/tessarine" export -r -j 8 "${inputs[@]}" \
  -o "$root/build/tsan/tool-batch" > /dev/null 2> "$root/build/tsan/tool-batch.log" ||
  { cat "$root/build/tsan/tool-batch.log"; exit 1; }

if [ -x "$root/scripts/fuzz/ci.sh" ]; then
  echo "== fuzz targets: replay and short runs"
  "$root/scripts/fuzz/ci.sh"
fi
echo "== replay under valgrind"
"$root/scripts/valgrind.sh"
if [ -x "$root/scripts/windows/ci.sh" ]; then
  echo "== Windows DLL under Wine"
  "$root/scripts/windows/ci.sh"
fi
echo "all tests passed"
