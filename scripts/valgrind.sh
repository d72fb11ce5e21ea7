#!/bin/bash
# The replay programs under valgrind, without sanitizers: every file of the
# corpus beside the project (when present) and every regression file through
# the whole load and every output. Fails on any memory error or leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VALGRIND_BUILD:-$root/build/valgrind}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_WERROR=ON \
      -DTESSARINE_FUZZ=ON -DTESSARINE_TESTS=OFF -DTESSARINE_BENCH=OFF > /dev/null
ninja -C "$build" fuzz_load_replay fuzz_open_replay fuzz_capi_replay
inputs=("$root/tests/data/crashers" "$root/fuzz/seeds")
corpus="$root/../shared/corpus"
for part in files malformed unsupported; do
  [ -d "$corpus/$part" ] && inputs+=("$corpus/$part")
done
for target in load open capi; do
  echo "valgrind: fuzz_${target}_replay"
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/fuzz/fuzz_${target}_replay" "${inputs[@]}" 2>&1 | grep -v "^replay /"
done
