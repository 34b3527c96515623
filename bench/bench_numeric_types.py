#!/usr/bin/env python3
"""Per-value cost of writing and judging numbers under nDP, nSF and nSCI.

    PYTHONPATH=<folder of _borelith_native> bench_numeric_types.py [--rows 1000000] [--repeats 5]

One column of random doubles of every magnitude from 1e-12 to 1e12 (and one
of 64-bit integers beyond 2^53) is written by emit_ags4_from_arrow_unchecked
under each TYPE, and a document of the written cells is judged by run_check.
Each figure is nanoseconds per value, best of the repeats, beside Python's
own '%.{n}g' formatting of the same values as an anchor measured in the same
run. Run it once per module to compare two builds.
"""
import argparse
import random

import pyarrow as pa

import _borelith_native as native
from timing import best_of


def emit(table, type_):
    return native.emit_ags4_from_arrow_unchecked([("XTST", table)], types={"XTST": {"XTST_V": type_}})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    rng = random.Random(1)
    floats = [rng.uniform(1, 10) * 10.0 ** rng.randrange(-12, 12) for _ in range(args.rows)]
    integers = [rng.randrange(2**53, 2**63) for _ in range(args.rows)]
    per = 1e9 / args.rows
    anchor = best_of(args.repeats, lambda: ["%.3g" % x for x in floats])[0] * per
    print(f"anchor: Python '%.3g' {anchor:.0f} ns per value")
    for column, values in (("float", pa.table({"XTST_V": floats})),
                           ("int64", pa.table({"XTST_V": pa.array(integers, pa.int64())}))):
        for type_ in ("2DP", "3SF", "17SF", "2SCI", "0SCI"):
            written = emit(values, type_)
            emit_ns = best_of(args.repeats, lambda: emit(values, type_))[0] * per
            check_ns = best_of(args.repeats, lambda: native.run_check(data=written))[0] * per
            print(f"{column:5} {type_:5}: emit {emit_ns:5.0f} ns ({emit_ns / anchor:.2f}x the anchor), "
                  f"run_check {check_ns:5.0f} ns ({check_ns / anchor:.2f}x) per value")


if __name__ == "__main__":
    main()
