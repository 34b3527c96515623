#!/usr/bin/env python3
"""Many deliveries at once, side by side in one run: checks of 1,000
generated files (0.1-5 MB, sizes spread evenly on a log scale) with 1, 2, 4
and 8 local processes and through a Dask LocalCluster of 4 workers; and the
export of the same files to Parquet against parse_arrow alone, with the peak
memory of the exporting process against the largest file.

    bench_archive.py [--work build/bench-archive] [--files 1000] [--no-dask]
                     [--small 3000] [--small-jobs 2] [--small-only]
                     [--start-jobs 8] [--against LABEL=FOLDER ...]

Many small deliveries (3,000 of 27 KB), where the pool's own costs show: the
checks on `--small-jobs` local processes against a ProcessPoolExecutor of as
many workers given to the same call, and against one process; `bor check`
likewise. For the figures on two cores: taskset -c 0,1 bench_archive.py
--small-only. Before them, the small runs a script makes, on this build
and on each `--against` build (a folder holding another build's borelith
package and module, as `pip install --target` makes it), side by side:
check_many of 10 small deliveries at default jobs, jobs=2 and jobs=1, 50
such calls in a row, and 3,000 small deliveries at jobs=2 against a
ProcessPoolExecutor(2) and one process. With them, what starting a pool
of `--start-jobs` processes costs: a check of a few small files (a task or two for each process) on a
first pool of that many processes in a fresh interpreter, and on a second,
against the same check on one process.

The files are generated once (bench/gen_ags4.py, one seed per file) into the
work folder and kept there between runs. The machine may be shared: the
load averages (1, 5 and 15 minutes) are printed with every figure, and each
export runs between two runs of parse_arrow, which it is compared with.

Goals: a check of a few small deliveries at any jobs about as quick as at
jobs=1, and no call of many in a row slower than the build before; the
local pool no slower than a ProcessPoolExecutor of as many
workers on the small deliveries, and faster than one process; 8 processes
at least 5x one; the LocalCluster within 1.3x of 4 local
processes; the export at least 0.5x the MB/s of parse_arrow alone; the
exporting process's peak memory under 3x the largest file.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ags4  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIN_MB, MAX_MB = 0.1, 5.0


def sizes(n):
    """File sizes in MB, evenly spread on a log scale from 0.1 to 5."""
    if n == 1:
        return [MAX_MB]
    step = math.log(MAX_MB / MIN_MB) / (n - 1)
    return [MIN_MB * math.exp(i * step) for i in range(n)]


def _generate(args):
    path, mb, seed = args
    text = gen_ags4.generate(int(mb * 1_000_000), seed)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def ensure_files(work, n):
    """The n files, generated unless the work folder already holds them."""
    folder = os.path.join(work, f"files-{n}")
    stamp = os.path.join(folder, "complete.json")
    if not os.path.exists(stamp):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        jobs = [(os.path.join(folder, f"d{i:04d}.ags"), mb, i + 1) for i, mb in enumerate(sizes(n))]
        print(f"generating {n} files into {folder}", flush=True)
        with ProcessPoolExecutor(4) as pool:
            list(pool.map(_generate, jobs, chunksize=8))
        with open(stamp, "w") as f:
            json.dump({"files": n, "min_mb": MIN_MB, "max_mb": MAX_MB}, f)
    files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".ags"))
    return files


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


# A small delivery: 27 KB of AGS4.
SMALL_BYTES = 28_500


def small_files(work, n):
    """n copies of one small delivery, written unless the work folder
    already holds them."""
    folder = os.path.join(work, f"small-{n}")
    stamp = os.path.join(folder, "complete.json")
    if not os.path.exists(stamp):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        text = gen_ags4.generate(SMALL_BYTES, 1)
        for i in range(n):
            with open(os.path.join(folder, f"s{i:05d}.ags"), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        with open(stamp, "w") as f:
            json.dump({"files": n}, f)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".ags"))


def small_deliveries(work, n, jobs, repeats=5):
    """check_many of n small deliveries on the local pool of ``jobs``
    processes, on a ProcessPoolExecutor of ``jobs`` workers and on one
    process, then bor check -j 1 and -j jobs, each the best of ``repeats``
    runs taken in turn (the machine may be shared)."""
    files = small_files(work, n)
    size = os.path.getsize(files[0])
    print(f"== {n} deliveries of {size / 1000:.0f} KB: {jobs} local processes against a ProcessPoolExecutor({jobs}) "
          f"given to the same call ({len(os.sched_getaffinity(0))} cores here, {load()})", flush=True)
    best = {}
    for _ in range(repeats):
        for label, kwargs in [("1 process", {"jobs": 1}), (f"local pool of {jobs}", {"jobs": jobs}),
                              (f"ProcessPoolExecutor({jobs})", None)]:
            if kwargs is None:
                with ProcessPoolExecutor(jobs) as pool:
                    s = timed_checks(files, executor=pool)
            else:
                s = timed_checks(files, **kwargs)
            best[label] = min(best.get(label, s), s)
    bor = os.path.join(os.path.dirname(sys.executable), "bor")
    for _ in range(repeats):
        for j in (1, jobs):
            start = time.perf_counter()
            done = subprocess.run([bor, "check", "-j", str(j), os.path.dirname(files[0])], capture_output=True)
            s = time.perf_counter() - start
            assert done.returncode == 0, done.stderr[-2000:]
            best[f"bor check -j {j}"] = min(best.get(f"bor check -j {j}", s), s)
    for label, s in best.items():
        print(f"{label + ':':30s} {s:6.2f} s  {n / s:7.0f} files/s")
    local, peer = best[f"local pool of {jobs}"], best[f"ProcessPoolExecutor({jobs})"]
    print(f"local pool: {local / peer:.2f}x the time of the ProcessPoolExecutor (goal: at most 1.0x), "
          f"{best['1 process'] / local:.2f}x the speed of one process; bor check -j {jobs}: "
          f"{best['bor check -j 1'] / best[f'bor check -j {jobs}']:.2f}x the speed of -j 1  ({load()})", flush=True)


# Runs in a fresh interpreter, on the build its PYTHONPATH gives: check_many
# of the 10 files named first on stdin at default jobs, jobs=2 and jobs=1
# (the median of 9 calls each, after one call to load everything), 50 calls
# in a row at jobs=2 (their total), and the 3,000 named after at jobs=2,
# on a ProcessPoolExecutor(2) and at jobs=1 (the best of 3 each). Prints
# the seconds as JSON.
SMALL_RUNS = r"""
import json, statistics, sys, time
from concurrent.futures import ProcessPoolExecutor
import borelith
task = json.loads(sys.stdin.read())
ten, many = task["ten"], task["many"]
def timed(paths, **kwargs):
    start = time.perf_counter()
    assert all(item.valid for item in borelith.check_many(paths, **kwargs))
    return time.perf_counter() - start
