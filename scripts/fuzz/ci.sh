#!/usr/bin/env bash
# CI entry for fuzzing: builds the libFuzzer targets with clang (ASan + UBSan),
# replays the seeds and tests/data/crashers/ through every target, then runs
# each target for FUZZ_SECONDS (default 60). Fails on any finding.
# Usage: scripts/fuzz/ci.sh [build]   ("build" only builds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
targets=(load open capi decoders descriptor text vectors profile)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARINE_WERROR=ON -DTESSARINE_SANITIZE=ON -DTESSARINE_FUZZ=ON -DTESSARINE_TESTS=OFF \
  -DTESSARINE_BENCH=OFF >/dev/null
ninja -C "$build" -j"${FUZZ_BUILD_JOBS:-6}" fuzz/all
[ "${1:-}" = build ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for t in "${targets[@]}"; do
  inputs=("$root/tests/data/crashers")
  s="$t"; { [ "$t" = open ] || [ "$t" = capi ]; } && s=load
  [ -d "$root/fuzz/seeds/$s" ] && inputs+=("$root/fuzz/seeds/$s")
  echo "== replay fuzz_$t"
  "$build/fuzz/fuzz_${t}_replay" "${inputs[@]}" 2>&1 | tail -1
done
for t in "${targets[@]}"; do
  echo "== fuzz_$t for ${seconds}s"
  FUZZ_BUILD="$build" "$root/scripts/fuzz/run.sh" "$t" "$seconds"
done
