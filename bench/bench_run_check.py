#!/usr/bin/env python3
"""What the Python door adds to a check, and what releasing the lock buys.

    bench_run_check.py BENCH_VALIDATE [FILE] [--mb 50] [--repeats 5]

BENCH_VALIDATE is the engine's own benchmark (built with -DBORELITH_BENCH=ON:
build/bench/bench_validate); FILE is an AGS4 file, generated with
bench/gen_ags4.py when it does not exist. Every check asks for all three
tiers, as bench_validate does.

It prints:
  - the engine: bench_validate's best times of parse + validate of the bytes
    in memory, and of the same check with the file read first, as run_check
    reads a path;
  - run_check(path=...): the best time of the whole call (converting the
    arguments, reading the file, parsing, validating and building the result
    dictionary), and what it adds to the engine's check of the file: the
    Python layer's share, in wall-clock and in processor time (the latter
    steadier on a busy machine);
  - two threads checking the file at once against one after the other.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

import _borelith_native as native
from gen_ags4 import ensure_file

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = dict(include_warnings=True, include_fyi=True)


def timed_call(path):
    """Wall and processor seconds of one run_check call, and its result."""
    start, start_cpu = time.perf_counter(), time.process_time()
    result = native.run_check(path=path, **CHECK)
    seconds, cpu = time.perf_counter() - start, time.process_time() - start_cpu
    if not result["ok"]:
        sys.exit(f"run_check failed: {result['error']}")
    return seconds, cpu, result


def two_threads(path):
    results = []

    def work():
        results.append(native.run_check(path=path, **CHECK)["ok"])

    threads = [threading.Thread(target=work) for _ in range(2)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    assert results == [True, True]
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_validate")
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "..", "build", "bench-50mb.ags"))
    parser.add_argument("--mb", type=int, default=50)
    parser.add_argument("--repeats", type=int, default=10)
    args = parser.parse_args()
    ensure_file(args.file, args.mb)
    mb = os.path.getsize(args.file) / 1e6

    # Engine and module runs alternate, so that a busy machine slows both
    # alike; each figure is the best of its runs.
    engine = engine_file = engine_cpu = call = call_cpu = float("inf")
    for _ in range(args.repeats):
        out = subprocess.run([args.bench_validate, args.file, "1"], check=True, capture_output=True,
                             text=True).stdout
        engine = min(engine, float(re.search(r"^parse \+ validate: .* best ([0-9.]+) s", out, re.M).group(1)))
        found = re.search(r"^read \+ parse \+ validate: best ([0-9.]+) s .*processor ([0-9.]+) s", out, re.M)
        engine_file = min(engine_file, float(found.group(1)))
        engine_cpu = min(engine_cpu, float(found.group(2)))
        seconds, cpu, result = timed_call(args.file)
        call, call_cpu = min(call, seconds), min(call_cpu, cpu)

    sequential = parallel = float("inf")
    for _ in range(max(3, args.repeats // 2)):
        sequential = min(sequential, timed_call(args.file)[0] + timed_call(args.file)[0])
        parallel = min(parallel, two_threads(args.file))

    print(f"file: {mb:.1f} MB, {result['errors']} errors, {result['warnings']} warnings, {result['fyi']} FYI")
    print(f"engine, bytes in memory:                  {engine:.3f} s = {mb / engine:.0f} MB/s")
    print(f"engine, read from the file:               {engine_file:.3f} s = {mb / engine_file:.0f} MB/s, "
          f"processor {engine_cpu:.3f} s")
    print(f"run_check(path=...) call:                 {call:.3f} s = {mb / call:.0f} MB/s, processor {call_cpu:.3f} s")
    print(f"Python layer against the engine's check of the file: wall {(call / engine_file - 1) * 100:+.1f}%, "
          f"processor {(call_cpu / engine_cpu - 1) * 100:+.1f}%")
    print(f"two threads at once: {parallel:.3f} s against {sequential:.3f} s one after the other "
          f"(speed-up {sequential / parallel:.2f}x)")


if __name__ == "__main__":
    main()
