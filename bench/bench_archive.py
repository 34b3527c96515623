#!/usr/bin/env python3
"""Many deliveries at once, side by side in one run: checks of 1,000
generated files (0.1-5 MB, sizes spread evenly on a log scale) with 1, 2, 4
and 8 local processes and through a Dask LocalCluster of 4 workers; and the
export of the same files to Parquet against parse_arrow alone, with the peak
memory of the exporting process against the largest file.

    bench_archive.py [--work build/bench-archive] [--files 1000] [--no-dask]

The files are generated once (bench/gen_ags4.py, one seed per file) into the
work folder and kept there between runs. The machine may be shared: the
load average is printed with every figure.

Goals: 8 processes at least 5x one; the LocalCluster within 1.3x of 4 local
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
    return "load %.1f" % os.getloadavg()[0]


# Runs in a fresh interpreter: parse_arrow alone, the read with every typed
# table, or the export of the files named on stdin, printing the seconds
# taken and the peak resident memory above the process as it was after a
# warm-up export of the smallest file (libraries loaded, allocators and the
# engine's registry set up), with the high-water mark reset there.
PROBE = r"""
import json, os, sys, tempfile, time
import pyarrow, pyarrow.parquet, pyarrow.compute
import _borelith_native as native
import borelith
def kb(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))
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
elif task["what"] == "read":
    for path in files:
        doc = borelith.read(path)
        for code in doc.codes:
            doc.table(code).to_arrow()
else:
    result = borelith.export(files, task["out"], jobs=task["jobs"], certificates=task["certificates"])
    assert result.exported == len(files), result
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "peak": (kb("VmHWM") - before) * 1024}))
"""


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench-archive"))
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--no-dask", action="store_true")
    args = ap.parse_args()

    files = ensure_files(args.work, args.files)
    total = sum(os.path.getsize(p) for p in files)
    largest = max(os.path.getsize(p) for p in files)
    mb = total / 1e6
    print(f"== {len(files)} files, {mb:.0f} MB (largest {largest / 1e6:.1f} MB), {os.cpu_count()} cores, {load()}")

    print("== checks (check_many)")
    per = {}
    for jobs in (1, 2, 4, 8):
        s = timed_checks(files, repeats=2, jobs=jobs)
        per[jobs] = s
        print(f"{jobs} processes: {s:7.2f} s  {len(files) / s:7.1f} files/s  {mb / s:7.1f} MB/s  "
              f"speed-up {per[1] / s:4.2f}x  ({load()})", flush=True)
    print(f"8 processes vs 1: {per[1] / per[8]:.2f}x (goal: at least 5x)")
    if not args.no_dask:
        from dask.distributed import Client, LocalCluster

        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            # What bor check --scheduler keeps in flight: two tasks of
            # eight files for each worker.
            s = timed_checks(files, repeats=2, executor=client.get_executor(), window=64)
        print(f"LocalCluster of 4:  {s:7.2f} s  {len(files) / s:7.1f} files/s  {mb / s:7.1f} MB/s  "
              f"= {s / per[4]:.2f}x the time of 4 local processes (goal: at most 1.3x)  ({load()})", flush=True)

    print("== export to Parquet, one process")
    out = os.path.join(args.work, "export")
    alone = probe("parse_arrow", files)
    print(f"parse_arrow alone:              {alone['seconds']:7.2f} s  {mb / alone['seconds']:7.1f} MB/s  "
          f"peak {alone['peak'] / 1e6:5.1f} MB  ({load()})", flush=True)
    read = probe("read", files)
    print(f"read + every typed table:       {read['seconds']:7.2f} s  {mb / read['seconds']:7.1f} MB/s  "
          f"peak {read['peak'] / 1e6:5.1f} MB  ({load()})", flush=True)
    runs = {}
    for label, jobs, certificates, env in [
        ("export (check, read, write)", 1, False, None),
        ("export, system allocator", 1, False, {"ARROW_DEFAULT_MEMORY_POOL": "system"}),
        ("export trusting certificates", 1, True, None),
        ("export, 8 processes", 8, False, None),
    ]:
        if certificates and not any(os.path.exists(p + ".idx") for p in files[:1]):
            print("writing the certificates (check_many, certificates=True)", flush=True)
            timed_checks(files, jobs=8, certificates=True)
        shutil.rmtree(out, ignore_errors=True)
        r = runs[label] = probe("export", files, out, jobs=jobs, certificates=certificates, env=env)
        print(f"{label + ':':31s} {r['seconds']:7.2f} s  {mb / r['seconds']:7.1f} MB/s  "
              f"{len(files) / r['seconds']:6.1f} files/s  = {alone['seconds'] / r['seconds']:.2f}x parse_arrow's "
              f"MB/s; peak {r['peak'] / 1e6:5.1f} MB = {r['peak'] / largest:.1f}x the largest file  ({load()})",
              flush=True)
    print("goals: export at least 0.5x parse_arrow's MB/s; peak under 3x the largest file "
          "(one process; with 8 the peak is the caller's, the workers' are their own)")
    written = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
    print(f"Parquet written: {written / 1e6:.0f} MB ({written / total:.2f}x the AGS4 input)")
    if not args.no_dask:
        from dask.distributed import Client, LocalCluster

        import borelith

        shutil.rmtree(out, ignore_errors=True)
        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            start = time.perf_counter()
            borelith.export(files, out, executor=client.get_executor(), window=64)
            s = time.perf_counter() - start
        print(f"export, LocalCluster of 4:      {s:7.2f} s  {mb / s:7.1f} MB/s  ({load()})")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
