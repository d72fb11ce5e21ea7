"""The usage examples at the top of the public headers compile, and the C++
header says what standard it needs when a host compiles below C++20.

    check_header_examples.py CXX INCLUDE_DIR
"""
import os
import pathlib
import subprocess
import sys
import tempfile

cxx, include = sys.argv[1], pathlib.Path(sys.argv[2])


def example(header):
    """The indented lines of the header's first comment block."""
    lines = []
    for line in (include / "tessarine" / header).read_text().splitlines():
        if not line.startswith("//"):
            break
        if line.startswith("//   "):
            lines.append(line[5:])
    return "\n".join(lines)


def compile(source, *flags):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "example.cpp")
        with open(path, "w") as f:
            f.write(source)
        return subprocess.run([cxx, *flags, "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I", str(include), path],
                              capture_output=True, text=True)


failures = 0
code = example("tessarine.hpp")
if "Document::open" not in code:
    print("the example of tessarine.hpp was not found")
    failures += 1
program = ("#include <cstdint>\n#include <iostream>\n#include <vector>\n#include <tessarine/tessarine.hpp>\n"
           "int main() {\n" + code + "\n  return 0;\n}\n")
done = compile(program, "-std=c++20")
if done.returncode != 0:
    print("the example of tessarine.hpp does not compile:\n" + program + done.stderr)
    failures += 1

# Below C++20 one line names the standard, instead of errors about std::span.
below = compile("#include <tessarine/tessarine.hpp>\nint main() { return 0; }\n", "-std=c++17")
if below.returncode == 0 or "needs C++20" not in below.stderr or "span" in below.stderr:
    print("at -std=c++17 the header should stop with one error naming C++20:\n" + below.stderr)
    failures += 1

print("%d passed, %d failed" % (2 - min(failures, 2), failures))
sys.exit(1 if failures else 0)
