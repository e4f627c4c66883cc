#!/usr/bin/env python3
"""kelvad-export --format csv|tsv read back by Python's csv module.

Usage: rows_round_trip.py KELVAD_EXPORT

Every row, each value encoded back to CP932, must give exactly the fields File > Save cuts from
its line, and the rows must be File > Save's records one for one (the same repeats dropped).
The input is large enough that the workers' chunks write most of the rows."""

import csv
import io
import json
import os
import random
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]

# (position, length) of fields No1 to No4; the join order is No2, No1, No3, No4.
FIELDS = [(1, 6), (7, 4), (11, 8), (19, 3)]
RANKS = ["2", "1", "3", "4"]
JOINED = [2, 1, 3, 4]

# Line texts that put the odd bytes into fields: separators, quotes, blanks, half-width kana,
# the NEC and IBM extensions (both codes of 髙), a CR alone, a NUL, short lines.
CASES = [
    b"ab,cd," + b"\"q\"" + b"x" + b"1234567" + b"8" + b"xyz",
    b"\"\"\"\"\"\"" + b"a\tb\t" + b"  , \t \" " + b" \t ",
    b"      " + b"    " + b"        " + b"   ",
    b"\xb1\xb2\xb3\xdf\xa1\xa5" + b"\x87\x40\x87\x90" + b"\xfa\x40\xfb\xfc\xee\xe0\xed\x40" + b"\x81\x5f,",
    b"ab\rcd" + b"\r\r\r\r" + b"x\ry" + b"\r",
    b"abc\x00def" + b"ghijklmnopqrstuvwxyz",
    b"\x00" + b"tail after a NUL",
    b"short",
    b"sixsix" + b"\x82\xa0\x82\xa2",
    b"\x93\xfa\x96\x7b\x8c\xea" + b"\x83\x65\x83\x58" + b"\x83\x67\x5c\x5c\x7c\x7c" + b"\x81\x60",
]


# Lead bytes of the NEC row 13 and the two IBM extension blocks.
DUPLICATE_LEADS = {0x87, 0xED, 0xEE, 0xFA, 0xFB, 0xFC}


def line_text(raw):
    """What the reader makes of a line: no CR before its LF, cut at its first NUL and to 2549."""
    if raw.endswith(b"\r"):
        raw = raw[:-1]
    raw = raw[:2549]
    return raw.split(b"\x00", 1)[0]


def cut(text, position, length):
    return text[position - 1 : position - 1 + length]


def records(data):
    """File > Save's records, as the values of each: every line of the file, repeats dropped."""
    lines = data.split(b"\n")
    out, last = [], None
    for raw in lines:
        text = line_text(raw)
        values = [cut(text, *FIELDS[n - 1]) for n in JOINED]
        joined = b"".join(values)
        if not joined or joined == last:
            continue
        out.append(values)
        last = joined
    return out


def make_input(path):
    rng = random.Random(1)
    parts = []
    size = 0
    while size < 24 << 20:
        line = rng.choice(CASES) + str(rng.randrange(1000)).encode()
        end = rng.choice([b"\n", b"\r\n"])
        for _ in range(rng.choice([1, 1, 2, 3])):  # repeats, some across chunk edges
            parts.append(line + end)
            size += len(line) + len(end)
    data = b"".join(parts)
    with open(path, "wb") as f:
        f.write(data)
    return data


def run(args, expect=0):
    done = subprocess.run([TOOL] + args, capture_output=True)
    if done.returncode != expect:
        sys.exit(f"{args}: exit {done.returncode}, wanted {expect}\n{done.stderr.decode()}")
    return done


def check_rows(name, output, expected, delimiter, header, bom, crlf):
    with open(output, "rb") as f:
        data = f.read()
    if bom != data.startswith(b"\xef\xbb\xbf"):
        sys.exit(f"{name}: byte order mark {'missing' if bom else 'not asked for'}")
    ends = data.count(b"\r\n")
    if crlf and ends != data.count(b"\n") or not crlf and ends != 0:
        sys.exit(f"{name}: line ends are not all {'CR LF' if crlf else 'LF'}")
    rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""),
                           delimiter=delimiter))
    if header:
        if rows[0] != [f"No{n}" for n in JOINED]:
            sys.exit(f"{name}: header {rows[0]}")
        rows = rows[1:]
    if len(rows) != len(expected):
        sys.exit(f"{name}: {len(rows)} rows, wanted {len(expected)}")
    if rows != expected:
        i = next(i for i, (a, b) in enumerate(zip(rows, expected)) if a != b)
        sys.exit(f"{name}: row {i + 1} is {rows[i]!r}, wanted {expected[i]!r}")


