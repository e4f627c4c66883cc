#!/usr/bin/env python3
"""The Japanese of the window's own texts is complete: lupdate, run over the sources into a copy
of translations/kelvad_ja.ts, finds no text without a finished translation, none the .ts holds
that the code no longer has, and no translation that differs from the "//:" comment above its
text. Each fault is named with its text."""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main(lupdate, source_dir, ts):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(ts))
        shutil.copyfile(ts, copy)
        subprocess.run([lupdate, "-silent", "-locations", "none", "-I",
                        os.path.join(source_dir, "src"), os.path.join(source_dir, "src", "app"),
                        "-ts", copy], check=True)
        root = ET.parse(copy).getroot()
    faults = []
    if root.get("language") != "ja":
        faults.append(f"the .ts is for {root.get('language')!r}, not ja")
    count = 0
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            count += 1
            source = message.findtext("source")
            comment = message.findtext("extracomment")
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            text = translation.text if translation is not None else None
            where = f"{name}: {source!r}"
            if kind in ("vanished", "obsolete"):
                faults.append(f"{where}: in the .ts but no longer in the code")
            elif kind in ("unfinished", "missing") or not text:
                faults.append(f"{where}: no Japanese in the .ts"
                              + (f" (its comment says {comment!r})" if comment else ""))
            elif comment is not None and comment != text:
                faults.append(f"{where}: the .ts has {text!r}, its comment says {comment!r}")
    if count == 0:
        faults.append("lupdate found no texts at all")
    for fault in faults:
        print(fault)
    if faults:
        print("Run: cmake --build build --target update_translations, and commit the .ts")
        return 1
    print(f"{count} texts, each with its Japanese")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
