"""The Arrow table object under AddressSanitizer: whatever a consumer does
with an export (read it all, read part of it, never take it, outlive the
table object), each stream and schema is released exactly once and no
buffer is used after its release.

The module's table object, built with the sanitizer as the test-only
_borelith_arrow_probe, runs in a fresh interpreter with the sanitizer's
runtime preloaded; a double release or a use after free ends that process
with a report."""
import glob
import os
import subprocess
import sys

import pytest

import _borelith_native as native

pytest.importorskip("pyarrow")

SCRIPT = r"""
import gc
import pyarrow as pa
import _borelith_arrow_probe as probe

t = probe.table(5000)
expected = [None if i % 7 == 0 else i for i in range(5000)]

# Consumed whole, by a table and by a reader.
assert pa.table(t)["n"].to_pylist() == expected
reader = pa.RecordBatchReader.from_stream(t)
assert sum(b.num_rows for b in reader) == 5000
del reader
# A reader that never reads, a stream and a schema nobody takes.
reader = pa.RecordBatchReader.from_stream(t)
del reader
stream, schema = t.__arrow_c_stream__(), t.__arrow_c_schema__()
del stream, schema
assert pa.schema(t).names == ["n", "text"]
# The consumer outlives the table object: the buffers stay.
kept = pa.table(t)
del t
gc.collect()
assert kept["text"][4999].as_py() == "row 4999"
assert kept["n"].to_pylist() == expected
del kept
gc.collect()
assert probe.live_exports() == 0, probe.live_exports()
print("ok")
"""


def test_every_export_is_released_exactly_once(hooks):
    folder = os.path.dirname(native.__file__)
    assert glob.glob(os.path.join(folder, "_borelith_arrow_probe*.so")), "the probe is built with the test hooks"
    runtime = subprocess.run(["gcc", "-print-file-name=libasan.so"], capture_output=True, text=True,
                             check=True).stdout.strip()
    assert os.path.isabs(runtime), "the sanitizer's runtime is installed with the compiler"
    env = dict(os.environ, LD_PRELOAD=runtime, ASAN_OPTIONS="detect_leaks=0", PYTHONPATH=folder)
    proc = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "ok\n"
