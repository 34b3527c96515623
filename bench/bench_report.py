#!/usr/bin/env python3
"""What a delivery report costs, against the check and the read it is made of.

    bench_report.py [FILE] [--mb 10] [--repeats 5] [--findings]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist (default: a 10 MB file in the system's temporary folder). With
--findings, GEOL_TOP and GEOL_BASE are declared 3DP, so that every GEOL row
carries two Rule 8 errors, and the run shows the cost of the findings list
as well.

It prints, in one process with pyarrow and Jinja2 already imported (their
first import is a fixed cost of the process, not of a report):
  - the best time of run_check(path=...) with every tier plus
    parse_arrow(path=...) of the file: the work a report cannot avoid;
  - the best time of borelith.report(path, dest): the page written, and the
    ratio to the above (goal: under 3);
  - the page's size against the engine's findings JSON of the same check
    (goal: under 1.5 x the JSON plus 200 KB).
"""
import argparse
import os
import sys
import tempfile

import _borelith_native as native

import borelith
from gen_ags4 import ensure_file
from timing import best_of

CHECK = dict(include_warnings=True, include_fyi=True)


def with_findings(path, out):
    """The file with GEOL_TOP and GEOL_BASE declared 3DP: two findings per GEOL row."""
    with open(path, "rb") as f:
        data = f.read()
    head = b'"TYPE","ID","2DP","2DP","X","PA"'
    assert head in data, "the generator's GEOL header changed"
    with open(out, "wb") as f:
        f.write(data.replace(head, b'"TYPE","ID","3DP","3DP","X","PA"', 1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file", nargs="?", default=os.path.join(tempfile.gettempdir(), "borelith-bench-10mb.ags"))
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--findings", action="store_true", help="two findings on every GEOL row")
    args = ap.parse_args()
    ensure_file(args.file, args.mb)
    path = args.file
    if args.findings:
        path = with_findings(path, path.replace(".ags", "-findings.ags"))
    dest = os.path.join(tempfile.mkdtemp(), "report.html")

    borelith.report(path, dest)  # imports pyarrow and Jinja2, compiles the template

    def check_and_read():
        result = native.run_check(path=path, **CHECK)
        native.parse_arrow(path=path)
        return result

    base, result = best_of(args.repeats, check_and_read)
    made, page = best_of(args.repeats, lambda: borelith.report(path, dest))
    json_size = len(result["json"].encode())
    budget = 1.5 * json_size + 200_000
    print(f"file: {path} ({os.path.getsize(path) / 1e6:.1f} MB, {result['count']:,} findings)")
    print(f"run_check + parse_arrow: {base * 1000:.0f} ms")
    print(f"report:                  {made * 1000:.0f} ms  ratio {made / base:.2f} (goal < 3)")
    print(f"page: {len(page.data):,} bytes; findings JSON {json_size:,} bytes; "
          f"budget 1.5 x JSON + 200 KB = {budget:,.0f} ({len(page.data) / budget:.2f} of it)")
    print(f"drawn: {page.located:,} located, {page.unlocated:,} without coordinates, {page.strip_logs} strip logs")
    return 0 if made < 3 * base and len(page.data) < budget else 1


if __name__ == "__main__":
    sys.exit(main())
