#!/usr/bin/env python3
"""Peak memory and time of the transport file doors on a large file.

    PYTHONPATH=<folder of _borelith_native> transport_memory.py [--mb 1000] [--dir /tmp] [--repeats 2]

Makes two sources of about --mb MB each: AGS4 text (bench/gen_ags4.py),
which packs small, and random bytes, which do not pack at all (so the
packed file is as large as the output). Each is packed with
transport_pack and with the zstd command-line tool, and locked with
transport_lock; every door runs in a fresh interpreter that reports how far
its peak resident size rose above what the interpreter had after importing
the module:

  - transport_pack and transport_lock, file to file, and transport_unpack
    and transport_unlock restoring the file (the goal: under 64 MB above
    the interpreter, whatever the size);
  - the zstd command-line tool packing and restoring the same file (the
    peer, its whole peak resident size);
  - transport_unpack_bytes of the packed file read into memory, for
    contrast: it holds the whole output, as the file doors once did.

It then times, in one interpreter and taking turns (best of --repeats),
transport_pack and transport_lock file to file against their in-memory
twins transport_pack_bytes and transport_lock_bytes on the source already
read (the goal: the file door within 1.1x), the frame of each door checked
against the twin's.

Exits 1 when a file door rises 64 MB or more.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GOAL_MB = 64
PASSPHRASE = "bench passphrase"

# Runs in a fresh interpreter: the rise of the peak resident size (VmHWM)
# over its value after the import, in bytes.
MEASURE = """
import sys
import _borelith_native as native

def peak():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

kind, src, dest = sys.argv[1:4]
before = peak()
if kind == "pack":
    native.transport_pack(src, dest)
elif kind == "lock":
    native.transport_lock(src, dest, sys.argv[4], log_n=1)
elif kind == "unpack":
    native.transport_unpack(src, dest)
elif kind == "unlock":
    native.transport_unlock(src, dest, sys.argv[4])
else:
    with open(src, "rb") as f:
        packed = f.read()
    restored = native.transport_unpack_bytes(packed)
    del packed
    with open(dest, "wb") as f:
        f.write(restored)
print(peak() - before)
"""

# Runs in a fresh interpreter: each file door against its in-memory twin on
# the source read beforehand, taking turns; prints the best seconds of the
# door and of the twin, for pack then lock.
TIMES = """
import sys, time
import _borelith_native as native

src, dest, passphrase, repeats = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(src, "rb") as f:
    data = f.read()

def best(call, results):
    start = time.perf_counter()
    results.append(call())
    return time.perf_counter() - start

pairs = [
    (lambda: native.transport_pack(src, dest), lambda: native.transport_pack_bytes(data)),
    (lambda: native.transport_lock(src, dest, passphrase, log_n=1),
     lambda: native.transport_lock_bytes(data, passphrase, log_n=1)),
]
out = []
for door, twin in pairs:
    door_best = twin_best = float("inf")
    for _ in range(repeats):
        made = []
        door_best = min(door_best, best(door, made))
        twin_best = min(twin_best, best(twin, made))
        with open(dest, "rb") as f:
            written = f.read()
        if door is pairs[0][0]:
            assert written == made[1], "transport_pack wrote another frame than transport_pack_bytes"
        else:
            assert len(written) == len(made[1]), "transport_lock wrote another envelope size"
            assert native.transport_unlock_bytes(written, passphrase) == data
        del written, made
    out += [door_best, twin_best]
print(*out)
"""

# Runs a command and prints the peak resident size of that command alone.
PEER = """
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)
"""


def run_python(code, *args):
    out = subprocess.run([sys.executable, "-c", code, *args], check=True, capture_output=True, text=True)
    return int(out.stdout.split()[-1])


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def make_sources(folder, mb):
    text = os.path.join(folder, "text.ags")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_ags4.py"), text, "--mb", str(mb)], check=True)
    noise = os.path.join(folder, "noise.bin")
    with open(noise, "wb") as f:
        for _ in range(int(mb)):
            f.write(os.urandom(1_000_000))
    return [("AGS4 text", text), ("random bytes", noise)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mb", type=float, default=1000)
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("--repeats", type=int, default=2)
    args = ap.parse_args()
    zstd = shutil.which("zstd")
    if zstd is None:
        sys.exit("the zstd command-line tool is needed")

    folder = tempfile.mkdtemp(prefix="borelith-transport-memory-", dir=args.dir)
    worst = 0
    try:
        for label, source in make_sources(folder, args.mb):
            size = os.path.getsize(source)
            packed, locked, out = source + ".zst", source + ".age", source + ".out"
            rows = []
            for kind, dest, extra in (("pack", packed, []), ("lock", locked, [PASSPHRASE])):
                rise = run_python(MEASURE, kind, source, dest, *extra)
                worst = max(worst, rise)
                rows.append((f"transport_{kind}, file to file", rise, "above the interpreter"))
            rows.append(("zstd CLI -9, file to file", run_python(PEER, zstd, "-q", "-f", "-9", source, "-o", out),
                         "whole process"))
            print(f"{label}: {size / 1e6:.0f} MB, packed {os.path.getsize(packed) / 1e6:.0f} MB, "
                  f"locked {os.path.getsize(locked) / 1e6:.0f} MB")
            for kind, src, extra in (("unpack", packed, []), ("unlock", locked, [PASSPHRASE])):
                rise = run_python(MEASURE, kind, src, out, *extra)
                if not same_file(source, out):
                    sys.exit(f"transport_{kind} changed the bytes")
                worst = max(worst, rise)
                rows.append((f"transport_{kind}, file to file", rise, "above the interpreter"))
            rows.append(("zstd CLI -d, file to file", run_python(PEER, zstd, "-d", "-q", "-f", packed, "-o", out),
                         "whole process"))
            rows.append(("transport_unpack_bytes (contrast)", run_python(MEASURE, "bytes", packed, out),
                         "above the interpreter"))
            for what, peak, note in rows:
                print(f"  {what:40} peak {peak / 1e6:8.1f} MB  {note}")
            times = subprocess.run([sys.executable, "-c", TIMES, source, out, PASSPHRASE, str(args.repeats)],
                                   check=True, capture_output=True, text=True).stdout.split()
            pack_door, pack_twin, lock_door, lock_twin = map(float, times)
            print(f"  transport_pack {pack_door:.2f} s vs transport_pack_bytes {pack_twin:.2f} s: "
                  f"{pack_door / pack_twin:.3f}x")
            print(f"  transport_lock {lock_door:.2f} s vs transport_lock_bytes {lock_twin:.2f} s: "
                  f"{lock_door / lock_twin:.3f}x (log_n 1)")
            for path in (packed, locked, out, source):
                os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    verdict = "under" if worst < GOAL_MB * 1e6 else "NOT under"
    print(f"file doors: highest rise {worst / 1e6:.1f} MB, {verdict} the goal of {GOAL_MB} MB")
    sys.exit(0 if worst < GOAL_MB * 1e6 else 1)


if __name__ == "__main__":
    main()
