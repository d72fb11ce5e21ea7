#!/usr/bin/python3
"""Holds the tool's `info --json` output against docs/json-schema.json.

  check_schema.py TESSARINE SCHEMA FILE_OR_DIR...

Every document that opens, and one that does not, must validate.
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def main():
    tool, schema_path = sys.argv[1:3]
    with open(schema_path) as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    paths = []
    for arg in sys.argv[3:]:
        if os.path.isdir(arg):
            paths += [os.path.join(arg, n) for n in sorted(os.listdir(arg))]
        elif os.path.exists(arg):
            paths.append(arg)
    with tempfile.NamedTemporaryFile(suffix=".psd") as junk:
        junk.write(b"not a document")
        junk.flush()
        paths.append(junk.name)
        failed = 0
        for path in paths:
            out = subprocess.run([tool, "info", "--json", path], capture_output=True, text=True).stdout
            error = jsonschema.exceptions.best_match(validator.iter_errors(json.loads(out)))
            if error is not None:
                failed += 1
                print("FAIL %s: %s at %s" % (os.path.basename(path), error.message[:200], list(error.absolute_path)))
    print("schema: %d documents, %d failed" % (len(paths), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
