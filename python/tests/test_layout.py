"""The binding's ctypes structures against the C header: the same fields in
the same order, at the offsets and sizes the C compiler gives them (a small
C program prints them), so that a field added in C cannot misalign Python."""
import ctypes
import os
import pathlib
import re
import subprocess

import pytest

import tessarine

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = pathlib.Path(os.environ.get("TESSARINE_HEADER", ROOT / "include" / "tessarine" / "tessarine.h"))
LAYOUT = os.environ.get("TESSARINE_STRUCT_LAYOUT")


def header_structs():
    """{struct name: [field names in order]} of every struct the header defines."""
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    structs = {}
    for name, body in re.findall(r"typedef struct (tessarine_\w+) \{(.*?)\} \1;", text, re.S):
        fields = []
        for declaration in filter(None, (d.strip() for d in body.split(";"))):
            declarators = re.match(r"(?:const\s+)?\w+\s*\**\s*(.*)$", declaration, re.S).group(1)
            for d in declarators.split(","):
                fields.append(re.sub(r"\[.*\]", "", d).strip().lstrip("*").strip())
        structs[name] = fields
    return structs


def compiler_layouts():
    """{struct: (size, [(field, offset, size)])} as the C program prints them."""
    if not LAYOUT:
        pytest.skip("skipped: TESSARINE_STRUCT_LAYOUT names no layout program (ctest sets it)")
    layouts = {}
    for line in subprocess.run([LAYOUT], check=True, capture_output=True, text=True).stdout.splitlines():
        words = line.split()
        if "." in words[0]:
            struct, field = words[0].split(".")
            layouts[struct][1].append((field, int(words[1]), int(words[2])))
        else:
            layouts[words[0]] = (int(words[1]), [])
    return layouts


def test_the_layout_program_lists_every_field_of_the_header():
    layouts = compiler_layouts()
    expected = header_structs()
    assert len(expected) >= 12
    assert {name: [f for f, _, _ in fields] for name, (_, fields) in layouts.items()} == expected


def test_every_ctypes_structure_matches_the_c_layout():
    layouts = compiler_layouts()
    assert set(tessarine._STRUCTS) == set(layouts), "a struct of the header has no ctypes mirror"
    for name, (size, fields) in layouts.items():
        mirror = tessarine._STRUCTS[name]
        assert [f[0] for f in mirror._fields_] == [f for f, _, _ in fields], name
        for field, offset, field_size in fields:
            described = getattr(mirror, field)
            assert (described.offset, described.size) == (offset, field_size), "%s.%s" % (name, field)
        assert ctypes.sizeof(mirror) == size, name


def test_every_struct_the_library_fills_or_takes_starts_with_its_size():
    # The value structs inside others (a rectangle, a text colour), and the
    # gaps a report points to, never grow.
    frozen = {"tessarine_rect", "tessarine_render_gap", "tessarine_text_color"}
    for name, fields in header_structs().items():
        if name not in frozen:
            assert fields[0] == "size", name
