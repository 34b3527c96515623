"""Running out of memory reaches a package user as MemoryError and a bor
user as one line with its own exit status, whichever library ran out: the
engine (its panic exception says "out of memory"), the interpreter, or an
optional library being imported. Each limited case runs in a child process
whose address space is limited a little above what it needs to start."""
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _borelith_native as native
from conftest import BOR, SAMPLE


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


@limited
@pytest.mark.parametrize("command", [["read", "{}", "GEOL"], ["check", "--warnings", "{}"]], ids=["read", "check"])
def test_bor_short_of_memory_says_so_in_one_line_with_its_own_status(tmp_path, large, command):
    import resource

    small = tmp_path / "small.ags"
    small.write_bytes(SAMPLE)
    peak = subprocess.run([sys.executable, "-c", PEAK_CHILD, *(a.format(small) for a in command)],
                          capture_output=True, text=True, timeout=120, check=True)
    limit = int(peak.stdout.splitlines()[-1]) + (32 << 20)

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
    # The loader cannot map a library, the engine or the interpreter runs out, or it loads.
    assert all(out == "no exception" or out.startswith("MemoryError")
               or (out.startswith("ImportError") and "failed to map segment" in out) for out in outcomes), outcomes
    assert "MemoryError: out of memory while loading the engine" in outcomes and outcomes[-1] == "no exception"
