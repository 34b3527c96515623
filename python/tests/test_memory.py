"""Running out of memory reaches a package user as MemoryError and a bor
user as one line with its own exit status, whichever library ran out: the
engine (its panic exception says "out of memory"), the interpreter, or an
optional library being imported. Each limited case runs in a child process
whose address space is limited a little above what it needs to start."""
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import _borelith_native as native
from conftest import BOR, ONE_RUNS_OUT, SAMPLE, bor_alone, in_terminal, replaced, site


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# AddressSanitizer reserves terabytes of shadow address space up front, so
# no address-space limit leaves it room to start.
limited = pytest.mark.skipif(under_address_sanitizer(), reason="no address-space limit under AddressSanitizer")

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """About 30 MB of AGS4, whose check, read or rendering needs hundreds of
    MiB."""
    sys.path.insert(0, str(ROOT / "bench"))
    try:
        from gen_ags4 import write
    finally:
        sys.path.pop(0)
    path = tmp_path_factory.mktemp("large") / "large.ags"
    write(path, 30)
    return path


# A child interpreter runs a call under an address-space limit some MiB
# above what it uses after its preparation, and prints what the call raised.
CHILD = textwrap.dedent("""
    import resource

    {before}
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + ({headroom} << 20), resource.RLIM_INFINITY))
    try:
        {call}
        outcome = "no exception"
    except BaseException as e:
        outcome = f"{{type(e).__name__}}: {{e}}"
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(outcome)
""")


def limited_child(call, headroom, before=""):
    script = CHILD.format(before=before, call=call, headroom=headroom)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300, check=False)
    assert child.returncode == 0, (headroom, child.returncode, child.stderr[-2000:])
    return child.stdout.strip()


def test_the_engines_out_of_memory_is_a_memory_error():
    if not hasattr(native, "_test_fault"):
        pytest.skip("needs the test build's hooks")
    from borelith._errors import native_errors

    with pytest.raises(MemoryError) as caught, native_errors():
        native._test_fault("alloc")
    assert type(caught.value.__cause__).__name__ == "PanicException"
    # Any other internal fault stays the engine's panic, which no handler of
    # Exception catches.
    with pytest.raises(BaseException) as caught, native_errors():
        native._test_fault("fault")
    assert type(caught.value).__name__ == "PanicException"


@limited
@pytest.mark.parametrize("call, headroom", [
    ("borelith.check(document, warnings=True)", 16),
    ("borelith.read(document)['GEOL'].to_arrow()", 24),
    ("borelith.read(document).emit()", 48),
    ("borelith.read_compat(document)", 16),
], ids=["check", "read a table", "emit", "read_compat"])
def test_package_calls_short_of_memory_raise_memory_error(large, call, headroom):
    before = f"import borelith\ndocument = open({str(large)!r}, 'rb').read()"
    assert limited_child(call, headroom, before) == "MemoryError: out of memory"


IMPORT_CHILD = textwrap.dedent("""
    import importlib.abc, sys
    import borelith

    class Refuse(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            if name.split(".")[0] == "jinja2":
                raise {raised}

    sys.modules.pop("jinja2", None)
    sys.meta_path.insert(0, Refuse())
    try:
        borelith.report(b"x")
    except BaseException as e:
        print(type(e).__name__, e, sep=": ")
""")


@pytest.mark.parametrize("raised, shown", [
    ("ModuleNotFoundError('No module named jinja2', name='jinja2')",
     "ModuleNotFoundError: report() needs jinja2, which is not installed: pip install 'borelith[report]'"),
    ("MemoryError()", "MemoryError:"),
    # The loader's words when it cannot map a library into a full address space.
    ("ImportError('libjinja.so: failed to map segment from shared object')",
     "MemoryError: out of memory while importing jinja2 (libjinja.so: failed to map segment from shared object)"),
    ("ImportError('libjinja.so: cannot map zero-fill pages: Cannot allocate memory')",
     "MemoryError: out of memory while importing jinja2 (libjinja.so: cannot map zero-fill pages: Cannot allocate memory)"),
    ("ImportError('libjinja.so: undefined symbol: x')", "ImportError: libjinja.so: undefined symbol: x"),
    ("ModuleNotFoundError('No module named markupsafe', name='markupsafe')",
     "ModuleNotFoundError: No module named markupsafe"),
], ids=["missing", "out of memory", "unmappable", "no memory to map", "broken", "a dependency missing"])
def test_only_a_missing_library_is_called_not_installed(raised, shown):
    script = IMPORT_CHILD.format(raised=raised)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=False)
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.strip() == shown


