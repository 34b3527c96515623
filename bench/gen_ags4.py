#!/usr/bin/env python3
"""Writes a large, valid, deterministic AGS4 file for the benchmarks.

    gen_ags4.py OUT.ags [--mb 50] [--seed 1] [--no-links]

The file holds PROJ, TRAN, UNIT, TYPE and ABBR with everything the data
groups use, then LOCA, GEOL, SAMP and ISPT rows with realistic values: keys
unique, children pointing at existing parents, numbers with the decimals
their TYPE asks for, dates in the unit's format, abbreviations defined with
their standard descriptions, and record links from samples that resolve
(none with --no-links).
"""
import argparse
import os
import random

CRLF = "\r\n"


def rec(*fields):
    return ",".join('"' + str(f).replace('"', '""') + '"' for f in fields) + CRLF


def group(code, headings, units, types):
    return rec("GROUP", code) + rec("HEADING", *headings) + rec("UNIT", *units) + rec("TYPE", *types)


UNITS = [
    ("m", "metres"),
    ("mm", "millimetres"),
    ("%", "percentage"),
    ("yyyy-mm-dd", "date"),
    ("yyyy-mm-ddThh:mm", "date and time"),
]
TYPES = [
    ("0DP", "Value; 0 decimal places"),
    ("2DP", "Value; 2 decimal places"),
    ("DT", "Date time"),
    ("ID", "Unique identifier"),
    ("PA", "Text listed in ABBR Group"),
    ("RL", "Record link"),
    ("X", "Text"),
    ("XN", "Text / numeric"),
    ("YN", "Yes or No"),
]
ABBR = [
    ("LOCA_TYPE", "CP", "Cable percussion (shell and auger)"),
    ("LOCA_TYPE", "RC", "Rotary cored"),
    ("LOCA_TYPE", "TP", "Trial pit/trench"),
    ("GEOL_LEG", "101", "TOPSOIL"),
    ("GEOL_LEG", "201", "CLAY"),
    ("GEOL_LEG", "401", "SAND"),
    ("GEOL_LEG", "501", "GRAVEL"),
    ("SAMP_TYPE", "B", "Bulk disturbed sample"),
    ("SAMP_TYPE", "D", "Small disturbed sample"),
    ("SAMP_TYPE", "U", "Undisturbed sample - open drive"),
    ("ISPT_TYPE", "S", "Split spoon"),
    ("ISPT_TYPE", "C", "Cone"),
]
SOILS = [
    ("101", "Soft dark brown sandy TOPSOIL with rootlets"),
    ("201", "Firm to stiff grey silty CLAY with occasional fine gravel"),
    ("401", "Medium dense orange brown fine to medium SAND"),
    ("501", "Dense grey sandy subangular to subrounded fine to coarse GRAVEL of flint"),
    ("201", "Stiff fissured brown mottled grey slightly sandy CLAY"),
]


def header():
    out = group(
        "PROJ",
        ["PROJ_ID", "PROJ_NAME", "PROJ_LOC", "PROJ_CLNT", "PROJ_CONT", "PROJ_ENG"],
        ["", "", "", "", "", ""],
        ["ID", "X", "X", "X", "X", "X"],
    )
    out += rec("DATA", "121415", "Northfield Relief Road", "Northfield", "County Council", "Example Drilling Ltd",
               "Example Consulting")
    out += CRLF + group(
        "TRAN",
        ["TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_DESC", "TRAN_AGS", "TRAN_RECV", "TRAN_DLIM",
         "TRAN_RCON"],
        ["", "yyyy-mm-dd", "", "", "", "", "", "", ""],
        ["X", "DT", "X", "X", "X", "X", "X", "X", "X"],
    )
    out += rec("DATA", "1", "2026-11-30", "Example Drilling Ltd", "Final", "Benchmark data", "4.1.1",
               "Example Consulting", "|", "+")
    out += CRLF + group("UNIT", ["UNIT_UNIT", "UNIT_DESC"], ["", ""], ["X", "X"])
    out += "".join(rec("DATA", u, d) for u, d in UNITS)
    out += CRLF + group("TYPE", ["TYPE_TYPE", "TYPE_DESC"], ["", ""], ["X", "X"])
    out += "".join(rec("DATA", t, d) for t, d in TYPES)
    out += CRLF + group("ABBR", ["ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"], ["", "", ""], ["X", "X", "X"])
    out += "".join(rec("DATA", h, c, d) for h, c, d in ABBR)
    return out


def link(loc, n, links=True):
    """A record link from a sample to its location, every third one also to
    the location's top stratum; every other sample has none (and none at
    all without `links`)."""
    if n % 2 or not links:
        return ""
    if n % 3:
        return "LOCA|" + loc
    return "LOCA|%s+GEOL|%s|0.00" % (loc, loc)


