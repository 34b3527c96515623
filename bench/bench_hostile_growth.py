#!/usr/bin/env python3
"""Small hostile documents at 1x and 8x their size through every door that
reads a document: does the time per input byte stay flat?

    bench_hostile_growth.py [--shapes ...] [--doors ...] [--factor 8] [--repeats 3]

Each shape is a document a few lines of a generator make large, built to
exercise one path that once grew with the square of its input:
  suggestions   undefined abbreviation codes one edit away from as many
                declared codes (the "did you mean" ranking)
  dict_headings one custom group whose headings the DICT group declares
  reopened      one group opened by a GROUP row again and again
  chain         custom groups each the DICT parent of the next
  case_sets     letter-case variants of one ABBR code, used in PA cells,
                and a few undeclared variants of it (edition 4.2)
  rows          many short DATA rows of one group (the Python objects of
                a result, which the cyclic collector must not walk again
                and again)
  collisions    n pairs of rows whose codes a requested recode sends to
                one code each: n key collisions at once
  recode_chain  codes c0 .. cn, each rewritten to the one before it, so
                that every rewrite set aside uncovers the next collision
  tran_cells    TRAN's row with n line breaks in a cell before TRAN_AGS and
                n curly quotes in one after it: as many edits of the safe
                repairs on the row that names the edition
  equal_keys    GEOL rows whose keys are all equal in value and all written
                apart ("1.0", "01.00", ...): one class of rows that pair by
                their texts
  key_twins     n pairs of SAMP rows, every other one's KEYs differing only
                in how SAMP_TOP and SAMP_TYPE are written: the one
                reformatted and trimmed would repeat the other's, and the
                trim of every pair's code is one fix that takes the
                reformat of every row it trims with it
  column_texts  a DT and a 2DP column whose headings, TYPEs and UNITs are
                n characters long, over n rows whose every cell fails its
                TYPE: the texts of a column that each finding and fix of a
                row names
  group_code    a group whose code is n characters long, over n rows whose
                cell fails its TYPE: the group that every finding of a row
                names
  keys_apart    two revisions of one custom group whose DICT declares n
                KEY headings of TYPE 2DP, over 100 rows whose key cells are
                equal in value but written apart ("5.30" in the earlier,
                "5.3" in the later): rows that pair by value, each with n
                cells that the merged document's repairs reformat
  key_names     a custom group and its custom parent, each keyed on the
                same n KEY headings whose names part only at their end:
                every KEY name looked up among a group's headings
  lender        n custom groups each keyed on one heading borrowed from a
                group whose DICT declares n KEY headings: every child asks
                what headings and KEY headings the lender has
  key_trims     n SAMP rows whose SAMP_TYPE cells " Ci" are each a
                declared code padded: n trims of a KEY column, each judged
                for the KEYs it could make repeat
The doors: run_check with warnings and FYIs, Sidecar.mint (which measures
every tier), fix_file (safe fixes, risky ones with on_code_case
"standard", and for the two recode shapes the recode they are built for), merge_files and diff_files of the document with itself,
parse_primitives, parse_compat_arrow, read_groups_raw, parse_arrow with
table_for of every group and Reading.emit, emit_ags4_from_arrow in report
mode from those tables, and ags4_bytes_to_xlsx. A shape of two revisions
goes through merge_files and diff_files as the pair, earlier first, and
through every other door as its later revision.

For each shape and door it prints the best time at 1x and at the factor,
the time per MB of each, and their quotient (time per byte at the factor
over time per byte at 1x: 1.0 is linear growth, the goal is at most 1.5),
and the exponent of the time's growth with the input (log of the time's
quotient over log of the size's: 1.0 is linear). With --memory it also
measures each call's peak memory in a fresh interpreter at both sizes and
prints its exponent. The last lines list the pairs above 1.5.
"""
import argparse
import math
import os
import re
import tempfile

import _borelith_native as native
from gen_ags4 import CRLF, group, rec
from peak_memory import peak_above_start
from timing import best_of


def letters(i, width):
    """i in base 26, A to Z, `width` letters."""
    out = []
    for _ in range(width):
        out.append(chr(ord("A") + i % 26))
        i //= 26
    return "".join(reversed(out))


