#!/usr/bin/env python3
"""The compat writers against python-ags4's writer, side by side in one run
on one generated file.

    bench_compat_emit.py [FILE] [--mb 50] [--repeats 5] [--peer-repeats 1]

FILE is an AGS4 file, generated with bench/gen_ags4.py when it does not
exist. Its frames are taken once, as the compatibility layer holds them:
parse_compat_arrow's tables with the columns named by the headings (pyarrow
tables), and python-ags4's AGS4_to_dataframe frames for the peer.

It prints, each the best of its runs (the engine's calls alternate within
each round, so that a busy machine slows them alike):
  - emit_ags4_compat (bytes in memory), in MB/s of output;
  - emit_ags4_compat_to_path into the file's folder, in MB/s, and its ratio
    to the in-memory call;
  - a plain write of the same bytes to a file of that folder (open, write,
    fsync, rename), the physical anchor of the file write;
  - python-ags4's dataframe_to_AGS4 on the same frames, and the ratios of
    its time to both engine calls.
The outputs are checked to be the same bytes.
"""
import argparse
import os

import _borelith_native as native
import pyarrow as pa

from gen_ags4 import ensure_file
from timing import best_of

HERE = os.path.dirname(os.path.abspath(__file__))


def compat_pairs(path):
    r = native.parse_compat_arrow(path=path)
    assert r["ok"], r
    return [(code, pa.table(r["groups"][code]["table"]).rename_columns(["HEADING"] + r["groups"][code]["headings"]))
            for code in r["group_order"]]


def plain_write(path, data):
    tmp = path + ".plain"
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-50mb.ags"))
    parser.add_argument("--mb", type=int, default=50)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--peer-repeats", type=int, default=1)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    path = os.path.abspath(args.file)
    folder = os.path.dirname(path)
    ours_path = os.path.join(folder, "bench-compat-ours.ags")
    anchor_path = os.path.join(folder, "bench-compat-anchor.ags")
    peer_path = os.path.join(folder, "bench-compat-peer.ags")

    pairs = compat_pairs(path)
    memory = to_path = anchor = float("inf")
    out = b""
    for _ in range(args.repeats):
        out = b""  # each call starts with the previous output released
        seconds, out = best_of(1, lambda: native.emit_ags4_compat(pairs))
        memory = min(memory, seconds)
        to_path = min(to_path, best_of(1, lambda: native.emit_ags4_compat_to_path(pairs, ours_path))[0])
        anchor = min(anchor, best_of(1, lambda: plain_write(anchor_path, out))[0])
    size = len(out)
    mb = size / 1e6

    from python_ags4 import AGS4
    frames, headings = AGS4.AGS4_to_dataframe(path)
    peer = best_of(args.peer_repeats, lambda: AGS4.dataframe_to_AGS4(frames, headings, peer_path))[0]
    with open(peer_path, "rb") as f:
        assert f.read() == out, "the peer writes other bytes"
    with open(ours_path, "rb") as f:
        assert f.read() == out, "the file holds other bytes than the in-memory call"
    for p in (ours_path, anchor_path, peer_path):
        os.remove(p)

    rows = sum(t.num_rows for _, t in pairs)
    print(f"output: {mb:.1f} MB, {len(pairs)} groups, {rows} records below the headings")
    print(f"emit_ags4_compat: {memory:.3f} s, {mb / memory:.0f} MB/s")
    print(f"emit_ags4_compat_to_path: {to_path:.3f} s, {mb / to_path:.0f} MB/s, "
          f"{to_path / memory:.2f}x the in-memory call")
    print(f"plain write of the same bytes (write, fsync, rename): {anchor:.3f} s; to_path = in-memory "
          f"{to_path - memory:+.3f} s against this {anchor:.3f} s")
    print(f"python-ags4 dataframe_to_AGS4: {peer:.3f} s, {mb / peer:.1f} MB/s; emit_ags4_compat "
          f"{peer / memory:.1f}x faster, emit_ags4_compat_to_path {peer / to_path:.1f}x faster")


if __name__ == "__main__":
    main()
