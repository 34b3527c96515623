#!/usr/bin/env python3
"""Emits with rows in KEY order against the same emits in input order, in
time and in memory, side by side in one run.

    bench_emit_key_order.py [FILE] [--mb 50] [--repeats 3] [--loca-rows 500000]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist (its rows already lie in KEY order). The cases, each written by
emit_ags4_from_arrow(mode="report") with row_order="input" and with
row_order="key" (the runs alternate; each figure is the best of its runs):

  - the typed tables of the file (Reading.table_for, pyarrow tables, with
    the document's units and types), rows as the file has them;
  - the same tables with the rows of every group shuffled;
  - one LOCA table of --loca-rows shuffled rows;
  - the merge's road: merge_files of the file's two halves, rows shuffled
    in each, with row_order "input" and "key" (the emit is a part of it).

For each it prints the time of the KEY order against the input order, and
the peak resident memory each call adds to a fresh process whose tables
are already in memory (against the output's size), KEY order against input
order. The goal: KEY order within 2x the input order in both.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import pyarrow as pa

import _borelith_native as native
import bench_emit_typed
from gen_ags4 import ensure_file
from timing import best_of

HERE = os.path.dirname(os.path.abspath(__file__))

PEAK_SCRIPT = r"""
import gc, sys
sys.path.insert(0, sys.argv[1])
import bench_emit_key_order as b
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key + ":"))
call = b.CASES[sys.argv[2]](*sys.argv[4:])
gc.collect()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS")
out = call(sys.argv[3])
print(status("VmHWM") - base, out)
"""


def typed_tables(path, shuffle):
    """Every group of the file as a pyarrow table, with the file's units and
    types; each group's rows shuffled (seeded) when asked."""
    tables, units, types = bench_emit_typed.typed_tables(path)
    if shuffle:
        tables = [(code, table.take(permutation(table.num_rows, seed))) for seed, (code, table) in enumerate(tables)]
    return tables, units, types


def permutation(n, seed):
    import random
    order = list(range(n))
    random.Random(seed).shuffle(order)
    return pa.array(order, type=pa.int64())


def loca_table(rows):
    """LOCA rows with unique ids, shuffled."""
    order = permutation(rows, 7).to_pylist()
    return [("LOCA", pa.table({
        "LOCA_ID": ["BH%07d" % i for i in order],
        "LOCA_TYPE": ["CP" if i % 3 else "RC" for i in order],
        "LOCA_NATE": [523000 + (i % 2000) / 7 for i in order],
        "LOCA_NATN": [178000 + (i % 1700) / 3 for i in order],
        "LOCA_GL": [10 + (i % 400) / 10 for i in order],
    }))], None, None


def halves(path, work):
    """The file cut in two at a group boundary, each half's DATA rows
    shuffled within their groups (seeded)."""
    import random
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    blocks = text.split("\r\n\r\n")
    rnd = random.Random(3)
    out = []
    for block in blocks:
        lines = block.split("\r\n")
        head = [line for line in lines if not line.startswith('"DATA"')]
        data = [line for line in lines if line.startswith('"DATA"')]
        rnd.shuffle(data)
        out.append("\r\n".join(head + data))
    cut = len(out) // 2 + 1
    names = []
    for i, part in enumerate((out[:cut], out[:5] + out[cut:])):
        name = os.path.join(work, f"half-{i}.ags")
        with open(name, "w", encoding="utf-8", newline="") as f:
            f.write("\r\n\r\n".join(part) + "\r\n")
        names.append(name)
    return names


def emit_case(tables, units, types):
    def call(row_order):
        out = native.emit_ags4_from_arrow(tables, mode="report", units=units, types=types, row_order=row_order)[0]
        return len(out)
    return call


def merge_case(a, b):
    inputs = []
    for name in (a, b):
        with open(name, "rb") as f:
            inputs.append(f.read())

    def call(row_order):
        r = native.merge_files(inputs, row_order=row_order)
        assert r["ok"], r
        return len(r["merged"])
    return call


CASES = {
    "file": lambda path: emit_case(*typed_tables(path, False)),
    "shuffled": lambda path: emit_case(*typed_tables(path, True)),
    "loca": lambda rows: emit_case(*loca_table(int(rows))),
    "merge": merge_case,
}


def peak(case, row_order, *args):
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, HERE, case, row_order, *args], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) / int(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-50mb.ags"))
    parser.add_argument("--mb", type=int, default=50)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--loca-rows", type=int, default=500000)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    work = tempfile.mkdtemp(prefix="bench-key-order-")
    a, b = halves(args.file, work)
    cases = [("typed tables, rows as in the file", "file", (args.file,)),
             ("typed tables, rows shuffled", "shuffled", (args.file,)),
             (f"{args.loca_rows} shuffled LOCA rows", "loca", (str(args.loca_rows),)),
             ("merge_files of two shuffled halves", "merge", (a, b))]
    for label, case, case_args in cases:
        call = CASES[case](*case_args)
        best = {"input": float("inf"), "key": float("inf")}
        for _ in range(args.repeats):
            for order in ("input", "key"):
                best[order] = min(best[order], best_of(1, lambda: call(order))[0])
        del call
        memory = {order: peak(case, order, *case_args) for order in ("input", "key")}
        print(f"{label}: input order {best['input']:.3f} s, KEY order {best['key']:.3f} s = "
              f"{best['key'] / best['input']:.2f}x the time; memory added {memory['input']:.2f}x and "
              f"{memory['key']:.2f}x the output = {memory['key'] / memory['input']:.2f}x")


if __name__ == "__main__":
    main()
