#!/usr/bin/env python3
"""fix_file throughput on a large document whose every record needs its line
ending repaired.

    bench_fix_file.py [FILE] [--mb 50] [--repeats 5] [--bench-autofix PATH] [--trailing-zeros]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist. Every CR LF of it is replaced by a bare LF, and the bytes are passed
as `data`, so that one call parses, validates (warnings on, FYI off),
plans, renders, parses and validates again, and hands back the fixed
bytes. It prints the best wall-clock time of the whole call as MB/s of the
LF input, what was applied, and, given the engine's own benchmark
(build/bench/bench_autofix, built with -DBORELITH_BENCH=ON), its figure for
the same input for comparison.

With --trailing-zeros every cell written with two decimals ending in 0
("12.50") loses that 0 as well, so that each is reformatted: many of them
KEY cells (GEOL_TOP, SAMP_TOP), whose fixes are judged for the KEYs they
would repeat.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import _borelith_native as native
from gen_ags4 import ensure_file


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?", default=os.path.join(tempfile.gettempdir(), "borelith-bench-50mb.ags"))
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--bench-autofix", help="path of the engine's bench_autofix, run on the same file")
    ap.add_argument("--trailing-zeros", action="store_true", help="also drop the last 0 of every 2-decimal cell")
    args = ap.parse_args()

    ensure_file(args.file, args.mb)
    with open(args.file, "rb") as f:
        lf = f.read().replace(b"\r\n", b"\n")
    if args.trailing_zeros:
        lf = re.sub(rb'"(-?\d+\.\d)0"', rb'"\1"', lf)
    mb = len(lf) / 1e6

    best = float("inf")
    result = None
    for _ in range(args.repeats):
        start = time.perf_counter()
        result = native.fix_file(data=lf)
        best = min(best, time.perf_counter() - start)
        if not result["ok"]:
            sys.exit(f"fix_file failed: {result['error']}")
    residual = json.loads(result["findings_json"])
    print(f"fix_file: {mb:.1f} MB with LF line ends, best {best:.3f} s = {mb / best:.0f} MB/s")
    kinds = collections.Counter(e["kind"] for e in result["applied"])
    print(f"applied {result['fixes_applied']} fix(es): {', '.join(f'{k} {n}' for k, n in kinds.items())}; "
          f"{result['risky_available']} risky not applied; "
          f"output {len(result['fixed']) / 1e6:.1f} MB; residual findings under {len(residual)} rule key(s)")

    if args.bench_autofix:
        engine = subprocess.run([args.bench_autofix, args.file, str(args.repeats)], capture_output=True, text=True,
                                check=True)
        print("engine alone (bench_autofix):", engine.stdout.splitlines()[0])


if __name__ == "__main__":
    main()
