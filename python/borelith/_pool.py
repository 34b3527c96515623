"""The local pool of worker processes behind ``check_many`` and ``export``.

Workers are forked from a server process that this package starts once per
process (never from the caller, which may run threads that a fork would copy
mid-work), and they never import the caller's main module: everything they
run lives in this package. So a script that calls ``check_many`` at its top
level, a script piped to ``python -`` and ``python -c`` work as they stand,
where a pool of multiprocessing's own would run such a script again in every
worker, or look for a file named ``<stdin>``.

Workers end with their caller. Each watches the pipe it was started through,
whose other end only the caller holds, and leaves at once when the caller is
gone (killed, out of memory): the server, and multiprocessing's resource
tracker, end in turn when the last process holding their pipes has.

A pool none of whose workers got as far as taking work raises one
``Error`` that says so, instead of failing every file as if each had killed
its worker. A pool whose own threads in the caller end (the executor's
manager and its queue's feeder: short of memory, one cannot start, or fails
while it reports a failure) would leave the caller waiting for ever for
files no worker will get: the caller, waiting, looks at those threads now
and then, and such a pool raises MemoryError or an ``Error`` that says so,
its workers stopped, instead of a traceback from the thread.
"""
from __future__ import annotations

import io
import os
import signal
import threading
import weakref
from collections.abc import Iterable
from concurrent.futures import FIRST_COMPLETED, BrokenExecutor, Future, ProcessPoolExecutor, wait
from multiprocessing import connection, context, forkserver, popen_forkserver, reduction, spawn, util
from typing import Any, Callable

from ._errors import Error
from ._extras import lean
from ._many import WORKER_FAILED_EXIT

# What the server imports once, so that each worker forked from it starts
# with the package loaded (pyarrow is imported by a worker only when it
# exports, after ``_start_worker`` set it up).
PRELOAD = ["borelith._export"]

_server: forkserver.ForkServer | None = None
_server_lock = threading.Lock()


def _the_server() -> forkserver.ForkServer:
    """The package's own server process, apart from the one multiprocessing
    keeps for the caller's pools (which imports the caller's main module)."""
    global _server
    with _server_lock:
        if _server is None:
            _server = forkserver.ForkServer()
            _server.set_forkserver_preload(PRELOAD)
        return _server


class _Popen(popen_forkserver.Popen):
    """Starts a worker through the package's server, with what a process
    started by multiprocessing is told about its caller, less the main
    module to import."""

    def _launch(self, process_obj: Any) -> None:
        prep_data = spawn.get_preparation_data(process_obj._name)
        prep_data.pop("init_main_from_name", None)
        prep_data.pop("init_main_from_path", None)
        buf = io.BytesIO()
        context.set_spawning_popen(self)
        try:
            reduction.dump(prep_data, buf)
            reduction.dump(process_obj, buf)
        finally:
            context.set_spawning_popen(None)
        # The server is handed copies of the descriptors the worker inherits:
        # when the pool breaks, its manager thread closes the call queue
        # while another thread may still be starting a worker with it, and a
        # descriptor closed between connecting and handing it over would
        # leave the server a half-made request, which ends it with a
        # traceback on the caller's terminal. A copy that cannot be made
        # fails this start here, before the server is asked.
        fds = []
        try:
            for fd in self._fds:  # type: ignore[attr-defined]
                fds.append(os.dup(fd))
            self.sentinel, w = _the_server().connect_to_new_process(fds)
        finally:
            for fd in fds:
                os.close(fd)
        # The worker's view of its caller: this end stays open as long as the
        # caller lives (see _start_worker).
        parent_w = os.dup(w)
        self.finalizer = util.Finalize(self, util.close_fds, (parent_w, self.sentinel))  # type: ignore[attr-defined]
        with open(w, "wb", closefd=True) as f:
            f.write(buf.getbuffer())
        self.pid = forkserver.read_signed(self.sentinel)


class _Process(context.ForkServerProcess):
    @staticmethod
    def _Popen(process_obj: Any) -> _Popen:
        return _Popen(process_obj)


class _Context(context.ForkServerContext):
    Process = _Process


def _start_worker(ready: connection.Connection) -> None:
    """What a worker does first, before it takes any work.

    It leaves at once when its caller is gone: nothing else would end a
    worker waiting for work that will never come.

    Ctrl-C, which reaches every process of the terminal, stays blocked in
    a worker (see ``LocalPool.submit``): the caller's process stops the
    run, and the workers finish the file in hand.

    A worker uses pyarrow (to export) for the package's work alone, so it
    goes without numpy and with the C library's allocator (see
    ``_extras.lean``); no worker has imported pyarrow yet.

    Last, it tells the caller it started."""
    import multiprocessing

    caller = multiprocessing.parent_process()
    if caller is not None:

        def leave_with_caller() -> None:
            caller.join()
            os._exit(WORKER_FAILED_EXIT)

        threading.Thread(target=leave_with_caller, name="borelith-caller-watch", daemon=True).start()
    lean()
    ready.send_bytes(b"")
    ready.close()


