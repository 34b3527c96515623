#!/usr/bin/env python3
"""run_check against one SHA-256 pass over the same bytes, and its peak
memory against the file's size.

    bench_check_sha.py [--mb 10,50] [--repeats 7] [--work DIR]

Files are written by bench/gen_ags4.py into --work (kept between runs).
For each size it times, taking turns (best of --repeats):
  - run_check(path=...) with the default options (reading the file,
    parsing, validating, building the result);
  - hashlib.sha256 of the file's bytes in memory (OpenSSL, with the CPU's
    SHA instructions where it has them): the physical anchor;
and prints the check's throughput as a share of the digest's (the goal:
at least 0.25), in wall-clock time and in processor time (the latter
steadier on a busy machine: it leaves out the time other processes hold
the processor), then the peak resident memory one run_check(path=...)
adds to a fresh interpreter, against the file's size (the goal: at most
2.5x).
"""
import argparse
import hashlib
import os
import time

import _borelith_native as native

from bench_main_road import generated, peak_memory

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", default="10,50")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-files"))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    for mb in (float(x) for x in args.mb.split(",") if x):
        path = generated(args.work, mb)
        with open(path, "rb") as f:
            data = f.read()
        check = digest = check_cpu = digest_cpu = float("inf")
        for _ in range(args.repeats):
            start, start_cpu = time.perf_counter(), time.process_time()
            result = native.run_check(path=path)
            check = min(check, time.perf_counter() - start)
            check_cpu = min(check_cpu, time.process_time() - start_cpu)
            assert result["ok"] and result["valid"], result
            del result
            start, start_cpu = time.perf_counter(), time.process_time()
            hashlib.sha256(data).digest()
            digest = min(digest, time.perf_counter() - start)
            digest_cpu = min(digest_cpu, time.process_time() - start_cpu)
        peak = peak_memory(path) * 1024 * 1024
        size = len(data)
        print(f"{size / 1e6:6.1f} MB: run_check {check:.4f} s = {size / 1e6 / check:.0f} MB/s, SHA-256 {digest:.4f} s = "
              f"{size / 1e6 / digest:.0f} MB/s: the check runs at {digest / check:.3f}x the digest's speed "
              f"({digest_cpu / check_cpu:.3f}x in processor time: {check_cpu:.4f} s and {digest_cpu:.4f} s); "
              f"peak memory {peak / 1e6:.0f} MB = {peak / size:.2f}x the file")


if __name__ == "__main__":
    main()
