#!/usr/bin/env python3
"""The workbook functions against their Python peers, side by side in one run.

    bench_workbook.py [FILE] [--mb 10] [--repeats 3]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not exist
(10 MB by default). It prints, each as the best of its runs:
  - ags4_bytes_to_xlsx against python-ags4's AGS4_to_excel of the same file,
    and against openpyxl's write-only mode writing the same cells (the cells
    prepared beforehand, outside the timing);
  - xlsx_bytes_to_ags4 of that workbook against python-ags4's excel_to_AGS4 of
    it, and the same for the workbook python-ags4 itself wrote (shared
    strings, openpyxl's layout);
  - the peak memory of each direction of ours, measured in a fresh process as
    the growth of its peak resident size over the call, against the AGS4 text.
Goals: 40x, 25x, 40x faster, and at most 4x the AGS4 text.
"""
import argparse
import csv
import io
import os
import subprocess
import sys
import tempfile
import time

import openpyxl
from python_ags4 import AGS4

import _borelith_native as native
from gen_ags4 import ensure_file

HERE = os.path.dirname(os.path.abspath(__file__))

# The growth of the resident size over one call: the peak mark is reset to
# the current size just before the call (Linux: clear_refs 5), read after it.
MEMORY_PROBE = r"""
import sys
import _borelith_native as native

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024

data = open(sys.argv[2], "rb").read()
before = status("VmRSS")
open("/proc/self/clear_refs", "w").write("5")
if sys.argv[1] == "to_xlsx":
    out = native.ags4_bytes_to_xlsx(data)
else:
    out = native.xlsx_bytes_to_ags4(data)
print(status("VmHWM") - before)
"""


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def sheet_rows(ags4):
    """The rows of each worksheet as we write them: the tag column, then the cells."""
    sheets, current = {}, None
    for row in csv.reader(io.StringIO(ags4.decode(), newline="")):
        if not row:
            continue
        if row[0] == "GROUP":
            current = sheets.setdefault(row[1], [])
        else:
            current.append([c.strip() or None for c in row])
    return sheets


def openpyxl_write_only(sheets, path):
    book = openpyxl.Workbook(write_only=True)
    for code, rows in sheets.items():
        sheet = book.create_sheet(code)
        for row in rows:
            sheet.append(row)
    book.save(path)


def peak_growth(direction, path):
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, direction, path], check=True, capture_output=True,
                         text=True).stdout
    return int(out)


def report(name, ours, theirs, goal):
    ratio = theirs / ours
    print(f"{name}: ours {ours:.3f} s, peer {theirs:.3f} s, {ratio:.1f}x faster (goal {goal}x): "
          f"{'PASS' if ratio >= goal else 'FAIL'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-10mb.ags"))
    parser.add_argument("--mb", type=int, default=10)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--peer-repeats", type=int, default=1, help="runs of each peer (slow: tens of seconds)")
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    ags4 = open(args.file, "rb").read()
    print(f"input: {args.file}, {len(ags4) / 1e6:.1f} MB of AGS4")

    with tempfile.TemporaryDirectory() as tmp:
        ours_xlsx = best(lambda: native.ags4_bytes_to_xlsx(ags4), args.repeats)
        peer_xlsx = best(lambda: AGS4.AGS4_to_excel(args.file, os.path.join(tmp, "peer.xlsx")), args.peer_repeats)
        sheets = sheet_rows(ags4)
        write_only = best(lambda: openpyxl_write_only(sheets, os.path.join(tmp, "write-only.xlsx")),
                          args.peer_repeats)
        report("ags4_bytes_to_xlsx vs python-ags4 AGS4_to_excel", ours_xlsx, peer_xlsx, 40)
        report("ags4_bytes_to_xlsx vs openpyxl write-only, same cells", ours_xlsx, write_only, 25)

        workbook, _ = native.ags4_bytes_to_xlsx(ags4)
        workbook_path = os.path.join(tmp, "ours.xlsx")
        open(workbook_path, "wb").write(workbook)
        ours_ags4 = best(lambda: native.xlsx_bytes_to_ags4(workbook), args.repeats)
        peer_ags4 = best(lambda: AGS4.excel_to_AGS4(workbook_path, os.path.join(tmp, "peer.ags")),
                         args.peer_repeats)
        report("xlsx_bytes_to_ags4 vs python-ags4 excel_to_AGS4, our workbook", ours_ags4, peer_ags4, 40)
        peer_workbook = os.path.join(tmp, "peer.xlsx")
        peer_bytes = open(peer_workbook, "rb").read()
        ours_peer = best(lambda: native.xlsx_bytes_to_ags4(peer_bytes), args.repeats)
        peer_peer = best(lambda: AGS4.excel_to_AGS4(peer_workbook, os.path.join(tmp, "peer2.ags")), args.peer_repeats)
        print(f"xlsx_bytes_to_ags4 vs python-ags4 excel_to_AGS4, python-ags4's workbook: ours {ours_peer:.3f} s, "
              f"peer {peer_peer:.3f} s, {peer_peer / ours_peer:.1f}x faster")

        for direction, path in (("to_xlsx", args.file), ("to_ags4", workbook_path)):
            growth = peak_growth(direction, path)
            ratio = growth / len(ags4)
            print(f"peak memory of {direction}: {growth / 1e6:.1f} MB, {ratio:.2f}x the AGS4 text (goal 4x): "
                  f"{'PASS' if ratio <= 4 else 'FAIL'}")


if __name__ == "__main__":
    main()
