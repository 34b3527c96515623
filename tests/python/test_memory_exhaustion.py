"""Running out of memory inside the engine ends the call with an exception,
never the process. Each case runs in a child interpreter whose address
space is limited a little above what it already uses."""
import concurrent.futures
import subprocess
import sys
import textwrap

import pytest


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# AddressSanitizer reserves terabytes of shadow address space up front, so
# no address-space limit leaves it room to start.
pytestmark = pytest.mark.skipif(under_address_sanitizer(), reason="no address-space limit under AddressSanitizer")

CHILD = textwrap.dedent("""
    import resource, sys
    import _borelith_native as native

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    def small_check():
        return native.run_check(data=b'"GROUP","PROJ"\\r\\n"HEADING","PROJ_ID"\\r\\n"UNIT",""\\r\\n'
                                     b'"TYPE","ID"\\r\\n"DATA","P1"\\r\\n')["ok"]

    {prepare}
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + ({headroom_mib} << 20), resource.RLIM_INFINITY))
    try:
        {call}
        print("no exception")
    except BaseException as e:
        print("raised", type(e).__name__, e)
    # The interpreter and the module go on working.
    print("after", small_check(), len([bytes(100) for _ in range(10000)]),
          native.transport_unpack_bytes(native.transport_pack_bytes(b"back")))
""")

# A frame without a content size whose 81,920 RLE blocks each restore to
# 128 KiB of zeros: 327,686 bytes that restore to 10 GiB.
ZSTD_BOMB = textwrap.dedent("""
    rle_block = lambda last: (last | 1 << 1 | (1 << 17) << 3).to_bytes(3, "little") + b"\\0"
    blocks = (10 << 30) >> 17
    frame = b"\\x28\\xb5\\x2f\\xfd\\x00\\x38" + rle_block(0) * (blocks - 1) + rle_block(1)
    assert len(frame) == 327686
""")

# About 27 MB of AGS4 whose check needs more than the limit leaves: its
# rows run against KEY order, so the check counts its keys in tables.
LARGE_DOCUMENT = textwrap.dedent("""
    head = ('"GROUP","PROJ"\\r\\n"HEADING","PROJ_ID"\\r\\n"UNIT",""\\r\\n"TYPE","ID"\\r\\n"DATA","P1"\\r\\n\\r\\n'
            '"GROUP","LOCA"\\r\\n"HEADING","LOCA_ID","LOCA_TYPE","LOCA_NATE","LOCA_NATN"\\r\\n'
            '"UNIT","","","m","m"\\r\\n"TYPE","ID","PA","2DP","2DP"\\r\\n')
    document = (head + "".join(f'"DATA","BH{i}","CP","{520000 + i % 999}.25","{180000 + i % 777}.50"\\r\\n'
                               for i in range(600000, 0, -1))).encode()
""")


def run_limited(prepare, call, headroom_mib):
    script = CHILD.format(prepare=prepare, call=call, headroom_mib=headroom_mib)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    return child.stdout.splitlines(), child.stderr


@pytest.mark.parametrize("prepare, call, headroom_mib", [
    (ZSTD_BOMB, "native.transport_unpack_bytes(frame)", 256),
    (LARGE_DOCUMENT, "native.run_check(data=document, include_warnings=True)", 64),
], ids=["zstd bomb", "run_check of a large document"])
def test_memory_exhaustion_raises_and_the_interpreter_goes_on(prepare, call, headroom_mib):
    out, err = run_limited(prepare, call, headroom_mib)
    assert out[0] in ("raised PanicException out of memory", "raised MemoryError "), out
    assert out[1] == "after True 10000 b'back'"
    if out[0].startswith("raised PanicException"):
        assert "out of memory" in err


# A fresh interpreter makes its first call into the module, in its main
# thread or in a thread of its own (whose first exception in the module is
# then the out-of-memory one), under an address-space limit given in MiB
# above what it uses. The limit is lifted before the outcome is printed.
SWEEP_CHILD = textwrap.dedent("""
    import resource, sys, threading
    import _borelith_native as native

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    {prepare}
    outcome = []

    def first_call():
        try:
            {call}
            outcome.append("no exception")
        except BaseException as e:
            outcome.append((type(e).__name__, e))

    go = threading.Event()
    worker = threading.Thread(target=lambda: (go.wait(), first_call())) if sys.argv[2] == "thread" else None
    if worker:
        worker.start()
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (int(sys.argv[1]) << 20), resource.RLIM_INFINITY))
    if worker:
        go.set()
        worker.join()
    else:
        first_call()
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(outcome[0] if outcome[0] == "no exception" else f"raised {{outcome[0][0]}} {{outcome[0][1]}}")
    print("after", native.transport_unpack_bytes(native.transport_pack_bytes(b"back")))
""")

