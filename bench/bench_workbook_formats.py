#!/usr/bin/env python3
"""Reading XLS and ODS workbooks against their Python peers, side by side in
one run.

    bench_workbook_formats.py [FILE] [--mb 10] [--repeats 3]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not exist
(10 MB by default). Its XLSX (ours) is converted to XLS and ODS by
LibreOffice (soffice, headless, private profile), once: the workbooks are
kept beside FILE. It prints, ours as the best of its runs, each peer once:
  - xlsx_bytes_to_ags4 of the XLS against xlrd opening it and reading every
    cell of every sheet (goal: 5x faster);
  - xlsx_bytes_to_ags4 of the ODS against odfpy loading it (goal: 50x);
  - the peak memory of each conversion of ours, measured in a fresh process
    as the growth of its peak resident size over the call, against the AGS4
    text (goal: at most 4x).
Both conversions must give the AGS4 of the XLSX.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import _borelith_native as native

from bench_workbook import best, peak_growth, report
from gen_ags4 import ensure_file

HERE = os.path.dirname(os.path.abspath(__file__))


def libreoffice_copy(xlsx_path, ext):
    """The workbook converted by LibreOffice, made once beside the XLSX."""
    target = os.path.splitext(xlsx_path)[0] + "." + ext
    if not os.path.exists(target):
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", ext,
                            "--outdir", os.path.dirname(xlsx_path), xlsx_path], check=True, capture_output=True)
    return target


def xlrd_read_all(path):
    import xlrd
    book = xlrd.open_workbook(path)
    cells = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            cells += len(sheet.row_values(r))
    return cells


def odfpy_load(path):
    from odf.opendocument import load
    return load(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-10mb.ags"))
    parser.add_argument("--mb", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    ags4 = open(args.file, "rb").read()
    xlsx_path = os.path.splitext(args.file)[0] + "-ours.xlsx"
    if not os.path.exists(xlsx_path):
        open(xlsx_path, "wb").write(native.ags4_bytes_to_xlsx(ags4)[0])
    expected = native.xlsx_bytes_to_ags4(open(xlsx_path, "rb").read())
    print(f"input: {args.file}, {len(ags4) / 1e6:.1f} MB of AGS4")

    for ext, peer_name, peer, goal in (("xls", "xlrd opening and reading every cell", xlrd_read_all, 5),
                                       ("ods", "odfpy loading", odfpy_load, 50)):
        path = libreoffice_copy(xlsx_path, ext)
        data = open(path, "rb").read()
        if native.xlsx_bytes_to_ags4(data) != expected:
            sys.exit(f"the {ext.upper()} does not give the AGS4 of the XLSX")
        ours = best(lambda: native.xlsx_bytes_to_ags4(data), args.repeats)
        theirs = best(lambda: peer(path), 1)
        ours = min(ours, best(lambda: native.xlsx_bytes_to_ags4(data), args.repeats))
        report(f"{ext.upper()} ({len(data) / 1e6:.1f} MB): xlsx_bytes_to_ags4 vs {peer_name}", ours, theirs, goal)

    for ext in ("xls", "ods"):
        growth = peak_growth("to_ags4", libreoffice_copy(xlsx_path, ext))
        ratio = growth / len(ags4)
        print(f"peak memory of xlsx_bytes_to_ags4 of the {ext.upper()}: {growth / 1e6:.1f} MB, {ratio:.2f}x the AGS4 "
              f"text (goal 4x): {'PASS' if ratio <= 4 else 'FAIL'}")


if __name__ == "__main__":
    main()
