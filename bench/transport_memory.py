#!/usr/bin/env python3
"""Peak memory of restoring a large file to disk through the transport doors.

    PYTHONPATH=<folder of _borelith_native> transport_memory.py [--mb 1000] [--dir /tmp]

Makes two sources of about --mb MB each: AGS4 text (bench/gen_ags4.py),
which packs small, and random bytes, which do not pack at all (so the
packed file is as large as the output). Each is packed with the zstd
command-line tool and locked with transport_lock; then every restore runs
in a fresh interpreter that reports how far its peak resident size rose
above what the interpreter had after importing the module:

  - transport_unpack and transport_unlock, file to file (the goal: under
    64 MB above the interpreter, whatever the size);
  - the zstd command-line tool restoring the same file (the peer, its whole
    peak resident size);
  - transport_unpack_bytes of the packed file read into memory, for
    contrast: it holds the whole output, as the file doors once did.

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
if kind == "unpack":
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
            subprocess.run([zstd, "-q", "-f", "-9", source, "-o", packed], check=True)
            lock = "import sys, _borelith_native as n; n.transport_lock(sys.argv[1], sys.argv[2], sys.argv[3], log_n=1)"
            subprocess.run([sys.executable, "-c", lock, source, locked, PASSPHRASE], check=True)
            print(f"{label}: {size / 1e6:.0f} MB, packed {os.path.getsize(packed) / 1e6:.0f} MB, "
                  f"locked {os.path.getsize(locked) / 1e6:.0f} MB")

            rows = []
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
            print(f"  transport_unpack peak / output size: {rows[0][1] / size:.4f}")
            for path in (packed, locked, out, source):
                os.remove(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    verdict = "under" if worst < GOAL_MB * 1e6 else "NOT under"
    print(f"file doors: highest rise {worst / 1e6:.1f} MB, {verdict} the goal of {GOAL_MB} MB")
    sys.exit(0 if worst < GOAL_MB * 1e6 else 1)


if __name__ == "__main__":
    main()
