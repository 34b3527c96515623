#!/usr/bin/env python3
"""The main road as a new user meets it: run_check and read_groups_raw on
generated files, against python-ags4 and against the file's own size.

    PYTHONPATH=<folder of _borelith_native> bench_main_road.py [--work DIR]
        [--peer-mb 10,50] [--peer-links-mb 10,50] [--memory-mb 10,50,200,1000] [--raw-mb 10,50,200]
        [--findings-mb 8] [--repeats 3] [--peer-cache FILE]

Files are written by bench/gen_ags4.py into --work (kept between runs). It
prints:
  - run_check(path=...) against python_ags4.AGS4.check_file on the same
    file: best wall-clock seconds of each and the ratio, on files without
    record links and on the generator's usual files with them. On the
    latter the peer takes minutes to hours (its record-link rule compares
    each link through a table merge), so its seconds can be kept in
    --peer-cache and reused by later runs of this script; the cache is keyed
    by file name and size, and the output says when it was used;
  - the peak resident memory of one run_check(path=...) in a fresh
    interpreter, less the interpreter's own (measured in the same process
    just before the call), against the file's size;
  - read_groups_raw in MB/s at each size: a linear build keeps the figure
    flat;
  - memory per finding: the bytes the result dictionary of run_check holds
    (traced by tracemalloc) divided by its findings, on a document whose GEOL
    rows each carry two Rule 8 faults.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def generated(work, mb, links=True):
    path = os.path.join(work, "bench-%gmb%s.ags" % (mb, "" if links else "-nolinks"))
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_ags4.py"), path, "--mb", str(mb)] +
                       ([] if links else ["--no-links"]), check=True, stdout=subprocess.DEVNULL)
    return path


def size_mb(path):
    return os.path.getsize(path) / 1e6


def best_of(repeats, call):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def run_check_seconds(path, repeats):
    import _borelith_native as native

    def call():
        if not native.run_check(path=path)["ok"]:
            sys.exit("run_check failed on " + path)

    return best_of(repeats, call)


def peer_seconds(path, cache):
    key = "%s:%d" % (os.path.basename(path), os.path.getsize(path))
    if key in cache:
        return cache[key], True
    code = ("import sys, time\nfrom python_ags4 import AGS4\nstart = time.perf_counter()\n"
            "AGS4.check_file(sys.argv[1])\nprint(time.perf_counter() - start)\n")
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True).stdout
    cache[key] = float(out.strip().splitlines()[-1])
    return cache[key], False


# The process's own high-water mark (VmHWM, of this process image alone: the
# rusage figure would carry over the parent's across the exec).
PEAK_PROBE = """
import sys
def status_kib(name):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
import _borelith_native as native
native.run_check(text='"GROUP","PROJ"')  # every lazy table of the module loaded
before = status_kib("VmHWM")
result = native.run_check(path=sys.argv[1])
assert result["ok"], result
print(before, status_kib("VmHWM"))
"""


def peak_memory(path):
    out = subprocess.run([sys.executable, "-c", PEAK_PROBE, path], check=True, capture_output=True, text=True,
                         env=dict(os.environ)).stdout.split()
    before, peak = int(out[0]), int(out[1])
    return (peak - before) / 1024.0  # MiB


def raw_read_mb_per_s(path, repeats):
    """The build of the result alone: each result is dropped only after its
    call is timed."""
    import _borelith_native as native
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = native.read_groups_raw(path)
        best = min(best, time.perf_counter() - start)
        del result
    return size_mb(path) / best


def faulty_document(work, mb):
    """A generated file whose GEOL_TOP and GEOL_BASE lose a decimal on every
    row: two Rule 8 findings per GEOL row."""
    path = os.path.join(work, "bench-%gmb-faults.ags" % mb)
    if os.path.exists(path):
        return path
    with open(generated(work, mb), encoding="utf-8", newline="") as f:
        text = f.read()
    out, in_geol = [], False
    for line in text.split("\r\n"):
        if line.startswith('"GROUP"'):
            in_geol = line == '"GROUP","GEOL"'
        elif in_geol and line.startswith('"DATA"'):
            line = re.sub(r'^("DATA","[^"]*",)"(\d+\.\d)\d","(\d+\.\d)\d"', r'\1"\2","\3"', line)
        out.append(line)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(out))
    return path


FINDINGS_PROBE = """
import sys, tracemalloc
import _borelith_native as native
native.run_check(text='"GROUP","PROJ"')
tracemalloc.start()
before = tracemalloc.get_traced_memory()[0]
result = native.run_check(path=sys.argv[1])
held = tracemalloc.get_traced_memory()[0] - before
findings = len(result["findings"])
without_texts = held - sys.getsizeof(result["json"]) - sys.getsizeof(result["ndjson"])
print(findings, held, without_texts)
"""


def memory_per_finding(path):
    out = subprocess.run([sys.executable, "-c", FINDINGS_PROBE, path], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2])


def mb_list(text):
    return [float(x) for x in text.split(",") if x]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-files"))
    parser.add_argument("--peer-mb", default="10,50", help="sizes of the peer comparison without record links")
    parser.add_argument("--peer-links-mb", default="10,50", help="sizes of the peer comparison with record links")
    parser.add_argument("--memory-mb", default="10,50,200,1000")
    parser.add_argument("--raw-mb", default="10,50,200")
    parser.add_argument("--findings-mb", type=float, default=8)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--peer-cache", default=None)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    cache = {}
    if args.peer_cache and os.path.exists(args.peer_cache):
        with open(args.peer_cache) as f:
            cache = json.load(f)
    for links, sizes in ((False, args.peer_mb), (True, args.peer_links_mb)):
        for mb in mb_list(sizes):
            path = generated(args.work, mb, links)
            native_s = run_check_seconds(path, args.repeats)
            peer_s, cached = peer_seconds(path, cache)
            if args.peer_cache:
                with open(args.peer_cache, "w") as f:
                    json.dump(cache, f, indent=1)
            print(f"{size_mb(path):7.1f} MB {'with' if links else 'without'} record links: run_check "
                  f"{native_s:.3f} s, python-ags4 check_file {peer_s:.1f} s{' (cached)' if cached else ''}: "
                  f"run_check is {peer_s / native_s:.0f}x faster")

    for mb in mb_list(args.memory_mb):
        path = generated(args.work, mb)
        file_mib = os.path.getsize(path) / (1 << 20)
        peak = peak_memory(path)
        print(f"{size_mb(path):7.1f} MB: run_check peak resident memory beyond the interpreter {peak:.0f} MiB"
              f" = {peak / file_mib:.2f}x the file")

    for mb in mb_list(args.raw_mb):
        path = generated(args.work, mb)
        print(f"{size_mb(path):7.1f} MB: read_groups_raw {raw_read_mb_per_s(path, args.repeats):.0f} MB/s")

    if args.findings_mb:
        path = faulty_document(args.work, args.findings_mb)
        findings, held, without_texts = memory_per_finding(path)
        print(f"{size_mb(path):7.1f} MB with two faults per GEOL row: {findings} findings, result holds "
              f"{held / 1e6:.1f} MB = {held / max(findings, 1):.0f} bytes per finding "
              f"({without_texts / max(findings, 1):.0f} without the json and ndjson texts)")


if __name__ == "__main__":
    main()
