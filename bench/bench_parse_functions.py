#!/usr/bin/env python3
"""The parse functions, the Reading handle and its re-emit, measured side by
side in one run on one generated file.

    bench_parse_functions.py BENCH_PARSE [FILE] [--mb 50] [--repeats 5] [--peer-repeats 1]

BENCH_PARSE is the engine's own reader benchmark (built with
-DBORELITH_BENCH=ON: build/bench/bench/bench_parse); FILE is an AGS4 file,
generated with bench/gen_ags4.py when it does not exist.

It prints, each the best of its runs (engine and module runs alternate, so
that a busy machine slows both alike):
  - the native parse (parse_ags4 of the bytes in memory, and of the file
    read first) and parse_arrow(path=...) with its ratio to both;
  - table_for over every group, in MB/s of the source;
  - parse_compat_arrow(path=...) with a table for every group, in MB/s;
  - Reading.emit of the whole document, in MB/s;
  - parse_arrow plus table_for over every group against python-ags4's
    AGS4_to_dataframe (the speed peer) on the same file, and against
    pyarrow.csv.read_csv(use_threads=False) over the same cells written as
    one CSV per group (headings, then every DATA row, every field quoted as
    in the AGS4 file), which infers the columns' types as it reads: runs
    taking turns, the best of --repeats each;
  - the peak resident memory that parse_arrow adds, measured in a fresh
    process, against the file's size, with its parts: the document kept by
    the handle (its text is the file's bytes, read once and taken over), the
    line-number lists handed to Python (what they free when the handle alone
    is kept), and the input bytes and anything else held only while parsing
    (the peak above what is held after the call); and the same peak for
    parse_arrow(data=...), beyond the bytes the caller holds.
"""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile

import _borelith_native as native
from gen_ags4 import ensure_file
from timing import best_of

HERE = os.path.dirname(os.path.abspath(__file__))

# A fresh interpreter; the kernel's high-water mark of its resident size is
# reset just before the call (a child starts with its parent's).
PEAK_SCRIPT = r"""
import gc
import sys
import _borelith_native as native
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key + ":"))
source = {"path": sys.argv[1]} if sys.argv[2] == "path" else {"data": open(sys.argv[1], "rb").read()}
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS")
r = native.parse_arrow(**source)
assert r["ok"], r
peak, held = status("VmHWM"), status("VmRSS")
rows = sum(len(g["line_numbers"]) for g in r["groups"].values())
# What the result's lists free once only the handle is left.
handle = r["_handle"]
del r
gc.collect()
lists = held - status("VmRSS")
print(base, peak, held, rows, lists)
"""


def native_parse(bench_parse, path, repeats):
    """The engine's best parse of the bytes in memory, and of the file read first."""
    out = subprocess.run([bench_parse, path, str(repeats)], check=True, capture_output=True, text=True).stdout
    return (float(re.search(r"^parse_ags4: .* best ([0-9.]+) s", out, re.M).group(1)),
            float(re.search(r"^read \+ parse_ags4: best ([0-9.]+) s", out, re.M).group(1)))


def all_tables(handle, codes):
    return [handle.table_for(code) for code in codes]