timed(ten, jobs=1)
out = {}
for label, kwargs in [("default jobs", {}), ("jobs=2", {"jobs": 2}), ("jobs=1", {"jobs": 1})]:
    out[label] = statistics.median(timed(ten, **kwargs) for _ in range(9))
start = time.perf_counter()
for _ in range(50):
    timed(ten, jobs=2)
out["50 calls in a row, jobs=2"] = time.perf_counter() - start
for label, kwargs in [("3,000 files, jobs=2", {"jobs": 2}), ("3,000 files, ProcessPoolExecutor(2)", None),
                      ("3,000 files, jobs=1", {"jobs": 1})]:
    best = float("inf")
    for _ in range(3):
        if kwargs is None:
            with ProcessPoolExecutor(2) as pool:
                best = min(best, timed(many, executor=pool))
        else:
            best = min(best, timed(many, **kwargs))
    out[label] = best
print(json.dumps(out))
"""


def small_runs(work, against, rounds=3):
    """The small runs of SMALL_RUNS on this build and on each build of
    ``against`` (label, folder of its package and module), side by side in
    one run: the builds take turns, ``rounds`` times, and each figure is
    the best of its build's rounds."""
    files = small_files(work, 3000)
    task = json.dumps({"ten": files[:10], "many": files})
    builds = [("this build", None), *against]
    best = {}
    for _ in range(rounds):
        for label, path in builds:
            env = dict(os.environ)
            if path is not None:
                env["PYTHONPATH"] = path
            done = subprocess.run([sys.executable, "-c", SMALL_RUNS], input=task, capture_output=True, text=True,
                                  env=env, check=True)
            for name, s in json.loads(done.stdout).items():
                best.setdefault(name, {})[label] = min(best.get(name, {}).get(label, s), s)
    print(f"== small runs, the builds side by side ({len(os.sched_getaffinity(0))} cores here, best of {rounds} "
          f"rounds, {load()}): check_many of 10 deliveries of 27 KB (the median of 9 calls), 50 such calls in a row, "
          f"and 3,000 deliveries", flush=True)
    print(f"{'':38s}" + "".join(f"{label:>16s}" for label, _ in builds))
    for name, by in best.items():
        unit, scale = ("ms", 1000) if name.startswith(("default", "jobs")) else ("s", 1)
        print(f"{name + ':':38s}" + "".join(f"{by[label] * scale:13.3f} {unit:2s}" for label, _ in builds))
    ours = best["3,000 files, jobs=2"]["this build"] / best["3,000 files, ProcessPoolExecutor(2)"]["this build"]
    ten = best["jobs=2"]["this build"] / best["jobs=1"]["this build"]
    print(f"this build: 3,000 files at jobs=2 in {ours:.2f}x the time of a ProcessPoolExecutor(2) (goal: at most "
          f"1.0x); 10 files at jobs=2 in {ten:.2f}x the time of jobs=1 (goal: about 1x)", flush=True)


