"""The local pool behind check_many, export, bor check and bor export, run as
users run it: from scripts with and without a main guard, piped to the
interpreter, with workers that cannot start, and killed midway."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

from conftest import BOR, SAMPLE, bor_alone, processes, site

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
def test_a_script_without_a_main_guard_runs_once_and_its_work_is_done(tmp_path, archive, how):
    # Workers never import the caller's main module: a script with its work
    # at the top level, or one with no file at all, runs once.
    script = SCRIPT.format(archive=str(archive), out=str(tmp_path / "out"))
    (tmp_path / "script.py").write_text(script)
    args = {"script": ["script.py"], "piped": ["-"], "-c": ["-c", script]}[how]
    done = python(*args, cwd=tmp_path, stdin=script if how == "piped" else None)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["the script ran", "[True, True, True] 0", "3"], done.stderr
    assert "Traceback" not in done.stderr


# Every process the server forks for a worker ends at once, before it can
# start: as a worker whose start fails does.
WORKERS_DIE_AT_START = """\
import os, sys
if "multiprocessing.forkserver" in " ".join(sys.orig_argv):
    os.register_at_fork(after_in_child=lambda: os._exit(3))
"""


@pytest.fixture
def workers_die_at_start(tmp_path):
    return site(tmp_path, WORKERS_DIE_AT_START)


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


# Ctrl-C, which reaches every process of the terminal, pressed while the
# package's server starts (loading the package), or as it forks a worker.
CTRL_C = {
    "server": "os.killpg(0, signal.SIGINT)",
    "worker": "os.register_at_fork(after_in_child=lambda: os.killpg(0, signal.SIGINT))",
    # Pressed again while bor waits for a worker still starting (seen
    # where bor and its workers share two cores).
    "twice": "os.register_at_fork(after_in_child=lambda: (os.killpg(0, signal.SIGINT), "
             "__import__('time').sleep(0.5), os.killpg(0, signal.SIGINT)))",
}
TWO_CORES = "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])"


@pytest.mark.parametrize("command", ["check", "export"])
@pytest.mark.parametrize("when", CTRL_C)
def test_ctrl_c_while_the_pool_starts_interrupts_bor_alone(tmp_path, archive, command, when):
    code = f"""\
        import os, signal, sys
        {TWO_CORES if when == "twice" else ""}
        if "multiprocessing.forkserver" in " ".join(sys.orig_argv):
            {CTRL_C[when]}
        """
    out = tmp_path / "out"
    extra = ["-o", out] if command == "export" else []
    status, err, left = bor_alone([command, "-j", "2", archive, *extra], tmp_path, site(tmp_path, code))
    assert (status, err.strip(), left) == (130, "bor: error: interrupted", [])
    assert sorted(os.listdir(tmp_path)) == ["archive", "site"]


# ---------------------------------------------------------------- killed


# The first worker the server forks is killed, as the OOM killer may, at a
# moment after the fork: at once with SIGKILL, or once a timer's SIGALRM
# ends it as a kill would.
KILL_FIRST_WORKER = """\
import os, signal, sys
if "multiprocessing.forkserver" in " ".join(sys.orig_argv):
    forks = []
    def killed():
        if len(forks) == 1:
            if {after}:
                signal.setitimer(signal.ITIMER_REAL, {after})
            else:
                os.kill(os.getpid(), signal.SIGKILL)
    os.register_at_fork(before=lambda: forks.append(1), after_in_child=killed)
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
    with open(tmp_path / "stdout", "w") as stdout:
        status, err, left = bor_alone([*args, "-j", "2", folder], tmp_path,
                                      site(tmp_path, KILL_FIRST_WORKER.format(after=after)), timeout=60,
                                      stdout=stdout)
    failed = err.splitlines()
    assert len(failed) <= 1 and all(line.endswith(STOPPED) for line in failed), err
    assert (status, left) == (70 if failed else 0, [])
    if command == "check":
        done = json.loads((tmp_path / "stdout").read_text())
    else:
        import pyarrow.parquet as pq

        done = pq.read_table(out / "LOCA").column("_source").unique().to_pylist()
    assert len(done) == len(os.listdir(folder)) - len(failed)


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
    status, err, left = bor_alone(args, tmp_path, site(tmp_path, KILLED_BY_ONE_FILE), timeout=60)
    assert (status, err.splitlines(), left) == (70, [f"bor: error: {folder / '07.ags'}: {STOPPED}"], [])
    if command == "export":
        import pyarrow.parquet as pq

        sources = pq.read_table(out / "LOCA").column("_source").unique().to_pylist()
        assert len(sources) == 7 and str(folder / "07.ags") not in sources


# The server is killed as it forks the second worker, whose start then fails.
KILL_SERVER = """\
import os, signal, sys
if "multiprocessing.forkserver" in " ".join(sys.orig_argv):
    forks = []
    def forked():
        forks.append(1)
        if len(forks) == 2:
            os.kill(os.getpid(), signal.SIGKILL)
    os.register_at_fork(after_in_parent=forked)
"""


def test_a_pool_whose_server_is_killed_goes_on_with_the_workers_it_has(tmp_path):
    folder = tmp_path / "archive"
    folder.mkdir()
    for i in range(40):
        (folder / f"{i:02d}.ags").write_bytes(SAMPLE)
    status, err, left = bor_alone(["check", "-j", "2", folder], tmp_path, site(tmp_path, KILL_SERVER), timeout=60)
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
        assert len(run) >= 4  # the resource tracker, the server and two workers
        wait_for(lambda: not still_running(run), "the processes of the killed run to end", timeout=10)
        err.seek(0)
        return err.read()


def pool_started(proc):
    # The resource tracker, the server and its two workers.
    return len(descendants(proc.pid)) >= 4


@pytest.fixture
def many(tmp_path):
    folder = tmp_path / "many"
    folder.mkdir()
    for i in range(400):
        (folder / f"{i:03d}.ags").write_bytes(SAMPLE)
    return folder


def test_workers_server_and_tracker_end_with_a_killed_bor_check(tmp_path, many):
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