def start_failure(cause: str) -> Error:
    return Error(
        f"no worker process of the local pool could start ({cause}); run with jobs=1 (bor: --jobs 1) to work in "
        "this process", error_kind="worker_failed", exit_code=WORKER_FAILED_EXIT)


def failure_in_caller(cause: str) -> BaseException:
    """What stops a run whose pool failed in this process with ``cause``
    ("RuntimeError: can't start new thread"): MemoryError when it ran out
    of memory, else an Error that says so."""
    if cause.partition(":")[0] == "MemoryError":
        return MemoryError("out of memory")
    return Error(
        f"the local pool of worker processes failed in this process ({cause}); run with jobs=1 (bor: --jobs 1) to "
        "work in this process", error_kind="worker_failed", exit_code=WORKER_FAILED_EXIT)


# How often, in seconds, a caller waiting for its files looks at its pools'
# threads.
WATCH_INTERVAL = 0.5

# The local pools whose threads threading's hook looks out for (a thread
# that an exception ends is reported through the hook).
_watched: weakref.WeakSet[LocalPool] = weakref.WeakSet()
_hook_lock = threading.Lock()
_previous_hook: Callable[[threading.ExceptHookArgs], object] | None = None


def _thread_ended(args: threading.ExceptHookArgs) -> None:
    """threading's hook for an exception that ends a thread: a pool's own
    thread gives its pool the exception, which the caller raises in its
    stead; any other thread's goes to the hook there was before."""
    for pool in list(_watched):
        if args.thread is not None and args.thread in pool._threads():
            if pool._ended is None:
                pool._ended = args.exc_value if args.exc_value is not None else RuntimeError(args.exc_type.__name__)
            return
    assert _previous_hook is not None
    _previous_hook(args)


def _watch(pool: LocalPool) -> None:
    global _previous_hook
    with _hook_lock:
        if threading.excepthook is not _thread_ended:
            _previous_hook = threading.excepthook
            threading.excepthook = _thread_ended
        _watched.add(pool)


def settled(futures: Iterable[Future[Any]], pools: Iterable[LocalPool]) -> set[Future[Any]]:
    """The futures done, once any is; what stopped ``pools`` (the local
    pools the futures came from) is raised instead when one of them can no
    longer run its calls."""
    futures, pools = list(futures), list(pools)
    while True:
        done, _ = wait(futures, timeout=WATCH_INTERVAL if pools else None, return_when=FIRST_COMPLETED)
        if done:
            return done
        for pool in pools:
            stopped = pool.stopped()
            if stopped is not None:
                # Futures its threads completed just before they ended
                # come first.
                done, _ = wait(futures, timeout=0, return_when=FIRST_COMPLETED)
                if done:
                    return done
                raise stopped


