"""The local pool behind check_many, export, bor check and bor export, run as
users run it: from scripts with and without a main guard, piped to the
interpreter, with workers that cannot start, and killed midway."""
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

import _borelith_native
import borelith
from conftest import AGS3, BOR, ONE_ERROR, ONE_RUNS_OUT, SAMPLE, bor_alone, processes, site

SCRIPT = """\
import borelith
print("the script ran")
run = borelith.check_many([{archive!r}], jobs=2)
print(sorted(item.valid for item in run), run.summary.exit_code)
print(borelith.export([{archive!r}], {out!r}, jobs=2).exported)
"""


def python(*args, cwd, env=None, stdin=None):
    return subprocess.run([sys.executable, *args], cwd=cwd, input=stdin, capture_output=True, text=True,
                          env={**os.environ, **(env or {})}, timeout=120, check=False)


@pytest.mark.parametrize("how", ["script", "piped", "-c"])
def test_a_script_without_a_main_guard_runs_once_and_its_work_is_done(tmp_path, archive, how, pooled):
    # Workers never import the caller's main module: a script with its work
    # at the top level, or one with no file at all, runs once.
    script = SCRIPT.format(archive=str(archive), out=str(tmp_path / "out"))
    (tmp_path / "script.py").write_text(script)
    args = {"script": ["script.py"], "piped": ["-"], "-c": ["-c", script]}[how]
    done = python(*args, cwd=tmp_path, env=pooled, stdin=script if how == "piped" else None)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["the script ran", "[True, True, True] 0", "3"], done.stderr
    assert "Traceback" not in done.stderr


# What a worker's command line holds, and no other process's.
IN_A_WORKER = 'if "borelith._pool" in " ".join(sys.orig_argv):'

# Every worker process ends at once, before it can start: as a worker whose
# start fails does.
WORKERS_DIE_AT_START = f"""\
import os, sys
{IN_A_WORKER}
    os._exit(3)
"""


@pytest.fixture
def workers_die_at_start(tmp_path):
    return site(tmp_path, WORKERS_DIE_AT_START, pooled=True)


def test_workers_that_cannot_start_stop_the_run_with_one_clear_error(tmp_path, archive, workers_die_at_start):
    script = textwrap.dedent(f"""\
        import borelith
        for run in (lambda: list(borelith.check_many([{str(archive)!r}], jobs=2)),
                    lambda: borelith.export([{str(archive)!r}], {str(tmp_path / 'out')!r}, jobs=2)):
            try:
                print("returned", run())
            except borelith.Error as e:
                print(e.error_kind, e.exit_code, e)
        """)
    done = python("-c", script, cwd=tmp_path, env=workers_die_at_start)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 2, done.stdout
    for line in lines:
        assert line.startswith("worker_failed 70 no worker process of the local pool could start"), line
        assert "jobs=1" in line
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


@pytest.mark.parametrize("command", ["check", "export"])
def test_bor_says_why_when_no_worker_can_start(tmp_path, archive, workers_die_at_start, command):
    args = ["-o", tmp_path / "out"] if command == "export" else []
    done = subprocess.run([str(BOR), command, "-j", "2", archive, *args], capture_output=True, text=True,
                          env={**os.environ, **workers_die_at_start}, timeout=120, check=False)
    assert done.returncode == 70, done.stderr
    last = done.stderr.splitlines()[-1]
    assert last.startswith("bor: error: no worker process of the local pool could start") and "--jobs 1" in last
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


@pytest.mark.parametrize("closed", [(2,), (0,), (1,), (0, 1, 2)], ids=["stderr", "stdin", "stdout", "all three"])
def test_workers_start_whatever_standard_streams_the_caller_has(tmp_path, archive, pooled, closed):
    # A daemon's or a service's streams are often closed, and the file it
    # opens next takes the first closed one's number (not passed on to a
    # child): no worker may count on the caller's streams.
    said = tmp_path / "said"
    script = (f"import borelith\nsaid = open({str(said)!r}, 'w')\n"
              f"run = borelith.check_many([{str(archive)!r}], jobs=2)\n"
              "said.write(repr(([i.valid for i in run], run.summary.exit_code)))")
    subprocess.run([sys.executable, "-c", script], env={**os.environ, **pooled}, timeout=60, check=False,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   preexec_fn=lambda: [os.close(fd) for fd in closed])
    assert said.read_text() == "([True, True, True], 0)"


