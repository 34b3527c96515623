#!/usr/bin/env python3
"""merge_files on two halves of a file, against a check of the whole file
and against the same merge done with python-ags4 and pandas.

    bench_merge_files.py [FILE] [--mb 50] [--repeats 3]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist. It is cut in memory into two halves, each with the metadata groups
(PROJ, TRAN, UNIT, TYPE, ABBR) and half the rows of every data group. It
prints, all measured in this one run:
  - merge_files(first half, second half): the best wall-clock time of the
    call, against the best time of run_check(path=file) (default tiers) --
    the ratio should be at most 4;
  - the same merge with python-ags4 and pandas (AGS4_to_dataframe of both
    halves, per group pd.concat and drop_duplicates on the KEY headings,
    dataframe_to_AGS4; one run), against merge_files -- the ratio should be
    at least 5;
  - the peak memory of a fresh process that reads both halves and merges
    them, above the process before it read them, against the two inputs --
    the ratio should be at most 5.
"""
import argparse
import json
import os
import sys
import tempfile
import time

import _borelith_native as native
from gen_ags4 import ensure_file
from peak_memory import peak_above_start

METADATA = (b'"GROUP","PROJ"', b'"GROUP","TRAN"', b'"GROUP","UNIT"', b'"GROUP","TYPE"', b'"GROUP","ABBR"')

def halves(doc):
    """The metadata groups in both halves, every data group's rows split."""
    first, second = [], []
    for block in doc.split(b"\r\n\r\n"):
        lines = block.split(b"\r\n")
        if lines[0] in METADATA:
            first.append(block)
            second.append(block)
            continue
        head = [line for line in lines if line and not line.startswith(b'"DATA"')]
        data = [line for line in lines if line.startswith(b'"DATA"')]
        first.append(b"\r\n".join(head + data[:len(data) // 2]))
        second.append(b"\r\n".join(head + data[len(data) // 2:]))
    return b"\r\n\r\n".join(first) + b"\r\n", b"\r\n\r\n".join(second) + b"\r\n"


def peer_merge(path_a, path_b, out_path):
    """The merge as a python-ags4 user writes it: later rows win on KEY."""
    import pandas as pd
    from python_ags4 import AGS4

    keys = {g["code"]: [h["name"] for h in g["headings"] if "KEY" in h["status"].split("+")]
            for g in json.loads(native.registry_groups_json())}
    tables_a, headings_a = AGS4.AGS4_to_dataframe(path_a)
    tables_b, headings_b = AGS4.AGS4_to_dataframe(path_b)
    tables, headings = {}, dict(headings_a)
    for code in list(tables_a) + [c for c in tables_b if c not in tables_a]:
        frames = [t[code] for t in (tables_a, tables_b) if code in t]
        merged = pd.concat(frames, ignore_index=True)
        subset = ["HEADING"] + [k for k in keys.get(code, []) if k in merged.columns]
        tables[code] = merged.drop_duplicates(subset=subset if len(subset) > 1 else None, keep="last")
        headings.setdefault(code, headings_b.get(code))
    AGS4.dataframe_to_AGS4(tables, headings, out_path, warnings=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?", default=os.path.join(tempfile.gettempdir(), "borelith-bench-50mb.ags"))
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()

    ensure_file(args.file, args.mb)
    with open(args.file, "rb") as f:
        whole = f.read()
    a, b = halves(whole)
    print(f"file: {len(whole) / 1e6:.1f} MB; halves {len(a) / 1e6:.1f} MB and {len(b) / 1e6:.1f} MB")

    # Alternating runs, so that a busy machine slows both alike.
    merge_best = check_best = float("inf")
    for _ in range(args.repeats):
        start = time.perf_counter()
        result = native.merge_files([a, b])
        merge_best = min(merge_best, time.perf_counter() - start)
        start = time.perf_counter()
        checked = native.run_check(path=args.file)
        check_best = min(check_best, time.perf_counter() - start)
        if not result["ok"] or not checked["ok"]:
            sys.exit(f"failed: {result.get('error')} {checked.get('error')}")
    revisions = json.loads(result["revisions_json"])
    print(f"merged: {len(result['merged']) / 1e6:.1f} MB, {len(revisions)} revisions")
    print(f"merge_files: best {merge_best:.3f} s; run_check(path): best {check_best:.3f} s; "
          f"ratio {merge_best / check_best:.2f} (at most 4)")

    with tempfile.TemporaryDirectory() as folder:
        path_a, path_b = os.path.join(folder, "a.ags"), os.path.join(folder, "b.ags")
        for path, data in ((path_a, a), (path_b, b)):
            with open(path, "wb") as f:
                f.write(data)

        peak = peak_above_start('assert native.merge_files(inputs)["ok"]', [path_a, path_b])
        inputs = len(a) + len(b)
        print(f"peak memory above the process before reading: {peak / 1e6:.0f} MB for {inputs / 1e6:.0f} MB of "
              f"inputs; ratio {peak / inputs:.2f} (at most 5)")

        start = time.perf_counter()
        peer_merge(path_a, path_b, os.path.join(folder, "peer.ags"))
        peer = time.perf_counter() - start
        print(f"python-ags4 + pandas merge: {peer:.2f} s; {peer / merge_best:.1f}x merge_files (at least 5)")


if __name__ == "__main__":
    main()