# bor as users start it, under an address-space limit: what starting it and
# reading a small file need, and some room to spare.
PEAK_CHILD = textwrap.dedent("""
    import sys
    from borelith.cli import run

    run(sys.argv[1:])
    with open("/proc/self/status") as status:
        print(next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmPeak:")))
""")


def bor_peak(command, path):
    """The address space bor peaks at running ``command`` on ``path``."""
    peak = subprocess.run([sys.executable, "-c", PEAK_CHILD, *(a.format(path) for a in command)],
                          capture_output=True, text=True, timeout=120, check=True)
    return int(peak.stdout.splitlines()[-1])


@limited
@pytest.mark.parametrize("command", [["read", "{}", "GEOL"], ["check", "--warnings", "{}"]], ids=["read", "check"])
def test_bor_short_of_memory_says_so_in_one_line_with_its_own_status(tmp_path, large, command):
    import resource

    small = tmp_path / "small.ags"
    small.write_bytes(SAMPLE)
    limit = bor_peak(command, small) + (32 << 20)

    def limited_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))

    out = subprocess.run([str(BOR), *(a.format(large) for a in command)], capture_output=True, text=True,
                         timeout=300, check=False, preexec_fn=limited_memory)
    assert out.returncode == 7, out.stderr[-2000:]
    assert "Traceback" not in out.stderr
    # The engine reports its own fault first; bor's words are one line.
    bor_lines = [line for line in out.stderr.splitlines() if line.startswith("bor:")]
    assert bor_lines == [out.stderr.splitlines()[-1]] == [
        "bor: error: out of memory: the work needs more memory than this process could have"]


@limited
def test_importing_the_package_short_of_memory_is_a_memory_error():
    import concurrent.futures

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        outcomes = list(pool.map(lambda headroom: limited_child("import borelith", headroom), range(0, 120, 6)))
    # The loader cannot map a library, the engine or the interpreter runs out, or it loads. Python 3.13's
    # compiler, itself short of memory, may fail without a MemoryError: the interpreter's fault, not ours.
    assert all(out == "no exception" or out.startswith("MemoryError")
               or (out.startswith("ImportError") and "failed to map segment" in out)
               or (sys.version_info >= (3, 13) and out.startswith("SystemError") and "compile> returned NULL" in out)
               for out in outcomes), outcomes
    assert "MemoryError: out of memory while loading the engine" in outcomes and outcomes[-1] == "no exception"


# ------------------------------------------------- many files on the pool


@pytest.mark.parametrize("args", [["check", "-j", "2"], ["export", "-j", "2"], ["export", "-j", "1"]],
                         ids=["check", "export", "export in bor itself"])
def test_a_delivery_short_of_memory_fails_alone_saying_so(tmp_path, archive, args):
    out = tmp_path / "out"
    extra = ["-o", out] if args[0] == "export" else []
    code, err, left = bor_alone([*args, archive, *extra], tmp_path, site(tmp_path, ONE_RUNS_OUT, pooled=True))
    assert (code, left) == (7, []), err
    assert err.splitlines() == [f"bor: error: {archive / 'b.ags'}: out of memory: the work on this file needs more "
                                "memory than its process could have"]
    if args[0] == "export":
        import pyarrow.parquet as pq

        (row,) = pq.read_table(out / "_errors.parquet").to_pylist()
        assert (row["status"], row["error_kind"]) == ("failed", "out_of_memory")
        sources = pq.read_table(out / "LOCA").column("_source").unique().to_pylist()
        assert sorted(sources) == [str(archive / "a.ags"), str(archive / "c.ags")]


# The pool runs short of memory in bor: a worker process cannot start, a
# call cannot be sent, or a worker's result cannot be read back.
PROCESS_CANNOT_START = """\
import errno, subprocess
def refuse(*args, **kwargs):
    raise OSError(errno.ENOMEM, "Cannot allocate memory")
subprocess.Popen = refuse
"""
CALL_UNSENDABLE = """\
import pickle, sys
if "borelith._pool" not in " ".join(sys.orig_argv):
    def short(*args, **kwargs):
        raise MemoryError()
    pickle.dumps = short
"""
RESULT_UNREADABLE = """\
import pickle, sys
if "borelith._pool" not in " ".join(sys.orig_argv):
    def short(*args, **kwargs):
        raise MemoryError()
    pickle.loads = short
"""
OUT_OF_MEMORY = "bor: error: out of memory: the work needs more memory than this process could have"


