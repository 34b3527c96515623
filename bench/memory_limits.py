#!/usr/bin/env python3
"""bor under a sweep of address-space limits: does every run end with its
result or one "bor: error: ..." line, without a traceback, a crash, a hang
or a process left behind?

    memory_limits.py [--commands export check report read] [--from 20] [--to 700] [--step 5] [--mb 30]

Each command runs on an archive of two small deliveries and a generated one
of --mb MB (export and check with two processes, report and read on the
large one), once per limit from --from to --to MiB in steps of --step, in a
session of its own with RLIMIT_AS set before bor starts. A run counts as
clean when it ended with status 0, 7 (out of memory) or 70 (a worker or the
pool failed) within a minute, printed nothing on stderr but bor's error
lines and the engine's own note of running out, left no process of its
session behind and no half-written output. Per command it prints how many
runs ended each way, the lowest limit with a result, and every run that was
not clean with the last lines it printed.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from gen_ags4 import write

BOR = os.path.join(os.path.dirname(sys.executable), "bor")
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "site-investigation.ags")
COMMANDS = {
    "export": ["export", "-j", "2", "{archive}", "-o", "{out}"],
    "check": ["check", "-j", "2", "{archive}"],
    "report": ["report", "{archive}/big.ags", "-o", "{out}/site.html"],
    "read": ["read", "{archive}/big.ags", "GEOL", "--csv"],
}
ENGINE_NOTE = re.compile(r"thread '.*' faulted at .*:|out of memory")


def session(pid):
    found = []
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == pid and fields[0] != "Z":
            found.append(int(name))
    return found


def run(args, cwd, limit):
    """Status (None: it hung), stderr, processes left."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))

    proc = subprocess.Popen([BOR, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace", start_new_session=True,
                            preexec_fn=limited)
    try:
        _, err = proc.communicate(timeout=60)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        for pid in session(proc.pid):
            os.kill(pid, signal.SIGKILL)
        _, err = proc.communicate()
        status = None
    deadline = time.monotonic() + 10
    while session(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    left = session(proc.pid)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    return status, err, left


def faults(status, err, left, here):
    found = []
    if status is None:
        found.append("hung")
    elif status not in (0, 7, 70):
        found.append(f"status {status}")
    if left:
        found.append(f"{len(left)} processes left")
    if any(not line.startswith("bor: error: ") and not ENGINE_NOTE.fullmatch(line) for line in err.splitlines()):
        found.append("foreign lines")
    if sorted(os.listdir(here)) not in ([], ["out"]):
        found.append("debris beside the output")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--commands", nargs="+", default=list(COMMANDS), choices=list(COMMANDS))
    parser.add_argument("--from", dest="low", type=int, default=20)
    parser.add_argument("--to", dest="high", type=int, default=700)
    parser.add_argument("--step", type=int, default=5)
    parser.add_argument("--mb", type=float, default=30)
    parser.add_argument("--parallel", type=int, default=4)
    opts = parser.parse_args()
    work = tempfile.mkdtemp(prefix="memory-limits-")
    try:
        archive = os.path.join(work, "archive")
        os.mkdir(archive)
        for name in ("a.ags", "c.ags"):
            shutil.copyfile(SAMPLE, os.path.join(archive, name))
        write(os.path.join(archive, "big.ags"), opts.mb)
        for command in opts.commands:
            def one(limit_mib):
                here = os.path.join(work, f"{command}-{limit_mib}")
                os.mkdir(here)
                args = [a.format(archive=archive, out=os.path.join(here, "out")) for a in COMMANDS[command]]
                status, err, left = run(args, here, limit_mib << 20)
                found = faults(status, err, left, here)
                shutil.rmtree(here, ignore_errors=True)
                return limit_mib, status, err, found

            with concurrent.futures.ThreadPoolExecutor(opts.parallel) as pool:
                runs = list(pool.map(one, range(opts.low, opts.high + 1, opts.step)))
            ends = collections.Counter("not clean" if found else f"status {status}" for _, status, _, found in runs)
            first = next((limit for limit, status, _, found in runs if status == 0 and not found), None)
            print(f"{command}: {len(runs)} runs, {opts.low} to {opts.high} MiB: "
                  + ", ".join(f"{n} {what}" for what, n in sorted(ends.items()))
                  + f"; the first result at {first} MiB")
            for limit, status, err, found in runs:
                if found:
                    print(f"  {limit} MiB: {', '.join(found)}")
                    for line in err.splitlines()[-4:]:
                        print(f"    {line}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
