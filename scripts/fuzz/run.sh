#!/usr/bin/env bash
# A timed libFuzzer campaign of one target; fails on any finding.
# Usage: scripts/fuzz/run.sh TARGET SECONDS [extra libFuzzer flags...]
#   TARGET: load, open, capi, decoders, descriptor, text or vectors (fuzz_<TARGET> in $FUZZ_BUILD)
# The working corpus grows in fuzz/work/<target>/ (not committed); findings
# are written to fuzz/findings/<target>/ -- minimise one and move it to
# tests/data/crashers/ with a README line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
target="${1:?target: load, open, capi, decoders, descriptor, text or vectors}"
seconds="${2:?seconds}"
shift 2
build="${FUZZ_BUILD:-$root/build/fuzz}"
binary="$build/fuzz/fuzz_$target"
[ -x "$binary" ] || { echo "no $binary; run scripts/fuzz/ci.sh build first" >&2; exit 2; }

work="$root/fuzz/work/$target"
findings="$root/fuzz/findings/$target"
mkdir -p "$work" "$findings"
seed_dir="$target"; { [ "$target" = open ] || [ "$target" = capi ]; } && seed_dir=load
seeds=("$root/fuzz/seeds/$seed_dir")
[ -d "${seeds[0]}" ] || seeds=()

jobs="${FUZZ_JOBS:-1}"
log="$findings/run-$(date +%Y%m%d-%H%M%S).log"
# 2 GiB of RSS and of any single allocation: a report of either means a
# file-driven size that no limit caught.
set +e
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
"$binary" "$work" "${seeds[@]}" \
  -dict="$root/fuzz/psd.dict" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=25 \
  -max_len=262144 -artifact_prefix="$findings/" -print_final_stats=1 \
  $( [ "$jobs" -gt 1 ] && echo "-jobs=$jobs -workers=$jobs" ) "$@" 2>&1 | tee "$log" | grep -E "^#[0-9]+.*(DONE|pulse)|ERROR|SUMMARY|stat::" 
status=${PIPESTATUS[0]}
set -e
grep -E "^#[0-9]+" "$log" | tail -1 || true
if [ "$status" -ne 0 ]; then
  echo "fuzz_$target: FINDING (exit $status); see $log and $findings/" >&2
  exit 1
fi
echo "fuzz_$target: no finding in ${seconds}s"