@pytest.mark.parametrize("command", ["check", "export"])
@pytest.mark.parametrize("code", [PROCESS_CANNOT_START, CALL_UNSENDABLE, RESULT_UNREADABLE],
                         ids=["cannot start", "call unsendable", "result unreadable"])
def test_the_pool_failing_in_bor_ends_the_run_with_one_line(tmp_path, archive, command, code):
    out = tmp_path / "out"
    extra = ["-o", out] if command == "export" else []
    exit_code, err, left = bor_alone([command, "-j", "2", archive, *extra], tmp_path,
                                     site(tmp_path, code, pooled=True), timeout=60)
    assert (exit_code, err.splitlines(), left) == (7, [OUT_OF_MEMORY], [])
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


# Every worker fails as it loads the package, raising what the row gives.
LOADING_FAILS = """\
import sys
if "borelith._pool" in " ".join(sys.orig_argv):
    class Refuse:
        def find_spec(self, name, path=None, target=None):
            if name == "borelith._pool":
                raise {raised}
    sys.meta_path.insert(0, Refuse())
"""


@pytest.mark.parametrize("raised, status, raises, line", [
    ("ImportError('the package is damaged')", 70, "Error 70",
     "bor: error: no worker process of the local pool could start (ImportError: the package is damaged); run with "
     "jobs=1 (bor: --jobs 1) to work in this process"),
    ("MemoryError()", 7, "MemoryError None", OUT_OF_MEMORY),
    ("ImportError('libz.so: failed to map segment from shared object')", 7, "MemoryError None", OUT_OF_MEMORY),
], ids=["damaged", "out of memory", "unmappable"])
def test_workers_that_cannot_load_the_package_stop_the_run_saying_why(tmp_path, archive, raised, status, raises,
                                                                     line):
    env = site(tmp_path, LOADING_FAILS.format(raised=raised), pooled=True)
    exit_code, err, left = bor_alone(["check", "-j", "2", archive], tmp_path, env, timeout=60)
    assert (exit_code, err.splitlines(), left) == (status, [line], [])
    script = (f"import borelith\ntry:\n    list(borelith.check_many([{str(archive)!r}], jobs=2))\n"
              "except BaseException as e:\n    print(type(e).__name__, getattr(e, 'exit_code', None))")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          env={**os.environ, **env}, check=False)
    assert (done.stdout.strip(), done.stderr) == (raises, "")


# Each worker, short of memory, cannot even pickle what it has to say: it
# ends with the call in hand.
NOTHING_PICKLES = """\
import sys
if "borelith._pool" in " ".join(sys.orig_argv):
    import pickle
    def short(*args, **kwargs):
        raise MemoryError()
    pickle.dumps = short
"""


@pytest.mark.parametrize("command", ["check", "export"])
def test_a_worker_that_cannot_tell_it_ran_out_of_memory_fails_its_files_as_out_of_memory(tmp_path, archive,
                                                                                         command):
    # Not as if it had been killed (exit status 70).
    extra = ["-o", tmp_path / "out"] if command == "export" else []
    status, err, left = bor_alone([command, "-j", "2", archive, *extra], tmp_path,
                                  site(tmp_path, NOTHING_PICKLES, pooled=True), timeout=60)
    assert (status, left) == (7, [])
    assert sorted(err.splitlines()) == [f"bor: error: {archive / name}: out of memory: the work on this file needs "
                                        "more memory than its process could have" for name in ("a.ags", "b.ags", "c.ags")]


# Two deliveries whose LOCA_GL differs in type (decimals, text): at its end
# the export rewrites the parts of one of them, on the pool or, with -j 1,
# in bor itself.
TEXT_GL = replaced(b'"TYPE","ID","PA","2DP","2DP","2DP"', b'"TYPE","ID","PA","2DP","2DP","X"')