# What a few small files are checked with, in this process or on the pool:
# a count of the pool's processes, and b.ags whose check runs out of memory.
COUNTED_AND_SHORT = """\
import subprocess
class Counted(subprocess.Popen):
    started = []
    def __init__(self, *args, **kwargs):
        Counted.started.append(args)
        super().__init__(*args, **kwargs)
subprocess.Popen = Counted
""" + ONE_RUNS_OUT
ITEMS = """\
import os, subprocess, borelith
folder = {folder!r}
run = borelith.check_many([folder, os.path.join(folder, "missing.ags"), "a\\0b.ags"], jobs=2, ordered=True)
for item in run:
    print(os.path.basename(item.path), item.exit_code, item.error and (item.error.error_kind, str(item.error)),
          item.result and item.result.raw == borelith.check(item.path).raw)
print(run.summary.exit_code, len(subprocess.Popen.started))
"""


def test_a_few_small_files_are_checked_here_with_the_items_the_pool_gives(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    for name, data in {"a.ags": SAMPLE, "b.ags": SAMPLE, "c.ags": ONE_ERROR, "d.ags": AGS3}.items():
        (folder / name).write_bytes(data)
    said = {}
    for how in ("here", "pool"):
        (tmp_path / how).mkdir()
        done = python("-c", ITEMS.format(folder=str(folder)), cwd=tmp_path,
                      env=site(tmp_path / how, COUNTED_AND_SHORT, pooled=how == "pool"))
        assert done.returncode == 0 and done.stderr == "", done.stderr
        *said[how], last = done.stdout.splitlines()
        status, started = last.split()
        assert (status, int(started) > 0) == ("7", how == "pool")
    assert said["here"] == said["pool"]
    assert said["here"][1] == ("b.ags 7 ('out_of_memory', 'out of memory: the work on this file needs more memory "
                               "than its process could have') None")


# What a worker prints, as it works on a file.
WORKERS_PRINT = f"""\
import sys
{IN_A_WORKER}
    import borelith._many
    real = borelith._many.check
    def check(*args, **kwargs):
        print("a word from a worker")
        return real(*args, **kwargs)
    borelith._many.check = check
"""


def test_what_a_worker_prints_goes_to_standard_error_never_into_the_output(tmp_path, archive):
    status, err, left = bor_alone(["check", "--format", "json", "-j", "2", archive], tmp_path,
                                  site(tmp_path, WORKERS_PRINT, pooled=True))
    assert (status, err.splitlines(), left) == (0, ["a word from a worker"] * 3, [])


def test_workers_import_the_package_their_caller_imported(tmp_path):
    # The caller finds the package (and the engine) through a folder of its
    # own, which the workers find it through too.
    lib = tmp_path / "lib"
    lib.mkdir()
    package, engine = pathlib.Path(borelith.__file__).parent, pathlib.Path(_borelith_native.__file__)
    # A wheel's engine finds the libraries it carries beside it.
    carried = [p for p in [engine.parent / "borelith.libs"] if p.is_dir()]
    for real in (package, engine, *carried):
        (lib / real.name).symlink_to(real)
    script = textwrap.dedent(f"""\
        import sys
        sys.path.insert(0, {str(lib)!r})
        import borelith, _borelith_native
        from borelith._pool import LocalPool
        pool = LocalPool(1)
        found = pool.submit(eval, "__import__('borelith').__file__, __import__('_borelith_native').__file__")
        pool.wait([found])
        pool.shutdown()
        print(*found.result(), sep="\\n")
        """)
    done = python("-c", script, cwd=tmp_path)
    assert done.stdout.splitlines() == [str(lib / package.name / "__init__.py"), str(lib / engine.name)], done.stderr


# Ctrl-C, which reaches every process of the terminal, pressed as a
# worker's interpreter starts, or as it loads the package.
CTRL_C = {
    "worker": "os.killpg(0, signal.SIGINT)",
    "loading": "sys.meta_path.insert(0, type('Press', (), {'find_spec': staticmethod(lambda name, *args: "
               "os.killpg(0, signal.SIGINT) if name == 'borelith._pool' else None)})())",
    # Pressed again while bor waits for a worker still starting (seen
    # where bor and its workers share two cores).
    "twice": "os.killpg(0, signal.SIGINT), __import__('time').sleep(0.5), os.killpg(0, signal.SIGINT)",
}
TWO_CORES = "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])"


@pytest.mark.parametrize("command", ["check", "export"])
@pytest.mark.parametrize("when", CTRL_C)
def test_ctrl_c_while_the_pool_starts_interrupts_bor_alone(tmp_path, archive, command, when):
    code = f"""\
        import os, signal, sys
        {TWO_CORES if when == "twice" else ""}
        {IN_A_WORKER}
            {CTRL_C[when]}
        """
    out = tmp_path / "out"
    extra = ["-o", out] if command == "export" else []
    status, err, left = bor_alone([command, "-j", "2", archive, *extra], tmp_path,
                                  site(tmp_path, code, pooled=True))
    assert (status, err.strip(), left) == (130, "bor: error: interrupted", [])
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


# Ctrl-C pressed as a worker starts, and again as the export takes its
# staging folder away.
PRESSED_AGAIN_IN_CLEAN_UP = f"""\
import os, signal, sys
{IN_A_WORKER}
    os.killpg(0, signal.SIGINT)
else:
    import shutil
    real = shutil.rmtree
    def rmtree(path, *args, **kwargs):
        if ".borelith-export-" in str(path):
            os.kill(os.getpid(), signal.SIGINT)
        return real(path, *args, **kwargs)
    shutil.rmtree = rmtree
"""


def test_ctrl_c_again_as_an_export_cleans_up_leaves_nothing(tmp_path, archive):
    status, err, left = bor_alone(["export", "-j", "2", archive, "-o", tmp_path / "out"], tmp_path,
                                  site(tmp_path, PRESSED_AGAIN_IN_CLEAN_UP, pooled=True))
    assert (status, err.strip(), left) == (130, "bor: error: interrupted", [])
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


# ---------------------------------------------------------------- killed


# The first worker is killed, as the OOM killer may, at a moment after its
# interpreter started: at once with SIGKILL, or once a timer's SIGALRM ends
# it as a kill would.
KILL_FIRST_WORKER = f"""\
import os, signal, sys
{IN_A_WORKER}
    try:
        os.close(os.open({{first!r}}, os.O_CREAT | os.O_EXCL))
    except FileExistsError:  # a later worker
        pass
    else:
        if {{after}}:
            signal.setitimer(signal.ITIMER_REAL, {{after}})
        else:
            os.kill(os.getpid(), signal.SIGKILL)
"""
STOPPED = "the worker process stopped abruptly (killed, or out of memory) while this file was in flight"


@pytest.mark.parametrize("command, after", [("check", 0), ("check", 0.002), ("check", 0.01), ("check", 0.05),
                                            ("export", 0), ("export", 0.3)])
def test_a_worker_killed_at_any_moment_costs_the_run_at_most_its_file(tmp_path, command, after):
    folder = tmp_path / "archive"
    folder.mkdir()
    for i in range(40 if command == "check" else 8):
        (folder / f"{i:02d}.ags").write_bytes(SAMPLE)
    out = tmp_path / "out"
    args = ["check", "--format", "json"] if command == "check" else ["export", "-o", out]
    code = KILL_FIRST_WORKER.format(after=after, first=str(tmp_path / "first"))
    with open(tmp_path / "stdout", "w") as stdout:
        status, err, left = bor_alone([*args, "-j", "2", folder], tmp_path, site(tmp_path, code, pooled=True),
                                      timeout=60, stdout=stdout)
    failed = err.splitlines()
    assert len(failed) <= 1 and all(line.endswith(STOPPED) for line in failed), err
    assert (status, left) == (70 if failed else 0, [])
    if command == "check":
        done = json.loads((tmp_path / "stdout").read_text())
    else:
        import pyarrow.parquet as pq

        done = pq.read_table(out / "LOCA").column("_source").unique().to_pylist()
    assert len(done) == len(os.listdir(folder)) - len(failed)


def test_a_worker_killed_while_idle_costs_no_call():
    from borelith._pool import LocalPool

    pool = LocalPool(1)
    try:
        first = pool.submit(os.getpid)
        pool.wait([first])
        pid = first.result()
        os.kill(pid, signal.SIGKILL)
        # Every thread of it gone, and with them its ends of the pipes.
        wait_for(lambda: os.listdir(f"/proc/{pid}/task") == [str(pid)] and not os.listdir(f"/proc/{pid}/fd"),
                 "the worker to die")
        # Sent before the pool has seen it die.
        second = pool.submit(os.getpid)
        pool.wait([second])
        assert second.result() != pid
    finally:
        pool.shutdown()


# Whatever a worker does with 07.ags kills it.
KILLED_BY_ONE_FILE = """\
import os, signal, borelith._export, borelith._many

def deadly(real):
    def call(source, *args, **kwargs):
        if str(source).endswith("07.ags"):
            os.kill(os.getpid(), signal.SIGKILL)
        return real(source, *args, **kwargs)
    return call

borelith._many.check = deadly(borelith._many.check)
borelith._export.check_and_keep = deadly(borelith._export.check_and_keep)
"""


@pytest.mark.parametrize("command", ["check", "export"])
def test_a_file_that_kills_its_worker_fails_alone(tmp_path, command):
    folder = tmp_path / "archive"
    folder.mkdir()
    for i in range(40 if command == "check" else 8):
        (folder / f"{i:02d}.ags").write_bytes(SAMPLE)
    out = tmp_path / "out"
    args = [command, "-j", "2", folder, *(["-o", out] if command == "export" else [])]
    status, err, left = bor_alone(args, tmp_path, site(tmp_path, KILLED_BY_ONE_FILE, pooled=True), timeout=60)
    assert (status, err.splitlines(), left) == (70, [f"bor: error: {folder / '07.ags'}: {STOPPED}"], [])
    if command == "export":
        import pyarrow.parquet as pq

        sources = pq.read_table(out / "LOCA").column("_source").unique().to_pylist()
        assert len(sources) == 7 and str(folder / "07.ags") not in sources


# The system refuses bor a second worker process.
NO_SECOND_WORKER = """\
import errno, subprocess
class Refusing(subprocess.Popen):
    started = 0
    def __init__(self, *args, **kwargs):
        Refusing.started += 1
        if Refusing.started == 2:
            raise BlockingIOError(errno.EAGAIN, "Resource temporarily unavailable")
        super().__init__(*args, **kwargs)
subprocess.Popen = Refusing
"""


def test_a_pool_that_cannot_start_another_worker_goes_on_with_the_workers_it_has(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    for i in range(40):
        (folder / f"{i:02d}.ags").write_bytes(SAMPLE)
    status, err, left = bor_alone(["check", "-j", "2", folder], tmp_path,
                                  site(tmp_path, NO_SECOND_WORKER, pooled=True), timeout=60)
    assert (status, err, left) == (0, "", [])


def descendants(pid):
    """The processes below ``pid``, each with its start time."""
    table = processes()
    below, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, start, *_) in table.items():
            if ppid == parent and child not in below:
                below[child] = start
                todo.append(child)
    return below


def still_running(run):
    table = processes()
    return {pid for pid, start in run.items() if pid in table and table[pid][1] == start and table[pid][2] != "Z"}


def wait_for(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.005)


def killed_midway(args, ready, cwd):
    """Starts ``bor`` with ``args``, stops it once ``ready()`` holds (its
    workers finish what they hold and wait), kills it with SIGKILL, and
    waits until the processes it had started have ended. Gives what they
    wrote on its stderr, all of them gone."""
    with tempfile.TemporaryFile("w+") as err:
        proc = subprocess.Popen([str(BOR), *map(str, args)], cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        try:
            wait_for(lambda: ready(proc) or proc.poll() is not None, "the run to get going")
            assert proc.poll() is None, "the run ended before it could be stopped"
            os.kill(proc.pid, signal.SIGSTOP)
            run = descendants(proc.pid)
        finally:
            proc.kill()
            proc.wait()
        assert len(run) >= 2  # two workers
        wait_for(lambda: not still_running(run), "the processes of the killed run to end", timeout=10)
        err.seek(0)
        return err.read()


def pool_started(proc):
    # Its two workers.
    return len(descendants(proc.pid)) >= 2


@pytest.fixture
def many(tmp_path):
    folder = tmp_path / "many"
    folder.mkdir()
    for i in range(400):
        (folder / f"{i:03d}.ags").write_bytes(SAMPLE)
    return folder


def test_workers_end_with_a_killed_bor_check(tmp_path, many):
    assert killed_midway(["check", "-j", "2", many], pool_started, tmp_path) == ""


def beside(out):
    """What an export into ``out`` has beside it: its staging folders and
    their locks."""
    return sorted(p.name for p in out.parent.iterdir() if p.name.startswith(f".{out.name}.borelith-export-"))


def staging_has_a_part(out):
    return lambda proc: any(".parquet" in p.name for name in beside(out) for p in (out.parent / name).glob("*/*"))


def test_a_killed_export_leaves_no_process_and_the_next_export_no_debris(tmp_path):
    deliveries = tmp_path / "deliveries"
    deliveries.mkdir()
    for i in range(150):
        (deliveries / f"{i:03d}.ags").write_bytes(SAMPLE)
    out = tmp_path / "parquet"
    export = ["export", "-j", "2", "--overwrite", deliveries, "-o", out]
    assert subprocess.run([str(BOR), *map(str, export)], capture_output=True, timeout=120).returncode == 0
    first = sorted(p.name for p in out.rglob("*"))

    assert killed_midway(export, staging_has_a_part(out), tmp_path) == ""
    # The killed export replaced nothing, and left its staging folder.
    assert sorted(p.name for p in out.rglob("*")) == first
    dead = beside(out)
    assert dead

    # The next export into the same place removes it; stopped while it runs,
    # its own staging folder is alive, and a third export keeps it.
    live = subprocess.Popen([str(BOR), *map(str, export)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: set(beside(out)) - set(dead), "the second export to get going")
        os.kill(live.pid, signal.SIGSTOP)
        alive = beside(out)
        assert not set(alive) & set(dead)
        done = subprocess.run([str(BOR), *map(str, export)], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert beside(out) == alive
    finally:
        os.kill(live.pid, signal.SIGCONT)
        _, err = live.communicate(timeout=120)
    assert live.returncode == 0, err
    assert sorted(os.listdir(tmp_path)) == ["deliveries", "parquet"]
    assert sorted(p.name for p in out.rglob("*")) == first
