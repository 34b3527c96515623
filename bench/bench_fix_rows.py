#!/usr/bin/env python3
"""fix_file on documents of many short DATA rows: does its time grow with the
number of rows, and how does it compare with checking the same document?

    bench_fix_rows.py [--rows 100000 200000 1000000] [--repeats 3]

Each document is one group with two headings whose every DATA row holds one
field, so that every row is reported under Rule 4 and padded by fix_file.
For each size it prints the best wall-clock time of fix_file(data=...) and of
run_check(data=..., include_warnings=True) on the same bytes, the time per
row of each, and fix_file's time as a multiple of the check's (a fix parses
and validates twice, so about two checks is the physical anchor). The last
line gives the spread of fix_file's time per row across the sizes: the
largest over the smallest, 1.0 for perfectly linear growth.
"""
import argparse
import json
import time

import _borelith_native as native


def document(rows):
    head = ('"GROUP","ABCD"\r\n"HEADING","ABCD_ID","ABCD_REM"\r\n"UNIT","",""\r\n"TYPE","X","X"\r\n')
    return (head + "".join(f'"DATA","{i}"\r\n' for i in range(rows))).encode()


def best_of(repeats, call):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
        if not result["ok"]:
            raise SystemExit(f"failed: {result['error']}")
    return best, result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, nargs="+", default=[100000, 200000, 1000000])
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()

    per_row = []
    for rows in args.rows:
        data = document(rows)
        fix_s, fixed = best_of(args.repeats, lambda: native.fix_file(data=data))
        check_s, _ = best_of(args.repeats, lambda: native.run_check(data=data, include_warnings=True))
        residual = json.loads(fixed["findings_json"])
        if "AGS Format Rule 4" in residual or fixed["fixes_applied"] != rows:
            raise SystemExit(f"{rows} rows: expected every row padded, got {fixed['fixes_applied']} fixes")
        per_row.append(fix_s / rows)
        print(f"{rows:>8} rows ({len(data) / 1e6:.1f} MB): fix_file {fix_s:.3f} s = {fix_s / rows * 1e6:.2f} us/row; "
              f"run_check {check_s:.3f} s = {check_s / rows * 1e6:.2f} us/row; fix_file / run_check = "
              f"{fix_s / check_s:.2f}")
    print(f"fix_file time per row, largest over smallest across {len(per_row)} sizes: "
          f"{max(per_row) / min(per_row):.2f}")


if __name__ == "__main__":
    main()