@pytest.fixture
def two_types(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    (folder / "a.ags").write_bytes(SAMPLE)
    (folder / "b.ags").write_bytes(TEXT_GL)
    return folder


# The rewrite of a part runs out of memory: an Arrow allocation fails, or
# a worker cannot even tell that it ran out, and ends.
ARROW_ALLOCATION_FAILS = """\
import borelith._export

def short(*args):
    import pyarrow
    raise pyarrow.ArrowMemoryError("malloc of size 65536 failed")

borelith._export._conform_part = short
"""
WORKER_CANNOT_TELL = """\
import sys
if "borelith._pool" in " ".join(sys.orig_argv):
    import pickle
    import borelith._export

    def short(*args):
        def refuse(*args, **kwargs):
            raise MemoryError()
        pickle.dumps = refuse
        raise MemoryError()

    borelith._export._conform_part = short
"""


@pytest.mark.parametrize("code, jobs", [(ARROW_ALLOCATION_FAILS, "2"), (ARROW_ALLOCATION_FAILS, "1"),
                                        (WORKER_CANNOT_TELL, "2")],
                         ids=["an allocation in a worker", "an allocation in bor", "a worker that cannot tell"])
def test_an_export_short_of_memory_as_it_rewrites_a_part_says_so_and_writes_nothing(tmp_path, two_types, code,
                                                                                   jobs):
    status, err, left = bor_alone(["export", "-j", jobs, two_types, "-o", tmp_path / "out"], tmp_path,
                                  site(tmp_path, code), timeout=60)
    assert (status, err.splitlines(), left) == (7, [OUT_OF_MEMORY], [])
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


@limited
@pytest.mark.parametrize("jobs", ["2", "1"])
def test_an_export_rewrites_parts_without_starting_a_thread(tmp_path, two_types, jobs):
    # A new thread maps a stack as large as the stack limit: with 4 GiB of
    # it under an address space of 3, no thread can start, as under a tight
    # address-space limit, where a thread's stack and its allocator's arena
    # take tens of MiB. One process is one core's work, and needs none.
    status, err, left = bor_alone(["export", "-j", jobs, two_types, "-o", tmp_path / "out"], tmp_path,
                                  limit=3 << 30, stack=4 << 30, timeout=60)
    # pyarrow's own allocator, which bor does not use, says that its
    # background thread could not start.
    said = [line for line in err.splitlines() if not line.startswith("<jemalloc>")]
    assert (status, said, left) == (0, [], [])
    import pyarrow.parquet as pq

    assert pq.read_table(tmp_path / "out" / "LOCA").schema.field("LOCA_GL").type == "string"


@limited
def test_a_pool_short_of_memory_says_out_of_memory(tmp_path, archive, pooled):
    # Just above what bor needs to check a file, each of the pool's
    # processes (and any thread) may fail to start for want of memory: the
    # run says out of memory, or gets its work done, never that no worker
    # could start.
    import concurrent.futures

    peak = bor_peak(["check", "{}"], archive / "a.ags")
    script = f"assert sum(item.valid for item in borelith.check_many([{str(archive)!r}], jobs=2)) == 3"

    def run(extra):
        package = limited_child(script, extra, before="import borelith._many; borelith._many.SMALL_WORK_CALLS = 0")
        status, err, left = bor_alone(["check", "-j", "2", archive], tmp_path, pooled, limit=peak + (extra << 20),
                                      timeout=60)
        return extra, package, status, err.splitlines(), left

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(run, range(7, 25, 3)))
    for extra, package, status, err, left in runs:
        assert package == "no exception" or package.startswith("MemoryError"), (extra, package)
        assert (status, err, left) in ((0, [], []), (7, [OUT_OF_MEMORY], [])), (extra, status, err)


# Short of memory, no thread starts: the progress bar's timer, or the
# thread that draws the bar.
NO_TIMER = """\
import threading
def refuse(self):
    raise RuntimeError("can't start new thread")
threading.Timer.start = refuse
"""
NO_DRAWING = """\
import rich.live
def refuse(self):
    raise RuntimeError("can't start new thread")
rich.live._RefreshThread.start = refuse
"""


@pytest.mark.parametrize("code", [NO_TIMER, NO_DRAWING], ids=["timer", "drawing"])
def test_a_terminal_whose_progress_bar_cannot_start_gets_the_work_without_it(tmp_path, archive, code):
    status, shown = in_terminal(["check", "-j", "1", archive], tmp_path,
                                env={**site(tmp_path, code), "BOR_PROGRESS_AFTER": "0"})
    assert status == 0, shown
    assert b"Traceback" not in shown and b"Exception" not in shown and b"Summary" in shown


