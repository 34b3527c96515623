#!/usr/bin/env python3
"""emit_ags4_from_arrow (report mode) and emit_ags4_from_arrow_unchecked
against python-ags4's dataframe_to_AGS4 writing the same data, side by side
in one run on one generated file.

    bench_emit_typed.py [FILE] [--mb 30] [--repeats 5] [--peer-repeats 2]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist. Both sides start from what their own reader gives for the file: the
engine from the typed tables of Reading.table_for (pyarrow tables, with the
document's units and types), the peer from AGS4_to_dataframe; both write
the same bytes (the file itself). The runs alternate, so that a busy
machine slows both alike, and each figure is the best of its runs. The
engine's figures are given for the call alone (the bytes in memory) and
with the bytes written to a file beside the peer's.

For scale, it times run_check of the same bytes: a report-mode emit judges
its output with the same rules. It also prints the peak resident memory each engine call adds to a fresh
process whose tables are already in memory, against the size of the output.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import pyarrow as pa

import _borelith_native as native
from gen_ags4 import ensure_file
from timing import best_of

HERE = os.path.dirname(os.path.abspath(__file__))

# A fresh interpreter: the tables are made, then the kernel's high-water
# mark of the resident size is reset just before the one measured call.
PEAK_SCRIPT = r"""
import gc, sys
sys.path.insert(0, sys.argv[3])
import bench_emit_typed as b
import _borelith_native as native
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key + ":"))
tables, units, types = b.typed_tables(sys.argv[1])
gc.collect()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS")
if sys.argv[2] == "report":
    out = native.emit_ags4_from_arrow(tables, mode="report", units=units, types=types)[0]
else:
    out = native.emit_ags4_from_arrow_unchecked(tables, units=units, types=types)
print(status("VmHWM") - base, len(out))
"""


def typed_tables(path):
    """Every group of the file as a pyarrow table, with the file's units and types."""
    r = native.parse_arrow(path=path)
    assert r["ok"], r
    h, groups = r["_handle"], r["groups"]
    tables = [(code, pa.table(h.table_for(code, with_keys=False))) for code in r["group_order"]]
    units = {code: dict(zip(g["headings"], g["units"])) for code, g in groups.items()}
    types = {code: dict(zip(g["headings"], g["types"])) for code, g in groups.items()}
    return tables, units, types


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-30mb.ags"))
    parser.add_argument("--mb", type=int, default=30)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--peer-repeats", type=int, default=2)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    path = args.file
    with open(path, "rb") as f:
        source = f.read()

    from python_ags4 import AGS4
    frames, headings = AGS4.AGS4_to_dataframe(path)
    tables, units, types = typed_tables(path)
    out_dir = tempfile.mkdtemp(prefix="bench-emit-typed-")
    ours_path, peer_path = os.path.join(out_dir, "ours.ags"), os.path.join(out_dir, "peer.ags")

    def write(data):
        with open(ours_path, "wb") as f:
            f.write(data)

    def report():
        return native.emit_ags4_from_arrow(tables, mode="report", units=units, types=types)[0]

    def unchecked():
        return native.emit_ags4_from_arrow_unchecked(tables, units=units, types=types)

    def peer():
        AGS4.dataframe_to_AGS4(frames, headings, peer_path, warnings=False)

    best = {"report": float("inf"), "unchecked": float("inf"), "write": float("inf"), "check": float("inf"),
            "peer": float("inf")}
    out = None
    for round_ in range(args.repeats):
        seconds, out = best_of(1, report)
        best["report"] = min(best["report"], seconds)
        seconds, unchecked_out = best_of(1, unchecked)
        best["unchecked"] = min(best["unchecked"], seconds)
        assert unchecked_out == out
        best["write"] = min(best["write"], best_of(1, lambda: write(out))[0])
        best["check"] = min(best["check"], best_of(1, lambda: native.run_check(data=out))[0])
        if round_ < args.peer_repeats:
            best["peer"] = min(best["peer"], best_of(1, peer)[0])
    assert out == source, "the generated file is in the one output form, so the typed round trip gives it back"
    peer_size = os.path.getsize(peer_path)

    memory = {}
    for which in ("report", "unchecked"):
        added, size = map(int, subprocess.run([sys.executable, "-c", PEAK_SCRIPT, path, which, HERE], check=True,
                                              capture_output=True, text=True).stdout.split())
        memory[which] = added / size

    mb = len(out) / 1e6
    print(f"file: {len(source) / 1e6:.1f} MB, {len(tables)} groups, {sum(t.num_rows for _, t in tables)} rows; "
          f"output {mb:.1f} MB (peer's file {peer_size / 1e6:.1f} MB)")
    print(f"python-ags4 dataframe_to_AGS4: {best['peer']:.3f} s = {mb / best['peer']:.1f} MB/s")
    for name, key in (('emit_ags4_from_arrow(mode="report")', "report"),
                      ("emit_ags4_from_arrow_unchecked", "unchecked")):
        call, filed = best[key], best[key] + best["write"]
        print(f"{name}: {call:.3f} s = {mb / call:.1f} MB/s, {best['peer'] / call:.1f}x faster than the peer; "
              f"with the bytes written to a file {filed:.3f} s, {best['peer'] / filed:.1f}x")
    print(f"run_check of the same bytes (the verdict a report-mode emit includes, with the parse it skips): "
          f"{best['check']:.3f} s, {best['peer'] / best['check']:.1f}x faster than the peer")
    print(f"peak memory added: report {memory['report']:.2f}x the output, "
          f"unchecked {memory['unchecked']:.2f}x the output")


if __name__ == "__main__":
    main()
