"""Small AGS4 documents for the package tests, all derived from one small
delivery (tests/fixtures/northfield-relief-road.ags), which is clean under
every tier."""
import fcntl
import os
import pathlib
import pty
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import textwrap
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The installed command line, beside the interpreter running the tests.
BOR = pathlib.Path(sys.executable).with_name("bor")


def run_bor(*args, cwd=None, env=None, stdin=subprocess.DEVNULL, text=False, timeout=120):
    """`bor` run as a user runs it, its output captured; the environment's
    NO_COLOR and progress delay are left out so each test sets its own."""
    full_env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "BOR_PROGRESS_AFTER")}
    full_env.update(env or {})
    return subprocess.run([str(BOR), *map(str, args)], cwd=cwd, env=full_env, stdin=stdin, capture_output=True,
                          text=text, timeout=timeout, check=False)


def in_terminal(args, cwd, env=None, answers=()):
    """Runs bor on a pseudo-terminal of 120 columns; ``answers`` are
    (prompt, reply) pairs typed when the prompt appears. Returns the exit
    code and everything the terminal showed."""
    full_env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    full_env.update({"TERM": "xterm-256color", **(env or {})})
    pid, fd = pty.fork()
    if pid == 0:  # the child: its stdin, stdout and stderr are the terminal
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
            os.chdir(cwd)
            os.execve(str(BOR), [str(BOR), *map(str, args)], full_env)
        finally:
            os._exit(127)
    shown, pending, deadline = b"", list(answers), time.monotonic() + 120
    while time.monotonic() < deadline:
        if pending and pending[0][0].encode() in shown:
            shown = shown.replace(pending[0][0].encode(), b"<asked>", 1)
            os.write(fd, pending.pop(0)[1].encode() + b"\n")
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the child closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown


def processes():
    """Every process: pid -> (parent pid, start time, state, session id)."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        found[int(name)] = (int(fields[1]), fields[19], fields[0], int(fields[3]))
    return found


def session(pid):
    """The processes still running in the session that ``pid`` leads."""
    return [p for p, (_, _, state, sid) in processes().items() if sid == pid and state != "Z"]


def bor_alone(args, cwd, env=None, limit=None, timeout=120, stdout=subprocess.PIPE, stack=None):
    """bor in a session of its own (under an address-space limit of
    ``limit`` bytes, and a stack limit of ``stack`` bytes, which is also
    the stack each new thread maps), its output read to the end (standard output, unless
    it goes to the file ``stdout``): a process it leaves behind holding the
    pipes would keep that waiting. Gives the exit status, stderr, and the
    processes of the session still there a while after bor ended (none,
    once they noticed)."""
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        if stack is not None:
            resource.setrlimit(resource.RLIMIT_STACK, (stack, resource.RLIM_INFINITY))

    proc = subprocess.Popen([str(BOR), *map(str, args)], cwd=cwd, env={**os.environ, **(env or {})},
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            text=True, start_new_session=True, preexec_fn=limited)
    try:
        _, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        for pid in session(proc.pid):
            os.kill(pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError(f"bor {' '.join(map(str, args))} did not end (limit {limit})") from None
    deadline = time.monotonic() + 10
    while session(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    return proc.returncode, err, session(proc.pid)


# Whatever a worker (or bor itself) does with b.ags runs out of memory.
ONE_RUNS_OUT = """\
import borelith._export, borelith._many

def short(real):
    def call(source, *args, **kwargs):
        if str(source).endswith("b.ags"):
            raise MemoryError()
        return real(source, *args, **kwargs)
    return call

borelith._many.check = short(borelith._many.check)
borelith._export.check_and_keep = short(borelith._export.check_and_keep)
"""


# check_many does a few small files in the calling process itself, where a
# pool would cost more to start than the work: the pool's own tests, whose
# few small files show what they test, hand every check to the pool.
TO_THE_POOL = """
import sys
if "borelith._pool" not in " ".join(sys.orig_argv):
    import borelith._many
    borelith._many.SMALL_WORK_CALLS = 0
"""


def site(tmp_path, code, pooled=False):
    """A PYTHONPATH whose sitecustomize runs ``code`` in every interpreter
    that bor starts; ``pooled``: where bor, or a script, hands every check
    to the pool."""
    folder = tmp_path / "site"
    folder.mkdir()
    (folder / "sitecustomize.py").write_text(textwrap.dedent(code) + (TO_THE_POOL if pooled else ""))
    return {"PYTHONPATH": str(folder)}


@pytest.fixture(scope="session")
def pooled(tmp_path_factory):
    """The environment in which bor, or a script, hands every check to the
    pool."""
    return site(tmp_path_factory.mktemp("pooled"), "", pooled=True)


@pytest.fixture
def to_the_pool(monkeypatch):
    """Every check_many of this process on the pool."""
    monkeypatch.setattr("borelith._many.SMALL_WORK_CALLS", 0)


SAMPLE_PATH = ROOT / "tests" / "fixtures" / "northfield-relief-road.ags"
SAMPLE = SAMPLE_PATH.read_bytes()


def replaced(old, new, doc=SAMPLE):
    assert old in doc, old
    return doc.replace(old, new, 1)


# One Rule 8 error: a 2DP value written with one decimal place.
ONE_ERROR = replaced(b'"0.00","3.12"', b'"0.0","3.12"')
# One warning and nothing else: GEOL_TOP, a KEY heading, declared X.
ONE_WARNING = replaced(b'"TYPE","ID","2DP","2DP","X","PA"', b'"TYPE","ID","X","2DP","X","PA"')
AGS3 = b'"**PROJ"\r\n"*PROJ_ID"\r\n"121415"\r\n'

LOCA_ROW = b'"DATA","BH00002","CP","524211.20","179817.64","28.77"'
# The sample with one LOCA cell changed: a later revision.
REVISED = replaced(LOCA_ROW, LOCA_ROW.replace(b"28.77", b"29.10"))
LOCA_UNITS = b'"UNIT","","","m","m","m","","m","yyyy-mm-dd"'
LOCA_TYPES = b'"TYPE","ID","PA","2DP","2DP","2DP","X","2DP","DT"'
# The sample with LOCA_GL in millimetres, and with LOCA_GL as 3DP.
OTHER_UNIT = replaced(LOCA_UNITS, LOCA_UNITS.replace(b'"m","m","m"', b'"m","m","mm"'))
OTHER_TYPE = replaced(LOCA_TYPES, LOCA_TYPES.replace(b'"2DP","X","2DP","DT"', b'"3DP","X","2DP","DT"'))


@pytest.fixture
def sample_file(tmp_path):
    path = tmp_path / "site.ags"
    path.write_bytes(SAMPLE)
    return path


@pytest.fixture
def archive(tmp_path):
    """A folder of three clean deliveries: a.ags, b.ags and c.ags."""
    folder = tmp_path / "archive"
    folder.mkdir()
    for name in ("a.ags", "b.ags", "c.ags"):
        (folder / name).write_bytes(SAMPLE)
    return folder
