#!/usr/bin/env python3
"""What the borelith package adds to the native calls it wraps.

    bench_package.py [FILE] [--mb 10] [--repeats 31]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist (default: a 10 MB file in the system's temporary folder). A second
file, FILE with GEOL_TOP and GEOL_BASE declared 3DP, carries two Rule 8
errors on every GEOL row, so that the check has many findings to hand over.

It prints, in one process with pyarrow already imported, the best time of
the package's call and of the native calls it stands for, and the package's
overhead: the median ratio of the pairs of calls, each pair run one straight
after the other, so that a busy machine slows both of a pair alike:
  - borelith.check(path, warnings=True, fyi=True) against
    run_check(path=..., include_warnings=True, include_fyi=True), for the
    clean file and the file with findings (goal: overhead under 5%);
  - every group into pyarrow: borelith.read(path) and doc[code].to_arrow()
    of each group, against parse_arrow(path=...) and
    pa.table(reading.table_for(code)) of each (goal: under 10%).
"""
import argparse
import gc
import os
import statistics
import sys
import tempfile
import time

import _borelith_native as native
import pyarrow as pa

import borelith
from bench_report import with_findings
from gen_ags4 import ensure_file

CHECK = dict(include_warnings=True, include_fyi=True)


def native_check(path):
    result = native.run_check(path=path, **CHECK)
    assert result["ok"]
    return result["count"]


def package_check(path):
    return borelith.check(path, warnings=True, fyi=True).count


def native_tables(path):
    parsed = native.parse_arrow(path=path)
    assert parsed["ok"]
    reading = parsed["_handle"]
    return {code: pa.table(reading.table_for(code)) for code in parsed["group_order"]}


def package_tables(path):
    doc = borelith.read(path)
    return {code: doc[code].to_arrow() for code in doc}


def paired(repeats, ours, theirs):
    """Best seconds of each of two calls, and the median of the ratios of
    the pairs: each repeat runs both, one straight after the other (in
    turns first), so that a busy machine slows both calls of a pair alike
    and the median sets aside the pairs it slowed unevenly.

    Each timed call ends with a collection of the young generation. A
    result of many findings leaves that many young objects, and the first
    allocation after the call collects them (about 1 ms for 50,000
    findings): inside the package's call, which allocates its result
    object, but after the native call, whose caller has not yet allocated.
    Collecting at the end of both charges each call with the same work."""
    best, ratios = [float("inf")] * 2, []
    for n in range(repeats):
        seconds = [0.0, 0.0]
        for i in ((0, 1) if n % 2 else (1, 0)):
            start = time.perf_counter()
            (ours, theirs)[i]()
            gc.collect(0)
            seconds[i] = time.perf_counter() - start
            best[i] = min(best[i], seconds[i])
        ratios.append(seconds[0] / seconds[1])
    return best[0], best[1], statistics.median(ratios)


def report(label, goal, times):
    ours, theirs, ratio = times
    overhead = ratio - 1
    verdict = "met" if overhead < goal else "MISSED"
    print(f"{label}: package {ours * 1e3:.1f} ms, native {theirs * 1e3:.1f} ms (best of each); "
          f"overhead {overhead * 100:+.1f}% (median of the pairs; goal under {goal * 100:.0f}%: {verdict})")
    return overhead < goal


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?", default=os.path.join(tempfile.gettempdir(), "borelith-bench-10mb.ags"))
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--repeats", type=int, default=31)
    args = ap.parse_args()
    ensure_file(args.file, args.mb)
    findings = with_findings(args.file, args.file.replace(".ags", "-findings.ags"))
    print(f"{args.file}: {os.path.getsize(args.file) / 1e6:.1f} MB; best of {args.repeats}")

    met = True
    for label, path in (("check, clean file", args.file), ("check, with findings", findings)):
        assert package_check(path) == native_check(path)
        met &= report(f"{label} ({native_check(path)} findings)", 0.05,
                      paired(args.repeats, lambda: package_check(path), lambda: native_check(path)))

    ours, theirs = package_tables(args.file), native_tables(args.file)
    assert list(ours) == list(theirs) and all(ours[c].equals(theirs[c]) for c in ours)
    rows = sum(t.num_rows for t in ours.values())
    met &= report(f"every group into pyarrow ({len(ours)} groups, {rows} rows)", 0.10,
                  paired(args.repeats, lambda: package_tables(args.file), lambda: native_tables(args.file)))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
