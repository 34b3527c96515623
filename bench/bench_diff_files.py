#!/usr/bin/env python3
"""diff_files against a check of the same file and against python-ags4.

    bench_diff_files.py [FILE] [--mb 50] [--repeats 3] [--edit-share 0.01]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist. A copy with a share of its DATA cells edited (a digit appended, keys
included, so some rows pair differently) is made in memory. It prints, all
measured in this one run:
  - diff_files(file, edited copy): the best wall-clock time of the call on
    the two byte strings, against the best time of run_check(path=file)
    (default tiers) — the ratio should be at most 2.5;
  - loading both files with python_ags4.AGS4.AGS4_to_dataframe (one run
    each), against diff_files — the ratio should be at least 10;
  - the peak memory of a fresh process that reads both files and diffs them,
    above the process before it read them, against the two inputs — the
    ratio should be at most 4.
"""
import argparse
import json
import os
import random
import sys
import tempfile
import time

import _borelith_native as native
from gen_ags4 import ensure_file
from peak_memory import peak_above_start
from timing import best_of

def edited_copy(data, share, seed=7):
    """The document with `share` of its DATA cells edited."""
    rng = random.Random(seed)
    out, edited = [], 0
    for line in data.split(b"\r\n"):
        if line.startswith(b'"DATA",'):
            fields = line[1:-1].split(b'","')
            for i in range(1, len(fields)):
                if rng.random() < share:
                    fields[i] += b"7"
                    edited += 1
            line = b'"' + b'","'.join(fields) + b'"'
        out.append(line)
    return b"\r\n".join(out), edited


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?", default=os.path.join(tempfile.gettempdir(), "borelith-bench-50mb.ags"))
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--edit-share", type=float, default=0.01)
    args = ap.parse_args()

    ensure_file(args.file, args.mb)
    with open(args.file, "rb") as f:
        a = f.read()
    b, edited = edited_copy(a, args.edit_share)
    mb = len(a) / 1e6

    with tempfile.TemporaryDirectory() as folder:
        edited_path = os.path.join(folder, "edited.ags")
        with open(edited_path, "wb") as f:
            f.write(b)

        # Alternating runs, so that a busy machine slows both alike.
        diff_best = check_best = float("inf")
        result = None
        for _ in range(args.repeats):
            seconds, result = best_of(1, lambda: native.diff_files(a, b))
            diff_best = min(diff_best, seconds)
            seconds, checked = best_of(1, lambda: native.run_check(path=args.file))
            check_best = min(check_best, seconds)
            if not result["ok"] or not checked["ok"]:
                sys.exit(f"failed: {result} {checked.get('error')}")
        delta = json.loads(result["delta_json"])
        print(f"file: {mb:.1f} MB; {edited} cells edited in the copy")
        print(f"delta: {delta['total_changed']} changed, {delta['total_removed']} removed, "
              f"{delta['total_added']} added rows; JSON {len(result['delta_json']) / 1e6:.1f} MB")
        print(f"diff_files: best {diff_best:.3f} s; run_check(path): best {check_best:.3f} s; "
              f"ratio {diff_best / check_best:.2f} (at most 2.5)")

        peak = peak_above_start('assert native.diff_files(*inputs)["ok"]', [args.file, edited_path])
        inputs = len(a) + len(b)
        print(f"peak memory above the process before reading: {peak / 1e6:.0f} MB for {inputs / 1e6:.0f} MB of "
              f"inputs; ratio {peak / inputs:.2f} (at most 4)")

        from python_ags4 import AGS4
        start = time.perf_counter()
        AGS4.AGS4_to_dataframe(args.file)
        AGS4.AGS4_to_dataframe(edited_path)
        peer = time.perf_counter() - start
        print(f"python_ags4 AGS4_to_dataframe of both files: {peer:.2f} s; "
              f"{peer / diff_best:.1f}x diff_files (at least 10)")


if __name__ == "__main__":
    main()
