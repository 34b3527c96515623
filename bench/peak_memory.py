"""The peak memory of one module call, measured in a fresh interpreter."""
import subprocess
import sys

# Reads the files named after the call's code into `inputs`, runs the code,
# and prints the resident size before reading and the process's own
# high-water mark (VmHWM; ru_maxrss would start from the resident size of the
# benchmark that spawned it).
PROBE = r"""
import sys
import _borelith_native as native
def status_kb(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))
before = status_kb("VmRSS")
inputs = [open(path, "rb").read() for path in sys.argv[2:]]
exec(sys.argv[1])
print(before, status_kb("VmHWM"))
"""


def peak_above_start(call, paths):
    """Bytes of peak resident memory above the fresh process before it read
    the files: `call` is Python code over `native` and `inputs`."""
    out = subprocess.run([sys.executable, "-c", PROBE, call, *paths], check=True, capture_output=True,
                         text=True).stdout.split()
    return (int(out[1]) - int(out[0])) * 1024