def decoded(expected):
    """The values as text, checked to encode back to the very bytes cut from the line, but for
    the extension codes that have a twin elsewhere (they come back as the one Python prefers)."""
    shown = {}
    for values in expected:
        for v in values:
            if v not in shown:
                shown[v] = v.decode("cp932")
                if shown[v].encode("cp932") != v and not any(b in DUPLICATE_LEADS for b in v):
                    sys.exit(f"{v!r} does not encode back")
    return [[shown[v] for v in values] for values in expected]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        layout = os.path.join(tmp, "rows.json")
        with open(layout, "w") as f:
            json.dump({
                "kelvad-layout": 1,
                "fields": [{"position": str(p), "length": str(n)} for p, n in FIELDS],
                "ranks": RANKS,
                "search": {"text": "", "position": "", "length": ""},
                "count": "+",
            }, f)
        for _ in (0,):
            source = os.path.join(tmp, "in.txt")
            data = make_input(source)
            expected = records(data)
            # The raw records of File > Save: the same drops as the rows.
            raw = os.path.join(tmp, "raw.txt")
            run(["--layout", layout, source, raw])
            with open(raw, "rb") as f:
                if f.read() != b"".join(b"".join(v) + b"\n" for v in expected):
                    sys.exit("File > Save's records are not the ones the rows are checked against")
            shown = decoded(expected)
            for fmt, delimiter in (("csv", ","), ("tsv", "\t")):
                for crlf, header, bom in ((False, False, False), (True, True, True)):
                    out = os.path.join(tmp, "out." + fmt)
                    args = ["--layout", layout, "--format", fmt]
                    args += ["--crlf"] * crlf + ["--header"] * header + ["--bom"] * bom
                    run(args + [source, out])
                    name = f"{fmt} crlf={crlf} header={header}"
                    check_rows(name, out, shown, delimiter, header, bom, crlf)
                # CP932 rows: the bytes as they are, quoted the same way.
                out = os.path.join(tmp, "out.cp932")
                run(["--layout", layout, "--format", fmt, "--encoding", "cp932", source, out])
                with open(out, "rb") as f:
                    rows = list(csv.reader(io.StringIO(f.read().decode("latin-1"), newline=""),
                                           delimiter=delimiter))
                if [[v.encode("latin-1") for v in r] for r in rows] != expected:
                    sys.exit(f"{fmt} cp932: the rows are not the records' fields")
        check_undecodable(tmp, layout)
        print("round trip: ok")


def check_undecodable(tmp, layout):
    """A character cut by a field's edge: U+FFFD and a count, or with --strict the end of the run
    at its record, the rows before it written (most of them by the chunks)."""
    good = [c for c in CASES if b"\x00" not in c]
    rng = random.Random(2)
    before = b"".join(rng.choice(good) + str(i).encode() + b"\n" for i in range(1000000))
    bad = b"abcde\x82 xyz\n"
    data = before + bad + b"after\n" * 1000
    source = os.path.join(tmp, "bad.txt")
    with open(source, "wb") as f:
        f.write(data)
    out = os.path.join(tmp, "bad.csv")
    done = run(["--layout", layout, "--format", "csv", source, out])
    if b" 1 values held bytes" not in done.stderr:
        sys.exit(f"the undecodable value is not counted: {done.stderr.decode()}")
    with open(out, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if [" xyz", "abcde\ufffd", "", ""] not in rows:
        sys.exit("the undecodable byte is not written as U+FFFD")
    done = run(["--layout", layout, "--format", "csv", "--strict", source, out], expect=8)
    if done.stdout:
        sys.exit("a strict run that stopped tells of success")
    with open(out, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if rows != [[v.decode("cp932") for v in r] for r in records(before)]:
        sys.exit(f"a strict run's output is not the rows before the undecodable one "
                 f"({len(rows)} rows)")


main()