class LocalPool:
    """A pool of ``jobs`` worker processes (a ``ProcessPoolExecutor`` on the
    package's server) that knows whether any of its workers started, and
    whether its own threads in this process still run."""

    def __init__(self, jobs: int) -> None:
        self._ready, ready = connection.Pipe(duplex=False)
        self._started = False
        # What ended one of the pool's threads in this process.
        self._ended: BaseException | None = None
        # The failure in this process that broke the pool, as its calls
        # were told it (see failure_of).
        self._broke_here: BaseException | None = None
        # The executor's manager thread and workers as it was shut down
        # (see _wait_for_workers).
        self._closing: tuple[threading.Thread | None, list[Any]] | None = None
        self._executor = ProcessPoolExecutor(max_workers=jobs, mp_context=_Context(), initializer=_start_worker,
                                             initargs=(ready,))
        _watch(self)

    def submit(self, fn: Callable[..., Any], *args: Any) -> Future[Any]:
        """Sends a call to the pool, starting a worker when one is needed.

        Ctrl-C reaches every process of the terminal, and only the caller
        is to stop the run; it stays blocked while a call is sent. The
        server starts with it blocked (a process starts with the signals
        blocked that its parent had), and so does every worker forked from
        it, which would otherwise die of it with a traceback, the server
        while it loads the package, a worker before it is ready. The caller
        gets its own once the call is sent: a worker whose start it cut
        short, which no pool would know of, would fail with a traceback once
        the caller had gone, or keep it waiting for ever as it exits."""
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        try:
            return self._submit(fn, *args)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    def _submit(self, fn: Callable[..., Any], *args: Any) -> Future[Any]:
        try:
            future = self._executor.submit(fn, *args)
            future.add_done_callback(self._note_break)
            return future
        except BrokenExecutor:
            raise
        except Exception as exc:
            if self.started():
                raise
            # Starting the workers failed in this process (the server could
            # not be run or reached, or memory ran out): what was started of
            # the pool goes.
            self._stop()
            if isinstance(exc, MemoryError):
                raise
            raise start_failure(f"{type(exc).__name__}: {exc}") from exc

    def _threads(self) -> list[threading.Thread]:
        """The executor's threads in this process that the pool's calls
        pass through: its manager, and the feeder of its call queue, once
        made."""
        queue = getattr(self._executor, "_call_queue", None)
        threads = [getattr(self._executor, "_executor_manager_thread", None), getattr(queue, "_thread", None)]
        return [t for t in threads if isinstance(t, threading.Thread)]

    def stopped(self) -> BaseException | None:
        """What to raise in place of the calls in flight when a thread of
        the pool in this process has ended (a MemoryError, or an Error
        saying why), else None. Only a caller whose calls are all still in
        flight asks: while the pool runs, its threads never end."""
        if self._ended is None and (getattr(self._executor, "_broken", False)
                                    or all(t.is_alive() for t in self._threads())):
            # A worker's death ends the manager too, once it has failed the
            # calls in flight: the calls say so.
            return None
        if isinstance(self._ended, MemoryError):
            return self._ended
        cause = "one of its threads ended" if self._ended is None else f"{type(self._ended).__name__}: {self._ended}"
        return failure_in_caller(cause)

    def _stop(self) -> None:
        """Stops the workers at once, and the pool without waiting."""
        for process in list((getattr(self._executor, "_processes", None) or {}).values()):
            process.terminate()
        self.shutdown(wait=False)

    def started(self) -> bool:
        """Whether a worker has got as far as taking work."""
        if not self._started:
            self._started = not self._ready.closed and self._ready.poll()
        return self._started

    def _note_break(self, future: Future[Any]) -> None:
        """Keeps what broke the pool in this process, from the first call
        that it failed: a call sent after it broke is told nothing of it."""
        if self._broke_here is None and not future.cancelled():
            exc = future.exception()
            if isinstance(exc, BrokenExecutor) and exc.__cause__ is not None:
                self._broke_here = exc.__cause__

    def failure_of(self, exc: BaseException) -> BaseException | None:
        """What stops the run when a call failed with ``exc``, which says
        that the pool broke where a fresh pool would break alike (every
        file would fail as if each had killed its worker): in this process,
        or before any of its workers started; else None.

        The executor's manager thread that fails in this process to hand a
        call to the workers (Python 3.12 and later) or to read a result
        back breaks the pool, and gives the failure's traceback, as text,
        for the cause of the calls' BrokenExecutor; a worker's death gives
        none."""
        if not isinstance(exc, BrokenExecutor):
            return None
        here = exc.__cause__ or self._broke_here
        if here is not None:
            lines = str(here).strip().removesuffix("'''").strip().splitlines()
            return failure_in_caller(lines[-1] if lines else "its manager thread failed")
        if not self.started():
            return start_failure("each stopped while starting, before it took any work; the reason, if it gave "
                                 "one, is above")
        return None

    def _wait_for_workers(self) -> None:
        """Shuts the executor down and waits until its workers have gone.

        A Ctrl-C must not cut this wait short: the caller would leave while
        a worker still starting reads the call queue, whose semaphores
        leave with the caller, and that worker would print a traceback on
        the caller's terminal after its last line (or the caller would
        wait for ever at its exit for a worker nobody stops). So Ctrl-C
        stays blocked meanwhile; one pressed during the wait, or caught on
        its way in, stops the workers at once instead of after the files
        in hand, and is raised once they are gone."""
        pressed = False
        unblock: bool | None = None
        while True:
            try:
                if unblock is None:
                    unblock = signal.SIGINT not in signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
                if self._closing is None:
                    self._closing = (getattr(self._executor, "_executor_manager_thread", None),
                                     list((getattr(self._executor, "_processes", None) or {}).values()))
                    self._executor.shutdown(wait=False, cancel_futures=True)
                manager, processes = self._closing
                while manager is not None and manager.is_alive():
                    # Taken by another thread of the process, Ctrl-C still
                    # comes to this one as KeyboardInterrupt.
                    pressed = pressed or signal.SIGINT in signal.sigpending()
                    if pressed and processes:
                        for process in processes:
                            process.terminate()
                        processes = []
                    manager.join(0.05)
                if unblock:
                    unblock = False
                    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
                break
            except KeyboardInterrupt:
                pressed = True
        if pressed:
            raise KeyboardInterrupt

    def shutdown(self, wait: bool) -> None:
        if wait and self.stopped() is not None:
            # Its workers may be waiting for calls that will never come, and
            # its manager for their results.
            self._stop()
            return
        if wait:
            self._wait_for_workers()
        else:
            self._executor.shutdown(wait=False, cancel_futures=True)
        self.started()
        self._ready.close()
        # The write end stays with the executor, whose manager thread may
        # still be handing it to a worker it starts (after shutdown without
        # waiting): closing it here would make that start fail half-way,
        # which ends the server with a traceback on the caller's terminal.
        # It closes when the executor lets go of it.
