#!/usr/bin/env bash
# Gathers the fuzzing seed corpus into fuzz/seeds/<target>/:
#   load, open   the files of the shared corpus (files/, malformed/) up to the
#                fuzzers' 256 KB input limit, the malformed-input suite's
#                fixtures, and documents with the blocks no such file holds
#   descriptor   descriptor values from the suite, and smart-object blocks
#   decoders     PackBits rows and zlib streams behind a selector header
#   text         a "TySh" block and engine data from the suite, and the first
#                "TySh" block of each corpus file that has one, with its engine data
#   vectors      the corpus's vector-mask, live-shape, stroke and shape-fill
#                blocks and a few made by the suite, behind a selector header
# Usage: scripts/fuzz/make-seeds.sh [BUILD_DIR]   (BUILD_DIR holds tests/test_hostile)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/hostile}"
corpus="${TESSARINE_CORPUS:-$root/../shared/corpus}"
seeds="$root/fuzz/seeds"
limit=$((256 * 1024))

rm -rf "$seeds"
mkdir -p "$seeds/load" "$seeds/descriptor" "$seeds/decoders" "$seeds/text" "$seeds/vectors"

for dir in "$corpus/files" "$corpus/malformed" "$corpus/beyond"; do
  [ -d "$dir" ] || continue
  find "$dir" -maxdepth 1 -type f -size -"$limit"c -print0 |
    while IFS= read -r -d '' f; do case "$f" in *.tsv) ;; *) cp "$f" "$seeds/load/corpus-$(basename "$f")" ;; esac; done
done

if [ -x "$build/tests/test_hostile" ]; then
  TESSARINE_WRITE_SEEDS="$seeds" "$build/tests/test_hostile" --gtest_filter=Seeds.* >/dev/null
else
  echo "note: $build/tests/test_hostile not built; suite fixtures left out" >&2
fi
if [ -x "$build/tests/test_text" ]; then
  TESSARINE_WRITE_SEEDS="$seeds" "$build/tests/test_text" --gtest_filter=Seeds.* >/dev/null
else
  echo "note: $build/tests/test_text not built; text seeds left out" >&2
fi
if [ -x "$build/tests/test_vectors" ]; then
  TESSARINE_WRITE_SEEDS="$seeds" "$build/tests/test_vectors" --gtest_filter=Seeds.* >/dev/null
else
  echo "note: $build/tests/test_vectors not built; vector seeds left out" >&2
fi
if [ -x "$build/tests/test_adjustments" ]; then
  TESSARINE_WRITE_SEEDS="$seeds" "$build/tests/test_adjustments" --gtest_filter=Seeds.* >/dev/null
else
  echo "note: $build/tests/test_adjustments not built; block seeds left out" >&2
fi

if [ -x "$build/tests/test_placed" ]; then
  TESSARINE_WRITE_SEEDS="$seeds" "$build/tests/test_placed" --gtest_filter=Seeds.* >/dev/null
else
  echo "note: $build/tests/test_placed not built; smart-object seeds left out" >&2
fi

# Decoder inputs: selector (0 PackBits row by row, 1 ZIP, 2 ZIP+prediction,
# 3 PackBits through the shared row table; +0x10 depth 16; +0x20 through the
# decode by compression code, selector % 4 being the code, +0x40 an unknown
# code, +0x80 a ZIP limit beyond the plane),
# row width (2 bytes), rows (1 byte), then the packed data.
/usr/bin/python3 - "$seeds/decoders" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
def put(name, data): open(os.path.join(out, name), "wb").write(data)
put("packbits-literal", bytes([0]) + struct.pack(">HB", 4, 2) + struct.pack(">HH", 5, 2) + bytes([3, 1, 2, 3, 4, 0xFD, 9]))
put("packbits-runs", bytes([0]) + struct.pack(">HB", 8, 1) + struct.pack(">H", 4) + bytes([0xF9, 7, 0x80, 0]))
plane = bytes(range(64))
put("zip", bytes([1]) + struct.pack(">HB", 8, 8) + zlib.compress(plane))
put("zip-predicted-8", bytes([2]) + struct.pack(">HB", 8, 8) + zlib.compress(bytes([1] * 64)))
put("packbits-row-table", bytes([3]) + struct.pack(">HB", 4, 2) + struct.pack(">HH", 5, 2) + bytes([3, 1, 2, 3, 4, 0xFD, 9]))
put("zip-predicted-16", bytes([0x12]) + struct.pack(">HB", 4, 8) + zlib.compress(bytes([0, 1] * 32)))
put("by-code-raw", bytes([0x20]) + struct.pack(">HB", 4, 2) + bytes([1, 2, 3, 4, 5]))
put("by-code-packbits", bytes([0x21]) + struct.pack(">HB", 4, 2) + struct.pack(">HH", 5, 2) + bytes([3, 1, 2, 3, 4, 0xFD, 9]))
put("by-code-zip-predicted-16", bytes([0xB3]) + struct.pack(">HB", 4, 8) + zlib.compress(bytes([0, 1] * 20)))
PY

# fuzz_open reads the load seeds (scripts/fuzz/run.sh).
du -sh "$seeds"
