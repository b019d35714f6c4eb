#!/usr/bin/env python3
"""Writes src/ui/char_width_table.h: the ranges of characters a terminal shows two cells wide
and those it shows in no cell of their own (combining marks, format characters).

Run it at development time when the Unicode version moves on, and commit its output:
    tools/char_width_table.py [UNICODE_DIR]   (default /usr/share/unicode, Debian's
                                               unicode-data package)
The build never needs the data files.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "src", "ui", "char_width_table.h")

# Unlisted code points in these ranges are wide, as EastAsianWidth.txt's header says.
WIDE_BY_DEFAULT = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD),
                   (0x30000, 0x3FFFD)]
# Hangul vowels and final consonants join the syllable's leading consonant in one cell.
ZERO_BY_RULE = [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]
ZERO_CATEGORIES = {"Mn", "Me", "Cf"}
# The soft hyphen is Cf, but terminals give it a cell, as the C library's wcwidth does.
NOT_ZERO = {0x00AD}


def read_fields(path):
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def wide_points(unicode_dir):
    listed = set()
    wide = set()
    for fields in read_fields(os.path.join(unicode_dir, "EastAsianWidth.txt")):
        first, last = code_range(fields[0])
        for point in range(first, last + 1):
            listed.add(point)
            if fields[1] in ("W", "F"):
                wide.add(point)
    for first, last in WIDE_BY_DEFAULT:
        wide.update(p for p in range(first, last + 1) if p not in listed)
    return wide


def zero_points(unicode_dir):
    zero = set()
    range_start = None
    for fields in read_fields(os.path.join(unicode_dir, "UnicodeData.txt")):
        point = int(fields[0], 16)
        # Ranges are given by their first and last entries.
        if fields[1].endswith(", First>"):
            range_start = point
            continue
        first = range_start if fields[1].endswith(", Last>") else point
        range_start = None
        if fields[2] in ZERO_CATEGORIES:
            zero.update(range(first, point + 1))
    for first, last in ZERO_BY_RULE:
        zero.update(range(first, last + 1))
    return zero - NOT_ZERO


def ranges(points):
    result = []
    for point in sorted(points):
        if result and result[-1][1] == point - 1:
            result[-1][1] = point
        else:
            result.append([point, point])
    return result


def table(name, points):
    rows = "\n".join(f"    {{0x{first:04X}, 0x{last:04X}}}," for first, last in ranges(points))
    return f"inline constexpr CharRange {name}[] = {{\n{rows}\n}};\n"


def unicode_version(unicode_dir):
    with open(os.path.join(unicode_dir, "ReadMe.txt"), encoding="utf-8") as file:
        found = re.search(r"Version (\d+\.\d+\.\d+)", file.read())
    return found.group(1) if found else "unknown"


def main():
    unicode_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    zero = zero_points(unicode_dir)
    wide = wide_points(unicode_dir) - zero
    text = (
        "#pragma once\n\n"
        f"// Written by tools/char_width_table.py from Unicode {unicode_version(unicode_dir)}"
        "; do not edit.\n\n"
        "#include \"ui/char_width.h\"\n\n"
        "namespace quern {\n\n"
        "// Characters shown in no cell of their own: combining marks, format characters.\n"
        + table("kZeroWidthRanges", zero) + "\n"
        "// Characters two cells wide: East Asian Wide and Fullwidth.\n"
        + table("kWideRanges", wide) + "\n"
        "}  // namespace quern\n")
    with open(OUTPUT, "w", encoding="utf-8") as file:
        file.write(text)
    subprocess.run(["clang-format-14", "-i", OUTPUT], check=False)


if __name__ == "__main__":
    main()