def head(edition="4.1.1"):
    return (group("PROJ", ["PROJ_ID"], [""], ["ID"]) + rec("DATA", "P1") + CRLF +
            group("TRAN", ["TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS", "TRAN_RECV", "TRAN_DLIM",
                           "TRAN_RCON"], [""] * 8, ["X", "DT", "X", "X", "X", "X", "X", "X"]) +
            rec("DATA", "1", "2024-01-01", "P", "F", edition, "R", "|", "+") + CRLF +
            group("UNIT", ["UNIT_UNIT", "UNIT_DESC"], ["", ""], ["X", "X"]) + rec("DATA", "m", "metres") + CRLF +
            group("TYPE", ["TYPE_TYPE", "TYPE_DESC"], ["", ""], ["X", "X"]) +
            "".join(rec("DATA", t, t) for t in ["ID", "X", "DT", "PA", "2DP"]) + CRLF +
            group("LOCA", ["LOCA_ID"], [""], ["ID"]) + rec("DATA", "BH1") + CRLF)


def samp_group(codes):
    return (group("SAMP", ["LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"], ["", "m", "", "", ""],
                  ["ID", "2DP", "X", "PA", "ID"]) +
            "".join(rec("DATA", "BH1", "1.00", str(i), code, f"S{i}") for i, code in enumerate(codes)) + CRLF)


def abbr_group(pairs):
    return (group("ABBR", ["ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"], ["", "", ""], ["X", "X", "X"]) +
            "".join(rec("DATA", h, c, "d") for h, c in pairs) + CRLF)


DICT_HEADINGS = ["DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP", "DICT_DESC", "DICT_UNIT",
                 "DICT_PGRP"]


def dict_group(rows):
    return (group("DICT", DICT_HEADINGS, [""] * 8, ["PA", "X", "X", "PA", "PA", "X", "PA", "X"]) +
            "".join(rec("DATA", *r) for r in rows) + CRLF)


def suggestions(n):
    """n declared codes and n undefined ones, each one letter from its own."""
    declared = ["K" + letters(i, 5) for i in range(n)]
    used = ["U" + letters(i, 5) for i in range(n)]
    return head() + abbr_group(("SAMP_TYPE", c) for c in declared) + samp_group(used)


def dict_headings(n):
    """A custom group whose DICT declares n headings, every other one KEY."""
    rows = [("GROUP", "XXXX", "", "", "", "custom", "", "LOCA")]
    rows += [("HEADING", "XXXX", f"XXXX_H{i}", "KEY" if i % 2 else "", "X", "h", "", "") for i in range(n)]
    return (head() + dict_group(rows) +
            group("XXXX", ["LOCA_ID", "XXXX_H0", "XXXX_H1"], ["", "", ""], ["ID", "X", "X"]) +
            rec("DATA", "BH1", "a", "b") + CRLF)


def reopened(n):
    """One group opened n times, a row each time."""
    block = group("SAMP", ["LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"], ["", "m", "", "", ""],
                  ["ID", "2DP", "X", "X", "ID"])
    return head() + "".join(block + rec("DATA", "BH1", "1.00", str(i), "U", f"S{i}") + CRLF for i in range(n))


def chain(n):
    """n custom groups, each the DICT parent of the next, the first under LOCA."""
    codes = ["X" + letters(i, 3) for i in range(n)]
    rows = []
    for i, code in enumerate(codes):
        rows.append(("GROUP", code, "", "", "", "custom", "", codes[i - 1] if i else "LOCA"))
        rows.append(("HEADING", code, "LOCA_ID", "KEY", "ID", "location", "", ""))
        rows.append(("HEADING", code, f"{code}_REM", "", "X", "remark", "", ""))
    blocks = "".join(group(code, ["LOCA_ID", f"{code}_REM"], ["", ""], ["ID", "X"]) + rec("DATA", "BH1", "r") + CRLF
                     for code in codes)
    return head() + dict_group(rows) + blocks