def generate(target_bytes, seed, links=True):
    rnd = random.Random(seed)
    # Roughly 3.5 kB of data rows per location across the four groups.
    n_loca = max(1, target_bytes // 3530)
    ids = ["BH%05d" % i for i in range(1, n_loca + 1)]
    depths = {}
    parts = [header()]

    parts.append(CRLF + group(
        "LOCA",
        ["LOCA_ID", "LOCA_TYPE", "LOCA_NATE", "LOCA_NATN", "LOCA_GL", "LOCA_REM", "LOCA_FDEP", "LOCA_STAR"],
        ["", "", "m", "m", "m", "", "m", "yyyy-mm-dd"],
        ["ID", "PA", "2DP", "2DP", "2DP", "X", "2DP", "DT"],
    ))
    rows = []
    for i, loc in enumerate(ids):
        fdep = rnd.randint(500, 3000) / 100
        depths[loc] = fdep
        rows.append(rec("DATA", loc, rnd.choice(["CP", "RC", "TP"]), "%.2f" % (523000 + rnd.random() * 2000),
                        "%.2f" % (178000 + rnd.random() * 2000), "%.2f" % (10 + rnd.random() * 40),
                        "" if i % 3 else "Moved 2m north, \"buried service\"", "%.2f" % fdep,
                        "2026-%02d-%02d" % (1 + i % 12, 1 + i % 28)))
    parts.append("".join(rows))

    parts.append(CRLF + group(
        "GEOL",
        ["LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_DESC", "GEOL_LEG"],
        ["", "m", "m", "", ""],
        ["ID", "2DP", "2DP", "X", "PA"],
    ))
    rows = []
    for loc in ids:
        top = 0.0
        fdep = depths[loc]
        while top < fdep:
            base = min(fdep, round(top + rnd.randint(30, 400) / 100, 2))
            leg, desc = rnd.choice(SOILS)
            rows.append(rec("DATA", loc, "%.2f" % top, "%.2f" % base, desc, leg))
            top = base
    parts.append("".join(rows))

    parts.append(CRLF + group(
        "SAMP",
        ["LOCA_ID", "SAMP_TOP", "SAMP_REF", "SAMP_TYPE", "SAMP_ID", "SAMP_BASE", "SAMP_DTIM", "SAMP_REM",
         "SAMP_LINK"],
        ["", "m", "", "", "", "m", "yyyy-mm-ddThh:mm", "", ""],
        ["ID", "2DP", "X", "PA", "ID", "2DP", "DT", "X", "RL"],
    ))
    rows = []
    for li, loc in enumerate(ids):
        d = 0.5
        n = 0
        while d < depths[loc]:
            n += 1
            rows.append(rec("DATA", loc, "%.2f" % d, str(n), rnd.choice(["B", "D", "U"]), "%s-%d" % (loc, n),
                            "%.2f" % (d + 0.45), "2026-%02d-%02dT%02d:%02d" % (1 + li % 12, 1 + li % 28,
                                                                          8 + n % 9, rnd.randint(0, 59)),
                            "" if n % 4 else "Sample taken below water", link(loc, n, links)))
            d += 1.0
    parts.append("".join(rows))

    parts.append(CRLF + group(
        "ISPT",
        ["LOCA_ID", "ISPT_TOP", "ISPT_SEAT", "ISPT_MAIN", "ISPT_NPEN", "ISPT_NVAL", "ISPT_REP", "ISPT_CAS",
         "ISPT_WAT", "ISPT_TYPE"],
        ["", "m", "", "", "mm", "", "", "m", "m", ""],
        ["ID", "2DP", "0DP", "0DP", "0DP", "0DP", "X", "2DP", "XN", "PA"],
    ))
    rows = []
    for loc in ids:
        d = 1.0
        while d < depths[loc]:
            blows = [rnd.randint(1, 12) for _ in range(6)]
            main = sum(blows[2:])
            rows.append(rec("DATA", loc, "%.2f" % d, blows[0] + blows[1], main, 450, main,
                            "%d,%d/%d,%d,%d,%d N=%d" % (*blows, main), "%.2f" % max(0.0, d - 0.5),
                            rnd.choice(["Dry", "%.2f" % (rnd.random() * 5)]), rnd.choice(["S", "C"])))
            d += 1.5
    parts.append("".join(rows))
    return "".join(parts)


def write(path, mb, seed=1, links=True):
    text = generate(int(mb * 1_000_000), seed, links)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    print("%s: %.1f MB" % (path, len(text.encode()) / 1e6), flush=True)


def ensure_file(path, mb):
    """The benchmarks' input: generated (seed 1) unless it exists already."""
    if not os.path.exists(path):
        print(f"generating {path} ({mb:g} MB)", flush=True)
        write(path, mb)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-links", action="store_true", help="leave every SAMP_LINK empty")
    args = ap.parse_args()
    write(args.out, args.mb, args.seed, links=not args.no_links)


if __name__ == "__main__":
    main()