SWEEP_DOCUMENT = LARGE_DOCUMENT.replace("range(600000)", "range(60000)")
# scrypt at the default work factor needs 256 MiB.
ENVELOPE = 'envelope = native.transport_lock_bytes(b"sealed", "pw")'
# zstd's level 19 needs tens of MiB of working memory.
PACKED = "payload = bytes(range(256)) * 40000"
OUT_OF_MEMORY = ("raised PanicException out of memory", "raised MemoryError ")


def sweep(prepare, call, mode, headrooms_mib):
    script = SWEEP_CHILD.format(prepare=prepare, call=call)

    def one(headroom):
        child = subprocess.run([sys.executable, "-c", script, str(headroom), mode], capture_output=True, text=True,
                               timeout=300)
        return headroom, child

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(one, headrooms_mib))


@pytest.mark.parametrize("mode", ["main", "thread"])
@pytest.mark.parametrize("prepare, call, headrooms", [
    (SWEEP_DOCUMENT, "native.run_check(data=document, include_warnings=True)", [0, 1, 2, 4, 8, 16, 24, 48]),
    (ENVELOPE, 'native.transport_unlock_bytes(envelope, "pw")', [0, 8, 64]),
    ("", 'native.transport_lock_bytes(b"x", "pw")', [0, 64]),
    (PACKED, "native.transport_pack_bytes(payload, level=19)", [0, 2, 8]),
    # A str per cell: the interpreter runs out before the engine does.
    (SWEEP_DOCUMENT, "native.parse_primitives(data=document)", [16, 64, 96, 192]),
], ids=["run_check", "unlock", "lock", "pack", "parse_primitives"])
def test_first_call_under_a_swept_limit_never_ends_the_process(mode, prepare, call, headrooms):
    for headroom, child in sweep(prepare, call, mode, headrooms):
        assert child.returncode == 0, (headroom, child.returncode, child.stderr[-2000:])
        out = child.stdout.splitlines()
        assert out[0] == "no exception" or out[0] in OUT_OF_MEMORY, (headroom, out)
        assert out[1] == "after b'back'", (headroom, out)


@pytest.mark.parametrize("prepare, call", [
    (ENVELOPE, 'native.transport_unlock_bytes(envelope, "pw")'),
    ("", 'native.transport_lock_bytes(b"x", "pw")'),
    (PACKED, "native.transport_pack_bytes(payload, level=19)"),
], ids=["scrypt unlocking", "scrypt locking", "zstd packing"])
def test_a_transport_short_of_memory_says_so(prepare, call):
    # Not a wrong passphrase, not a zstd error: the out-of-memory failure
    # every other allocation gives.
    [(_, child)] = sweep(prepare, call, "main", [2])
    assert child.returncode == 0, child.stderr[-2000:]
    assert child.stdout.splitlines()[0] in OUT_OF_MEMORY, child.stdout


# A fresh interpreter imports the module under an address-space limit given
# in MiB above what it uses.
IMPORT_CHILD = textwrap.dedent("""
    import resource, sys

    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (size + (int(sys.argv[1]) << 20), resource.RLIM_INFINITY))
    try:
        import _borelith_native
        outcome = "imported"
    except BaseException as e:
        outcome = f"raised {type(e).__name__} {e}"
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(outcome)
""")


def test_importing_short_of_memory_raises_and_never_ends_the_process():
    def one(headroom):
        child = subprocess.run([sys.executable, "-c", IMPORT_CHILD, str(headroom)], capture_output=True, text=True,
                               timeout=120)
        return headroom, child

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        outcomes = list(pool.map(one, range(0, 120, 6)))
    for headroom, child in outcomes:
        assert child.returncode == 0, (headroom, child.returncode, child.stderr[-2000:])
        out = child.stdout.strip()
        # The loader cannot map a library, the engine cannot allocate, or it loads.
        assert out == "imported" or out in OUT_OF_MEMORY or (
            out.startswith("raised ImportError") and "failed to map segment" in out), (headroom, out)
    assert outcomes[-1][1].stdout.strip() == "imported"