def group_csvs(path, folder):
    """One CSV per group of the file: its headings, then its DATA rows,
    every field quoted."""
    r = native.parse_primitives(path=path)
    assert r["ok"], r
    files = []
    for code in r["group_order"]:
        g = r["groups"][code]
        name = os.path.join(folder, code + ".csv")
        with open(name, "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
            writer.writerow(g["headings"])
            for row in g["rows"]:
                writer.writerow(row["values"])
        files.append(name)
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_parse")
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-50mb.ags"))
    parser.add_argument("--mb", type=int, default=50)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--peer-repeats", type=int, default=1)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    path = args.file
    size = os.path.getsize(path)
    mb = size / 1e6

    # Rounds of three warm runs each, engine and module in turn. Each call
    # starts with the previous result released, as each native parse does:
    # both reuse the memory the one before freed.
    engine = engine_file = arrow = float("inf")
    result = None
    for _ in range(args.repeats):
        in_memory, from_file = native_parse(args.bench_parse, path, 3)
        engine, engine_file = min(engine, in_memory), min(engine_file, from_file)
        for _ in range(3):
            result = None
            seconds, result = best_of(1, lambda: native.parse_arrow(path=path))
            arrow = min(arrow, seconds)
    assert result["ok"], result
    handle, codes = result["_handle"], result["group_order"]

    tables, made = best_of(args.repeats, lambda: all_tables(handle, codes))
    compat, compat_result = best_of(args.repeats, lambda: native.parse_compat_arrow(path=path))
    assert all("table" in g for g in compat_result["groups"].values())
    emit, text = best_of(args.repeats, handle.emit)
    assert len(text.encode()) == size, "the generated file is in the one output form"
    del made, compat_result, text

    import pyarrow.csv as pcsv
    csv_folder = tempfile.mkdtemp(prefix="bench-csv-")
    csv_files = group_csvs(path, csv_folder)
    csv_mb = sum(os.path.getsize(f) for f in csv_files) / 1e6
    read_options = pcsv.ReadOptions(use_threads=False)
    ours = arrow_csv = float("inf")
    for _ in range(args.repeats):
        made = None
        seconds, made = best_of(1, lambda: all_tables(native.parse_arrow(path=path)["_handle"], codes))
        ours = min(ours, seconds)
        made = None
        seconds, made = best_of(1, lambda: [pcsv.read_csv(f, read_options=read_options) for f in csv_files])
        arrow_csv = min(arrow_csv, seconds)
        made = None
    from python_ags4 import AGS4
    peer, (frames, _) = best_of(args.peer_repeats, lambda: AGS4.AGS4_to_dataframe(path))
    assert sorted(frames) == sorted(codes)

    def peak_memory(source):
        return map(int, subprocess.run([sys.executable, "-c", PEAK_SCRIPT, path, source], check=True,
                                       capture_output=True, text=True).stdout.split())

    base, peak, held, rows, lists = peak_memory("path")
    data_base, data_peak, _, _, _ = peak_memory("data")

    print(f"file: {mb:.1f} MB, {len(codes)} groups, {rows} DATA rows")
    print(f"native parse (bytes in memory):          {engine:.3f} s = {mb / engine:.0f} MB/s")
    print(f"native parse (file read first):          {engine_file:.3f} s = {mb / engine_file:.0f} MB/s")
    print(f"parse_arrow(path=...):                   {arrow:.3f} s = {mb / arrow:.0f} MB/s "
          f"= {engine / arrow:.2f}x the native parse in memory, {engine_file / arrow:.2f}x with the file read")
    print(f"table_for over every group:              {tables:.3f} s = {mb / tables:.0f} MB/s of source")
    print(f"parse_compat_arrow(path=...), all groups: {compat:.3f} s = {mb / compat:.0f} MB/s")
    print(f"Reading.emit:                            {emit:.3f} s = {mb / emit:.0f} MB/s")
    print(f"parse_arrow + table_for every group:     {ours:.3f} s; python-ags4 AGS4_to_dataframe {peer:.3f} s "
          f"= {peer / ours:.0f}x faster")
    print(f"pyarrow.csv.read_csv(use_threads=False) of the same cells ({csv_mb:.1f} MB of CSV, one file a group): "
          f"{arrow_csv:.3f} s; parse_arrow + table_for runs at {arrow_csv / ours:.2f}x its speed")
    print(f"parse_arrow peak memory: {(peak - base) / 1e6:.0f} MB added = {(peak - base) / size:.2f}x the file "
          f"(held after the call, document and result: {(held - base) / 1e6:.0f} MB = {(held - base) / size:.2f}x)")
    print(f"  of which the document kept by the handle {(held - base - lists) / 1e6:.0f} MB = "
          f"{(held - base - lists) / size:.2f}x, the line-number lists {lists / 1e6:.0f} MB = {lists / size:.2f}x, "
          f"the input bytes and other memory held only while parsing {max(peak - held, 0) / 1e6:.0f} MB = "
          f"{max(peak - held, 0) / size:.2f}x")
    print(f"parse_arrow(data=...) peak memory beyond the caller's bytes: {(data_peak - data_base) / 1e6:.0f} MB = "
          f"{(data_peak - data_base) / size:.2f}x the file")


if __name__ == "__main__":
    main()