# Runs in a fresh interpreter: the check of the files named on the command
# line on one process (once to warm up, once timed), then twice on a pool of
# ``jobs`` processes (the files make more tasks than processes), printing
# the seconds of the three timed checks.
START = r"""
import sys, time
import borelith
jobs, files = int(sys.argv[1]), sys.argv[2:]
for j in (1, 1, jobs, jobs):
    start = time.perf_counter()
    assert all(item.valid for item in borelith.check_many(files, jobs=j))
    print(time.perf_counter() - start)
"""


def pool_start(work, jobs, repeats=7):
    """What starting a pool of ``jobs`` local processes costs: a check of a
    few small files on one process, on a first pool of ``jobs`` in a fresh
    interpreter and on a second pool there, each the median of ``repeats``
    runs."""
    files = small_files(work, 3000)[:jobs * 32]
    runs = []
    for _ in range(repeats):
        done = subprocess.run([sys.executable, "-c", START, str(jobs), *files], capture_output=True, text=True,
                              check=True)
        runs.append(list(map(float, done.stdout.split()))[1:])
    one, first, second = (sorted(r[i] for r in runs)[repeats // 2] for i in range(3))
    print(f"== {len(files)} small deliveries on {jobs} local processes ({len(os.sched_getaffinity(0))} cores here, "
          f"median of {repeats}): one process {one:.3f} s, a first pool {first:.3f} s, a second pool {second:.3f} s "
          f"({load()})", flush=True)


# Runs in a fresh interpreter: one of the steps below over the files named
# on stdin, printing the seconds taken and the peak resident memory above
# the process as it was after a warm-up export of the smallest file
# (libraries loaded, allocators and the engine's registry set up), with the
# high-water mark reset there.
#   parse_arrow  the engine's parse alone (what the export is measured against)
#   check        the export's one engine call per delivery: the check, which
#                also digests the bytes and keeps the parsed document
#   convert      that, and every group converted as the export converts it
#                (typed tables a slice at a time, scoped row identities, the
#                provenance columns), with nothing written
#   export       borelith.export, on `jobs` processes
PROBE = r"""
import json, os, sys, tempfile, time
import pyarrow, pyarrow.parquet, pyarrow.compute
import _borelith_native as native
import borelith
from borelith import _export
from borelith._check import check_and_keep
def kb(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))
class Nowhere:
    def add(self, code, table, alone=False): pass
    def flush(self): pass
task = json.loads(sys.stdin.read())
files = task["files"]
with tempfile.TemporaryDirectory() as warm:
    borelith.export([min(files, key=os.path.getsize)], os.path.join(warm, "out"), jobs=1)
before = kb("VmRSS")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
start = time.perf_counter()
if task["what"] == "parse_arrow":
    for path in files:
        raw = native.parse_arrow(path=path)
        assert raw["ok"]
elif task["what"] in ("check", "convert"):
    for path in files:
        result, reading = check_and_keep(path)
        if task["what"] == "convert":
            _export._add_groups(reading, Nowhere(), path, result.raw["sha256"], result.edition)
        del result, reading
else:
    result = borelith.export(files, task["out"], jobs=task["jobs"], certificates=task["certificates"])
    assert result.exported == len(files), result
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak": (kb("VmHWM") - before) * 1024}))
"""

# What the processes of the export's local pool take as pyarrow's memory
# pool (borelith._pool._serve): a single-process run is given the
# same, so that it measures what a worker does.
WORKER_POOL = {"ARROW_DEFAULT_MEMORY_POOL": "system"}


def probe(what, files, out=None, jobs=1, certificates=False, env=None):
    task = json.dumps({"what": what, "files": files, "out": out, "jobs": jobs, "certificates": certificates})
    done = subprocess.run([sys.executable, "-c", PROBE], input=task, capture_output=True, text=True,
                          env={**os.environ, **(env or {})})
    if done.returncode:
        raise SystemExit(done.stderr)
    return json.loads(done.stdout)


def timed_checks(files, repeats=1, **kwargs):
    """The best time of checking every file."""
    import borelith

    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run = borelith.check_many(files, **kwargs)
        bad = [item for item in run if item.exit_code]
        assert not bad, bad[:3]
        best = min(best, time.perf_counter() - start)
    return best


def certificates_answer(files):
    """Whether every file has a certificate that answers its check (one
    minted by another build of the engine does not)."""
    import borelith

    try:
        return all(borelith.check(p, certificate=borelith.Certificate.read(p + ".idx")).certified
                   for p in files[::50])
    except borelith.Error:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench-archive"))
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--no-dask", action="store_true")
    ap.add_argument("--no-checks", action="store_true", help="leave out the checks (measure the export alone)")
    ap.add_argument("--small", type=int, default=3000, help="small deliveries to check (0: none)")
    ap.add_argument("--small-jobs", type=int, default=2, help="local processes for the small deliveries")
    ap.add_argument("--small-only", action="store_true", help="the small deliveries alone")
    ap.add_argument("--start-jobs", type=int, default=8, help="local processes of the pool whose start is timed")
    ap.add_argument("--against", action="append", default=[], metavar="LABEL=FOLDER",
                    help="another build (the folder of its borelith package and module) whose small runs are "
                         "measured beside this one's")
    args = ap.parse_args()

    if args.small:
        small_runs(args.work, [tuple(a.split("=", 1)) for a in args.against])
        small_deliveries(args.work, args.small, args.small_jobs)
        pool_start(args.work, args.start_jobs)
    if args.small_only:
        return

    files = ensure_files(args.work, args.files)
    total = sum(os.path.getsize(p) for p in files)
    largest = max(os.path.getsize(p) for p in files)
    mb = total / 1e6
    print(f"== {len(files)} files, {mb:.0f} MB (largest {largest / 1e6:.1f} MB), {os.cpu_count()} cores, {load()}")

    if not args.no_checks:
        print("== checks (check_many)")
    per = {}
    for jobs in () if args.no_checks else (1, 2, 4, 8):
        s = timed_checks(files, repeats=2, jobs=jobs)
        per[jobs] = s
        print(f"{jobs} processes: {s:7.2f} s  {len(files) / s:7.1f} files/s  {mb / s:7.1f} MB/s  "
              f"speed-up {per[1] / s:4.2f}x  ({load()})", flush=True)
    if per:
        print(f"8 processes vs 1: {per[1] / per[8]:.2f}x (goal: at least 5x)")
    if per and not args.no_dask:
        from dask.distributed import Client, LocalCluster

        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            # What bor check --scheduler keeps in flight: two tasks of
            # eight files for each worker.
            s = timed_checks(files, repeats=2, executor=client.get_executor(), window=64)
        print(f"LocalCluster of 4:  {s:7.2f} s  {len(files) / s:7.1f} files/s  {mb / s:7.1f} MB/s  "
              f"= {s / per[4]:.2f}x the time of 4 local processes (goal: at most 1.3x)  ({load()})", flush=True)

    print("== export to Parquet against parse_arrow alone (each export run between two runs of parse_arrow)")
    out = os.path.join(args.work, "export")

    def show(label, r, against=None):
        line = f"{label + ':':34s} {r['seconds']:7.2f} s  {mb / r['seconds']:7.1f} MB/s"
        if against is not None:
            line += f"  = {against / r['seconds']:.2f}x parse_arrow's MB/s"
        line += f"  peak {r['peak'] / 1e6:5.1f} MB = {r['peak'] / largest:4.1f}x the largest file  ({load()})"
        print(line, flush=True)

    parses = [probe("parse_arrow", files)]
    show("parse_arrow alone", parses[-1])
    runs = {}
    for label, what, jobs, certificates, env in [
        ("export, 1 process", "export", 1, False, WORKER_POOL),
        ("export, 8 processes", "export", 8, False, None),
        ("export, 1 process, pyarrow's pool", "export", 1, False, None),
        ("export, 1 process, certificates", "export", 1, True, WORKER_POOL),
        ("check (one engine call)", "check", 1, False, WORKER_POOL),
        ("check + convert, no writing", "convert", 1, False, WORKER_POOL),
    ]:
        if certificates and not certificates_answer(files):
            print("writing the certificates (check_many, certificates=True)", flush=True)
            timed_checks(files, jobs=8, certificates=True)
        shutil.rmtree(out, ignore_errors=True)
        r = runs[label] = probe(what, files, out, jobs=jobs, certificates=certificates, env=env)
        if what == "export" and jobs == 1 and not certificates and env:
            written = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
        parses.append(probe("parse_arrow", files))
        # Against the parse_arrow runs just before and just after.
        show(label, r, (parses[-2]["seconds"] + parses[-1]["seconds"]) / 2)
        show("parse_arrow alone", parses[-1])
    one, eight = runs["export, 1 process"], runs["export, 8 processes"]
    check, convert = runs["check (one engine call)"], runs["check + convert, no writing"]
    print(f"where a single-process export's time goes: check {check['seconds']:.2f} s, "
          f"converting the groups {convert['seconds'] - check['seconds']:.2f} s, "
          f"writing Parquet (and the rest) {one['seconds'] - convert['seconds']:.2f} s of {one['seconds']:.2f} s")
    print("goals: the export at least 0.5x parse_arrow's MB/s (single process against single process, and 8 "
          "processes against a single parse_arrow); the peak of an exporting process under 3x the largest file "
          "(the single-process export, with the workers' memory pool; with 8 processes the peak is the caller's)")
    print(f"Parquet written: {written / 1e6:.0f} MB ({written / total:.2f}x the AGS4 input)")
    if not args.no_dask:
        from dask.distributed import Client, LocalCluster

        import borelith

        shutil.rmtree(out, ignore_errors=True)
        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            start = time.perf_counter()
            borelith.export(files, out, executor=client.get_executor(), jobs=4)
            s = time.perf_counter() - start
        print(f"{'export, LocalCluster of 4:':34s} {s:7.2f} s  {mb / s:7.1f} MB/s  ({load()})")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