def case_sets(n):
    """n letter-case variants of one code declared and used, and n/16
    undeclared variants used (edition 4.2, where the error names the
    declared spellings)."""
    word = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    width = max(1, (2 * n - 1).bit_length())

    def variant(i):
        return "".join(c.lower() if i >> k & 1 else c for k, c in enumerate(word[:width]))
    declared = [variant(i) for i in range(n)]
    undeclared = [variant(i) for i in range(n, n + n // 16)]
    return (head("4.2") + abbr_group(("SAMP_TYPE", c) for c in declared) + samp_group(declared + undeclared))


def rows(n):
    """One group of n short rows."""
    return (head() + group("ABCD", ["ABCD_ID", "ABCD_REM"], ["", ""], ["X", "X"]) +
            "".join(rec("DATA", str(i), "r") for i in range(n)))


def equal_keys(n):
    """n GEOL rows of one borehole whose GEOL_TOP texts all read as 1 under
    2DP, each written its own way: leading and trailing zeros."""
    tops, width = [], 0
    while len(tops) < n:
        tops += ["0" * lead + "1." + "0" * (width - lead + 1) for lead in range(width + 1)][:n - len(tops)]
        width += 1
    return (head() + group("GEOL", ["LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC"], ["", "m", "m", ""],
                           ["ID", "2DP", "2DP", "X"]) +
            "".join(rec("DATA", "BH1", top, "9.00", f"d{i}") for i, top in enumerate(tops)) + CRLF)


def same_key_rows(codes):
    """SAMP rows that differ only in SAMP_TYPE, one per code."""
    return (group("SAMP", ["LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"], ["", "m", "", "", ""],
                  ["ID", "2DP", "X", "PA", "ID"]) +
            "".join(rec("DATA", "BH1", "1.00", "1", code, "S1") for code in codes) + CRLF)


def collisions(n):
    """Codes Ai and Bi on rows of one key, both asked to become Ti."""
    pairs = [(f"A{i}", f"B{i}") for i in range(n)]
    declared = [c for pair in pairs for c in pair] + [f"T{i}" for i in range(n)]
    return head() + abbr_group(("SAMP_TYPE", c) for c in declared) + same_key_rows(c for pair in pairs for c in pair)


def recode_chain(n):
    """Codes C0 .. Cn on rows of one key, each Ci asked to become C(i-1)."""
    codes = [f"C{i}" for i in range(n + 1)]
    return head() + abbr_group(("SAMP_TYPE", c) for c in codes) + same_key_rows(codes)


def tran_cells(n):
    """TRAN's cells around TRAN_AGS: one holding n line breaks, one n curly
    quotes."""
    breaks = "\n".join(["ab"] * (n + 1))
    quotes = "".join("\u201cq\u201d" for _ in range(n // 2))
    return (group("PROJ", ["PROJ_ID"], [""], ["ID"]) + rec("DATA", "P1") + CRLF +
            group("TRAN", ["TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS", "TRAN_RECV", "TRAN_DLIM",
                           "TRAN_RCON"], [""] * 8, ["X", "DT", "X", "X", "X", "X", "X", "X"]) +
            rec("DATA", "1", "2024-01-01", breaks, "F", "4.1.1", quotes, "|", "+") + CRLF)


def key_twins(n):
    """n pairs of SAMP rows: BH1, i.0, 1, " D" and BH1, i.00, r, D, where r
    is 1 for every other pair (a twin) and 2 for the rest."""
    rows = []
    for i in range(n):
        rows.append(rec("DATA", "BH1", f"{i}.0", "1", " D", f"S{i}"))
        rows.append(rec("DATA", "BH1", f"{i}.00", "1" if i % 2 == 0 else "2", "D", f"S{i}"))
    return (head() + abbr_group([("SAMP_TYPE", "D")]) +
            group("SAMP", ["LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID"], ["", "m", "", "", ""],
                  ["ID", "2DP", "X", "PA", "ID"]) + "".join(rows))


def column_texts(n):
    """A DT column and a 2DP column whose headings, TYPEs and UNITs run to n
    characters, over n rows whose every cell fails."""
    return (head() + group("ABCD", ["ABCD_ID", "ABCD_D" + "D" * n, "ABCD_N" + "N" * n],
                           ["", "yyyy-mm-dd" + "Z" * n, "m" + "M" * n], ["X", "DT" + " " * n, "2DP" + " " * n]) +
            "".join(rec("DATA", str(i), "x", "1.5") for i in range(n)))


def group_code(n):
    """A group whose code runs to n characters, over n rows whose cell fails."""
    return head() + group("Z" * n, ["ZZZZ_N"], [""], ["2DP"]) + "".join(rec("DATA", "x") for _ in range(n))


def keys_apart(n, rows=100):
    """The earlier and the later revision of a group keyed on n 2DP
    headings: row i's cells read i.d (d the last digit of the heading's
    place), written "i.d0" in the earlier and "i.d" in the later. The
    headings are named XXXX_AAAA, XXXX_AAAB, ...: names of one kind at
    every n."""
    code = "XXXX"
    headings = [f"{code}_{letters(j, 4)}" for j in range(n)]
    declared = [("GROUP", code, "", "", "", "custom", "", "LOCA")]
    declared += [("HEADING", code, h, "KEY", "2DP", "key", "", "") for h in headings]

    def revision(zero):
        return (head() + dict_group(declared) + group(code, headings, [""] * n, ["2DP"] * n) +
                "".join(rec("DATA", *(f"{i}.{j % 10}{zero}" for j in range(n))) for i in range(rows)) + CRLF)
    return revision("0"), revision("")


def key_names(n):
    """A custom group whose DICT declares n KEY headings, child of another
    whose DICT declares the same n, one row each: names of one length that
    part only in their last letters, each looked up among the group's
    headings and the parent's."""
    names = [f"XXXX_{letters(j, 4)}" for j in range(n)]
    declared = [("GROUP", "PPPP", "", "", "", "parent", "", "-"), ("GROUP", "CCCC", "", "", "", "child", "", "PPPP")]
    declared += [("HEADING", code, h, "KEY", "X", "key", "", "") for code in ("PPPP", "CCCC") for h in names]
    return (head() + dict_group(declared) + group("PPPP", names, [""] * n, ["X"] * n) + rec("DATA", *names) + CRLF +
            group("CCCC", names, [""] * n, ["X"] * n) + rec("DATA", *names) + CRLF)


def lender(n):
    """n custom groups, each keyed on OOOO_AAAA, a heading borrowed from a
    group whose DICT declares n KEY headings: every child asks about the
    lender's headings."""
    declared = [("HEADING", "OOOO", f"OOOO_{letters(j, 4)}", "KEY", "X", "key", "", "") for j in range(n)]
    codes = ["C" + letters(i, 3) for i in range(n)]
    for code in codes:
        declared += [("GROUP", code, "", "", "", "child", "", "LOCA"),
                     ("HEADING", code, "OOOO_AAAA", "KEY", "X", "key", "", "")]
    return (head() + dict_group(declared) +
            "".join(group(code, ["OOOO_AAAA"], [""], ["X"]) + rec("DATA", "a") + CRLF for code in codes))


def key_trims(n):
    """n SAMP rows of one key but SAMP_TYPE, each " Ci" with Ci declared:
    n trims of a KEY column, each judged for repeated KEYs."""
    codes = [f"C{i}" for i in range(n)]
    return (head() + abbr_group(("SAMP_TYPE", c) for c in codes) +
            same_key_rows(" " + c for c in codes))


def recode_of(data):
    """The recode the two recode shapes are built for: Ai and Bi to Ti, Ci
    to C(i-1)."""
    codes = re.findall(rb'"DATA","SAMP_TYPE","([ABC])(\d+)"', data)
    wanted = {}
    for letter, number in codes:
        code = (letter + number).decode()
        if letter in b"AB":
            wanted[code] = f"T{number.decode()}"
        elif int(number) > 0:
            wanted[code] = f"C{int(number) - 1}"
    return data, {"SAMP_TYPE": wanted}


SHAPES = {
    "suggestions": (suggestions, 4000),
    "dict_headings": (dict_headings, 32000),
    "reopened": (reopened, 32000),
    "chain": (chain, 3200),
    "case_sets": (case_sets, 8000),
    "rows": (rows, 40000),
    "collisions": (collisions, 2000),
    "recode_chain": (recode_chain, 4000),
    "tran_cells": (tran_cells, 4000),
    "equal_keys": (equal_keys, 4000),
    "key_twins": (key_twins, 8000),
    "column_texts": (column_texts, 2000),
    "group_code": (group_code, 2000),
    "keys_apart": (keys_apart, 200),
    "key_names": (key_names, 2000),
    "lender": (lender, 1000),
    "key_trims": (key_trims, 500),
}
# The doors that take both revisions of a shape of two.
PAIR_DOORS = {"merge_files", "diff_files"}


def reading_tables(data):
    r = native.parse_arrow(data=data)
    assert r["ok"], r.get("error")
    h = r["_handle"]
    return [(code, h.table_for(code)) for code in r["group_order"]], h


def tables_without_keys(data):
    r = native.parse_arrow(data=data)
    h = r["_handle"]
    return [(code, h.table_for(code, with_keys=False)) for code in r["group_order"]]


def mint(data):
    try:
        return native.Sidecar.mint(data, "2024-01-01T00:00:00Z")
    except ValueError as e:  # a document with errors is measured, then refused
        return e


def door_calls(path):
    """Door name -> (prepare(data) giving the argument, call(argument))."""
    def write(data):
        with open(path, "wb") as f:
            f.write(data)
        return path
    same = lambda data: data
    pair = lambda data: data if isinstance(data, tuple) else (data, data)
    return {
        "run_check": (same, lambda d: native.run_check(data=d, include_warnings=True, include_fyi=True)),
        "Sidecar.mint": (same, mint),
        "fix_file": (same, lambda d: native.fix_file(data=d)),
        "fix_file risky": (same, lambda d: native.fix_file(data=d, include_risky=True, on_code_case="standard")),
        "fix_file recode": (recode_of, lambda a: native.fix_file(data=a[0], recode=a[1])),
        "merge_files": (pair, lambda p: native.merge_files(list(p))),
        "diff_files": (pair, lambda p: native.diff_files(*p)),
        "parse_primitives": (same, lambda d: native.parse_primitives(data=d)),
        "parse_compat_arrow": (same, lambda d: native.parse_compat_arrow(data=d)),
        "read_groups_raw": (write, lambda p: native.read_groups_raw(p)),
        "parse_arrow+table_for": (same, reading_tables),
        "Reading.emit": (lambda d: native.parse_arrow(data=d)["_handle"], lambda h: h.emit()),
        "emit_from_arrow": (tables_without_keys, lambda t: native.emit_ags4_from_arrow(t, mode="report")),
        "ags4_bytes_to_xlsx": (same, lambda d: native.ags4_bytes_to_xlsx(d)),
    }


def peak_memory(folder, door, data):
    """Peak memory of one call of `door` on `data` (one document, or a
    pair), in a fresh interpreter."""
    documents = data if isinstance(data, tuple) else (data,)
    sources = [os.path.join(folder, f"memory-input-{i}.ags") for i in range(len(documents))]
    for source, document in zip(sources, documents):
        with open(source, "wb") as f:
            f.write(document)
    argument = "tuple(inputs)" if len(documents) > 1 else "inputs[0]"
    code = (f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); "
            f"import bench_hostile_growth as b; prepare, call = b.door_calls({os.path.join(folder, 'm.ags')!r})"
            f"[{door!r}]; call(prepare({argument}))")
    return peak_above_start(code, sources)


def encoded(document):
    """A shape's document, or its two revisions, as bytes."""
    return tuple(d.encode() for d in document) if isinstance(document, tuple) else document.encode()


def size_of(data):
    return sum(map(len, data)) if isinstance(data, tuple) else len(data)


def door_input(name, data):
    """What door `name` is given of a shape's bytes: both revisions of a
    pair to the pair doors, its later revision to the others."""
    return data if name in PAIR_DOORS or not isinstance(data, tuple) else data[-1]


def exponent(small, large, size_small, size_large):
    return math.log(large / small) / math.log(size_large / size_small) if small > 0 and large > 0 else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shapes", nargs="+", choices=list(SHAPES), default=list(SHAPES))
    ap.add_argument("--doors", nargs="+", default=None, help="door names (default: all)")
    ap.add_argument("--factor", type=int, default=8)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every shape's 1x size")
    ap.add_argument("--memory", action="store_true", help="measure each call's peak memory too")
    args = ap.parse_args()

    slow = []
    with tempfile.TemporaryDirectory(prefix="bench-hostile-") as folder:
        doors = door_calls(os.path.join(folder, "doc.ags"))
        names = args.doors or list(doors)
        for shape in args.shapes:
            make, base = SHAPES[shape]
            n = max(1, int(base * args.scale))
            small, large = encoded(make(n)), encoded(make(n * args.factor))
            print(f"== {shape}: {n} and {n * args.factor} ({size_of(small) / 1e6:.2f} MB and "
                  f"{size_of(large) / 1e6:.2f} MB)")
            for name in names:
                prepare, call = doors[name]
                per_mb = []
                inputs = [door_input(name, data) for data in (small, large)]
                sizes = [size_of(data) for data in inputs]
                try:
                    for data, size in zip(inputs, sizes):
                        argument = prepare(data)
                        seconds, _ = best_of(args.repeats, lambda: call(argument))
                        per_mb.append(seconds / (size / 1e6))
                except (RuntimeError, ValueError) as exc:  # a door that refuses the shape outright, as it should
                    print(f"  {name:<22} refused: {str(exc)[:60]}", flush=True)
                    continue
                growth = per_mb[1] / per_mb[0]
                times = [per_mb[0] * sizes[0] / 1e6, per_mb[1] * sizes[1] / 1e6]
                memory = ""
                if args.memory:
                    peaks = [peak_memory(folder, name, data) for data in inputs]
                    memory = (f"   {peaks[0] / 1e6:8.1f} MB {peaks[1] / 1e6:8.1f} MB"
                              f"  mem^{exponent(*peaks, *sizes):.2f}")
                print(f"  {name:<22} {times[0]:8.3f} s  {times[1]:8.3f} s"
                      f"   {per_mb[0]:7.3f} s/MB  {per_mb[1]:7.3f} s/MB   x{growth:.2f}"
                      f"  time^{exponent(*times, *sizes):.2f}{memory}", flush=True)
                if growth > 1.5:
                    slow.append(f"{shape} / {name}: x{growth:.2f}")
    print("time per byte at the factor over 1x above 1.5:", ", ".join(slow) if slow else "none")


if __name__ == "__main__":
    main()
