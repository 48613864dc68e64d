#!/usr/bin/env python3
"""Cuts the program's text font out of a system CJK font.

Collects every character the program can show (every non-ASCII character in
the C++ sources under the given folders, written as it is or as a universal
character name, plus printable ASCII), keeps only
their glyphs from one face of a font collection, renames the family so that
it never stands in for the full system font, and writes an OpenType file.

Usage: subset_font.py --font F.ttc --face "Noto Sans CJK SC" --family NAME
                      --style Regular --output OUT.otf [--text-output T.txt]
                      SOURCE_FOLDER...
"""

import argparse
import pathlib
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

SOURCE_SUFFIXES = {".cpp", ".h", ".in", ".txt"}
# Characters written as universal character names ("\u2665").
ESCAPED = re.compile(r"\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})")


def shown_characters(folders):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                text = path.read_text(encoding="utf-8")
                chars.update(c for c in text if ord(c) > 0x7E)
                chars.update(chr(int(a or b, 16)) for a, b in ESCAPED.findall(text))
    # Line breaks and other controls are not drawn.
    return "".join(sorted(c for c in chars if c.isprintable()))


def open_face(path, face):
    if path.endswith((".ttc", ".otc")):
        for font in TTCollection(path).fonts:
            if font["name"].getDebugName(1) == face:
                return font
        sys.exit(f"{path} holds no face named {face!r}")
    return TTFont(path)


def rename(font, family, style):
    names = font["name"]
    postscript = family.replace(" ", "") + "-" + style
    # Every language's family and face names go, so that no record still
    # calls the cut-down face by the full font's name.
    for name_id in (1, 2, 3, 4, 6, 16, 17, 18, 21, 22):
        names.removeNames(nameID=name_id)
    for name_id, value in ((1, family), (2, style), (3, postscript), (4, f"{family} {style}"),
                           (6, postscript)):
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    if "CFF " in font:
        cff = font["CFF "].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        top.FamilyName = family
        top.FullName = f"{family} {style}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", required=True)
    parser.add_argument("--face", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--style", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--text-output")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()

    text = shown_characters(args.folders)
    font = open_face(args.font, args.face)
    options = subset.Options()
    options.hinting = False
    options.name_languages = ["*"]
    options.layout_features = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    rename(font, args.family, args.style)
    font.save(args.output)
    if args.text_output:
        pathlib.Path(args.text_output).write_text(text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
