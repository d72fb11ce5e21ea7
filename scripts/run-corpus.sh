#!/bin/bash
# Runs the command-line tool over the real-file corpus the way compare.py
# expects: OUT/<name>/info.json and the exported PNG files.
#   scripts/run-corpus.sh TESSARINE_BINARY OUTDIR [CORPUS_DIR]
# Then: /usr/bin/python3 CORPUS/compare.py CORPUS/expected OUTDIR
#       /usr/bin/python3 CORPUS/compare_attachments.py CORPUS/expected OUTDIR
#       (and the same with CORPUS/beyond/expected for the large and 32-bit files)
set -u
tool=${1:?tessarine binary}
out=${2:?output folder}
corpus=${3:-$(dirname "$0")/../../shared/corpus}
mkdir -p "$out"
for f in "$corpus"/files/*.psd "$corpus"/unsupported/* "$corpus"/malformed/* "$corpus"/beyond/*.ps?; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "$out/$name"
  rm -f "$out/$name"/*.png
  "$tool" info --json "$f" > "$out/$name/info.json" 2> "$out/$name/stderr.txt"
  status=$?
  if [ $status -gt 1 ]; then echo "CRASH info $name (exit $status)"; fi
  "$tool" export "$f" "$out/$name" > /dev/null 2>> "$out/$name/stderr.txt"
  status=$?
  if [ $status -gt 1 ]; then echo "CRASH export $name (exit $status)"; fi
done
exit 0