# Address-space limits from where bor has just loaded to where each command
# has what it needs: between them, each way of running short shows (the
# pool's threads, pyarrow loading, a worker, the report's pictures). A wider
# sweep, by hand: BOR_LIMITS=FROM:TO:STEP in MiB (100:700:5).
LIMITS = range(*(int(n) << 20 for n in os.environ.get("BOR_LIMITS", "110:470:30").split(":")))
# The engine's own note of its running out, before bor's line.
ENGINE_NOTE = re.compile(r"thread '.*' faulted at .*:|out of memory")


@limited
@pytest.mark.parametrize("command", [
    ["export", "-j", "2", "{archive}", "-o", "{out}"],
    ["check", "-j", "2", "{archive}"],
    ["report", "{archive}/big.ags", "-o", "{out}/site.html"],
    ["read", "{archive}/big.ags", "GEOL", "--csv"],
], ids=["export", "check", "report", "read"])
def test_bor_under_any_address_space_limit_ends_cleanly(tmp_path, large, command):
    import concurrent.futures

    archive = tmp_path / "archive"
    archive.mkdir()
    (archive / "a.ags").write_bytes(SAMPLE)
    # Of another type in one column: an export rewrites parts at its end.
    (archive / "c.ags").write_bytes(TEXT_GL)
    (archive / "big.ags").symlink_to(large)

    def run(limit):
        here = tmp_path / str(limit >> 20)
        here.mkdir()
        out = here / "out"
        try:
            return limit, out, *bor_alone([a.format(archive=archive, out=out) for a in command], here, limit=limit)
        except AssertionError as hung:
            return limit, out, None, str(hung), []

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(run, LIMITS))
    # Every run is judged, and all that were not clean are told at once.
    faults = []
    for limit, out, status, err, left in runs:
        try:
            judge(command[0], out, status, err, left)
        except AssertionError:
            faults.append(f"{command[0]} under {limit >> 20} MiB: exit status {status}, {len(left)} processes "
                          f"left\n{err}")
    assert not faults, "\n".join(faults)
    # The limits span failing and succeeding.
    assert {status for _, _, status, _, _ in runs} >= {0, 7}


def judge(command, out, status, err, left):
    """Whether a run of ``command`` under a limit ended cleanly: its
    result, or one line of bor's (after the engine's own note), and nothing
    half-written."""
    import pyarrow.parquet as pq

    # The C library's dynamic loader, itself out of memory for a thread's
    # copy of a library's data, ends the process (status 127) where nothing
    # can catch it; what it leaves behind is still judged.
    loader = status == 127 and err == "cannot allocate memory for thread-local data: ABORT\n"
    assert (status in (0, 7) or loader) and left == []
    assert loader or all(line.startswith("bor: error: ") or ENGINE_NOTE.fullmatch(line) for line in err.splitlines())
    # No staging folder or temporary file beside the output or in it, and
    # every file in it whole.
    assert sorted(p.name for p in out.parent.iterdir()) in ([], ["out"])
    written = [p for p in out.rglob("*") if p.is_file()] if out.exists() else []
    assert all(not p.name.startswith(".") for p in written)
    for part in (p for p in written if p.suffix == ".parquet"):
        pq.read_metadata(part)
    if command == "report":
        assert [p.name for p in written] == (["site.html"] if status == 0 else [])
        assert status != 0 or written[0].read_bytes().rstrip().endswith(b"</html>")


# What pyarrow, if bor loaded it, runs on, said as bor ends.
ARROW_AT_EXIT = """\
import atexit, os, sys
def tell():
    pyarrow = sys.modules.get("pyarrow")
    with open(os.environ["ARROW_SEEN"], "w") as f:
        f.write(f"numpy {sys.modules.get('numpy') is not None}, pool {pyarrow.default_memory_pool().backend_name}")
atexit.register(tell)
"""


def test_bor_loads_pyarrow_without_numpy_and_on_the_c_librarys_allocator(tmp_path, sample_file):
    # numpy's OpenBLAS, short of memory for its buffers, ends the process
    # with status 1, bor's "invalid".
    seen = tmp_path / "seen"
    status, err, _ = bor_alone(["report", sample_file, "-o", tmp_path / "site.html"], tmp_path,
                               {**site(tmp_path, ARROW_AT_EXIT), "ARROW_SEEN": str(seen)})
    assert status == 0, err
    assert seen.read_text() == "numpy False, pool system"
