#!/usr/bin/env python3
"""Fills in a .ts from the sources' translator comments: every message whose "//:" comment
(its extracomment) differs from its translation, or whose translation is unfinished, takes the
comment as its translation. Run after lupdate (cmake --build build --target
update_translations does both)."""
import sys
import xml.etree.ElementTree as ET


def main(path):
    tree = ET.parse(path)
    filled = 0
    for message in tree.iter("message"):
        comment = message.findtext("extracomment")
        translation = message.find("translation")
        if comment is None or translation is None:
            continue
        kind = translation.get("type")
        if kind in ("vanished", "obsolete"):
            continue
        if kind == "unfinished" or translation.text != comment:
            translation.text = comment
            translation.attrib.pop("type", None)
            filled += 1
    with open(path, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(out, encoding="utf-8", xml_declaration=False)
        out.write(b"\n")
    print(f"{path}: {filled} translations filled in from their comments")


if __name__ == "__main__":
    main(sys.argv[1])
