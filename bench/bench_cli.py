#!/usr/bin/env python3
"""The bor command line against its anchors, side by side in one run.

    build/venv/bin/python bench/bench_cli.py [--work DIR] [--mb 10] [--files 200]
        [--min-mb 1] [--max-mb 5] [--jobs 8] [--repeats 10] [--many-repeats 2]
        [--peer-repeats 2] [--skip-peer] [--skip-many]

Run it with the interpreter that has borelith installed: `bor` is taken from
the same folder. Files are written by bench/gen_ags4.py into --work (kept
between runs). It prints:
  - one file of --mb MB (without record links, so that the peer finishes):
    `bor check FILE` against the same check through the module in a fresh
    interpreter (`python -c "run_check(path=FILE)"`: interpreter start-up,
    module import and the check), best wall-clock seconds of each, run
    alternately so that a busy machine slows both alike; goal: bor within
    1.2x. The bare interpreter start-up is shown for scale;
  - python-ags4's `ags4_cli check FILE` on the same file, and its ratio to
    bor;
  - --files generated files of --min-mb to --max-mb MB (sizes spread evenly,
    each file its own seed) checked by `bor check --jobs 1 DIR` and
    `bor check --jobs N DIR`: best seconds, MB/s, and the speed-up (goal: at
    least 5x with 8 jobs on 8 cores), with the machine's load average, since
    other work on the machine takes cores from the parallel run; then how
    many checks a pool of N processes runs at once and how much slower each
    runs than alone, which tells a busy machine from a pool that does not
    spread the work.
"""
import argparse
import contextlib
import io
import os
import random
import subprocess
import sys
import time

from gen_ags4 import write

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.dirname(sys.executable)
BOR = os.path.join(BIN, "bor")
RUN_CHECK = "import sys, _borelith_native as n; sys.exit(n.run_check(path=sys.argv[1])['exit_code'])"


def seconds(args):
    """Wall-clock seconds of one run of a command whose output is dropped;
    a failing command stops the benchmark."""
    start = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(args)} exited {done.returncode}: {done.stderr.decode()[-500:]}")
    return elapsed


def best_alternating(repeats, commands):
    """The best seconds of each command, the commands run in turn."""
    best = [float("inf")] * len(commands)
    for _ in range(repeats):
        for i, args in enumerate(commands):
            best[i] = min(best[i], seconds(args))
    return best


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def one_file(args):
    path = os.path.join(args.work, f"check-{args.mb:g}mb-nolinks.ags")
    if not os.path.exists(path):
        write(path, args.mb, links=False)
    mb = os.path.getsize(path) / 1e6
    print(f"== one file: {path} ({mb:.1f} MB), {load()}")
    bare, module, bor = best_alternating(
        args.repeats, [[sys.executable, "-c", "pass"], [sys.executable, "-c", RUN_CHECK, path], [BOR, "check", path]]
    )
    print(f"interpreter start-up alone:               {bare:.3f} s")
    print(f"start-up + run_check(path=FILE):          {module:.3f} s")
    print(f"bor check FILE:                           {bor:.3f} s = {bor / module:.2f}x (goal: at most 1.2x); "
          f"bor adds {(bor - module) * 1000:.0f} ms")
    if not args.skip_peer:
        peer = best_alternating(args.peer_repeats, [["ags4_cli", "check", path]])[0]
        print(f"ags4_cli check FILE (python-ags4):        {peer:.3f} s = {peer / bor:.1f}x bor's time")
    print(f"({load()})")


def many_files(args):
    folder = os.path.join(args.work, f"many-{args.files}-{args.min_mb:g}-{args.max_mb:g}mb")
    os.makedirs(folder, exist_ok=True)
    sizes = random.Random(1).sample(range(args.files), args.files)  # an even spread, in shuffled order
    for i, rank in enumerate(sizes):
        path = os.path.join(folder, f"delivery-{i:04}.ags")
        if not os.path.exists(path):
            with contextlib.redirect_stdout(io.StringIO()):  # the generator names every file it writes
                write(path, args.min_mb + (args.max_mb - args.min_mb) * rank / max(1, args.files - 1), seed=i + 1)
    total = sum(e.stat().st_size for e in os.scandir(folder)) / 1e6
    print(f"== {args.files} files, {total:.0f} MB in {folder}, {os.cpu_count()} cores, {load()}")
    one, many = best_alternating(
        args.many_repeats, [[BOR, "check", "--jobs", "1", folder], [BOR, "check", "--jobs", str(args.jobs), folder]]
    )
    print(f"bor check --jobs 1 DIR:                   {one:.2f} s = {total / one:.0f} MB/s")
    print(f"bor check --jobs {args.jobs} DIR:                   {many:.2f} s = {total / many:.0f} MB/s, "
          f"speed-up {one / many:.2f}x (goal: at least 5x with 8 jobs on 8 idle cores)")
    concurrency, slowdown = contention(folder, args.jobs)
    print(f"the same checks on {args.jobs} pool processes: {concurrency:.1f} checks at once on average, each "
          f"{slowdown:.1f}x slower than alone (on idle cores: {args.jobs} and 1.0)")
    print(f"({load()})")


def _timed_check(path):
    import borelith

    start = time.perf_counter()
    borelith.check(path)
    return time.perf_counter() - start


def contention(folder, jobs):
    """Why a parallel run is as fast as it is: the checks of the folder
    timed one by one in this process, then inside a pool of ``jobs``
    processes. Their summed time over the pool's wall-clock time is how
    many ran at once; their summed time over the lone checks' is how much
    slower each ran (other work on the machine takes the cores)."""
    import concurrent.futures
    import multiprocessing

    import borelith

    paths = list(borelith.ags_files(folder))
    alone = sum(_timed_check(p) for p in paths)
    context = multiprocessing.get_context("forkserver")
    with concurrent.futures.ProcessPoolExecutor(jobs, mp_context=context) as pool:
        start = time.perf_counter()
        busy = sum(pool.map(_timed_check, paths))
        wall = time.perf_counter() - start
    return busy / wall, busy / alone


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-cli"))
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--files", type=int, default=200)
    ap.add_argument("--min-mb", type=float, default=1)
    ap.add_argument("--max-mb", type=float, default=5)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--repeats", type=int, default=10)
    ap.add_argument("--many-repeats", type=int, default=2)
    ap.add_argument("--peer-repeats", type=int, default=2)
    ap.add_argument("--skip-peer", action="store_true")
    ap.add_argument("--skip-many", action="store_true")
    args = ap.parse_args()
    if not os.access(BOR, os.X_OK):
        sys.exit(f"no bor beside {sys.executable}: run this with the interpreter borelith is installed in")
    os.makedirs(args.work, exist_ok=True)
    one_file(args)
    if not args.skip_many:
        many_files(args)


if __name__ == "__main__":
    main()
