"""The local pool of worker processes behind ``check_many`` and ``export``.

Workers are forked from a server process that this package starts once per
process (never from the caller, which may run threads that a fork would copy
mid-work), and they never import the caller's main module: everything they
run lives in this package. So a script that calls ``check_many`` at its top
level, a script piped to ``python -`` and ``python -c`` work as they stand,
where a pool of multiprocessing's own would run such a script again in every
worker, or look for a file named ``<stdin>``.

The pool shares nothing with its workers but two pipes each, one for its
calls and one for their results, and runs no thread of its own in the
caller: the caller writes the calls and reads the results itself while it
waits for them. So a worker that dies, at any moment, leaves no queue or
lock half-used and no thread waiting on it, and a caller short of memory
meets the shortage in its own thread as a MemoryError. A worker runs its
calls one at a time in the order they came: when it dies, the first call it
had not answered is the one it had in hand, which fails alone, and the calls
behind it go to the other workers (or one started in its place). A pool
whose last workers all died before they took any work raises one ``Error``
that says so, instead of failing every file as if each had killed its
worker.

Workers end with their caller. Each watches the pipe it was started through,
whose other end only the caller holds, and leaves at once when the caller is
gone (killed, out of memory): the server, and multiprocessing's resource
tracker, end in turn when the last process holding their pipes has.
"""
from __future__ import annotations

import errno
import io
import os
import pickle
import select
import signal
import struct
import threading
from collections import deque
from collections.abc import Iterable
from concurrent.futures import BrokenExecutor, Future
from multiprocessing import context, forkserver, popen_forkserver, reduction, resource_tracker, spawn, util
from typing import Any, Callable

from ._errors import Error
from ._extras import address_space_left, lean

# A file whose worker died with it in hand (killed, out of memory), and a
# pool that cannot run at all: not an engine failure, so the conventional
# exit status of an internal software error.
WORKER_FAILED_EXIT = 70

# What the server imports once, so that each worker forked from it starts
# with the package loaded: what checking needs, which its caller has loaded
# too, so that a caller short of memory runs out first, itself. A worker
# imports what exporting needs as it gets its first delivery (pyarrow after
# ``_serve`` set it up).
PRELOAD = ["borelith._many", "borelith._pool"]

# The address space, under a limit (RLIMIT_AS), that a worker is started
# only with to spare: the server, a process of about this one's size, and
# each worker forked from it, with the thread that watches this process.
START_ROOM = 8 << 20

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
        self.sentinel, w = _the_server().connect_to_new_process(self._fds)  # type: ignore[attr-defined]
        # The worker's view of its caller: this end stays open as long as the
        # caller lives (see _serve).
        parent_w = os.dup(w)
        self.finalizer = util.Finalize(self, util.close_fds, (parent_w, self.sentinel))  # type: ignore[attr-defined]
        with open(w, "wb", closefd=True) as f:
            f.write(buf.getbuffer())
        self.pid = forkserver.read_signed(self.sentinel)


class _Process(context.ForkServerProcess):
    @staticmethod
    def _Popen(process_obj: Any) -> _Popen:
        return _Popen(process_obj)


class _Fd:
    """A descriptor of the caller's that a worker inherits as it starts."""

    def __init__(self, fd: int) -> None:
        self.fd = fd

    def __reduce__(self) -> tuple[Any, ...]:
        return _inherited, (reduction.DupFd(self.fd),)


def _inherited(handed: Any) -> int:
    return int(handed.detach())


# Each message on a pipe: its length, then its pickle.
_LENGTH = struct.Struct("<Q")
# What a pipe holds (Linux): the most one read gives.
PIPE_BYTES = 1 << 16


def _read(fd: int, size: int) -> bytes | None:
    """``size`` bytes from ``fd``, or None at its end."""
    parts = []
    while size:
        part = os.read(fd, min(size, PIPE_BYTES))
        if not part:
            return None
        parts.append(part)
        size -= len(part)
    return b"".join(parts)


def _write(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _serve(calls: int, results: int, stop: int) -> None:
    """What a worker runs: it says that it started (an empty message), then
    answers the calls as they come, one at a time, until there are no more
    or the pool is stopping (``stop`` has reached its end).

    It leaves at once when its caller is gone: nothing else would end a
    worker in the middle of a long call whose result nobody will read.
    Short of memory for the thread that watches, it leaves when it next
    looks for a call.

    Ctrl-C, which reaches every process of the terminal, stays blocked in
    a worker (see ``LocalPool._start``): the caller's process stops the
    run, and the workers finish the call in hand.

    A worker uses pyarrow (to export) for the package's work alone, so it
    goes without numpy and with the C library's allocator (see
    ``_extras.lean``); no worker has imported pyarrow yet."""
    import multiprocessing

    caller = multiprocessing.parent_process()
    if caller is not None:

        def leave_with_caller() -> None:
            caller.join()
            os._exit(WORKER_FAILED_EXIT)

        try:
            threading.Thread(target=leave_with_caller, name="borelith-caller-watch", daemon=True).start()
        except RuntimeError:
            pass
    lean()
    try:
        _write(results, _LENGTH.pack(0))
        while True:
            length = _read(calls, _LENGTH.size)
            if length is None or select.select([stop], [], [], 0)[0]:
                return
            call = _read(calls, _LENGTH.unpack(length)[0])
            if call is None:
                return
            answer = _answer(call)
            if len(answer) < PIPE_BYTES:
                _write(results, _LENGTH.pack(len(answer)) + answer)
            else:
                _write(results, _LENGTH.pack(len(answer)))
                _write(results, answer)
    except OSError:  # the caller has gone
        return
    except MemoryError:  # not even the failure could be told: the call fails as the worker's death
        return


def _answer(call: bytes) -> bytes:
    """The pickled outcome of a pickled call: (True, its result) or (False,
    what it raised)."""
    try:
        fn, args = pickle.loads(call)
        return pickle.dumps((True, fn(*args)), pickle.HIGHEST_PROTOCOL)
    except BaseException as exc:
        try:
            return pickle.dumps((False, exc), pickle.HIGHEST_PROTOCOL)
        except BaseException:
            return pickle.dumps((False, RuntimeError(f"{type(exc).__name__}: {exc}")), pickle.HIGHEST_PROTOCOL)


class WorkerDied(BrokenExecutor):
    """A call whose worker process died while it had the call in hand."""


def start_failure(cause: str) -> Error:
    return Error(
        f"no worker process of the local pool could start ({cause}); run with jobs=1 (bor: --jobs 1) to work in "
        "this process", error_kind="worker_failed", exit_code=WORKER_FAILED_EXIT)


class _Call:
    __slots__ = ("future", "fn", "args")

    def __init__(self, future: Future[Any], fn: Callable[..., Any], args: tuple[Any, ...]) -> None:
        self.future = future
        self.fn = fn
        self.args = args


# The calls a worker holds at most: the one in hand, and the next, which it
# finds in its pipe as it finishes that one. The rest wait in the caller,
# unpickled, where a stop cancels them without waste.
DEPTH = 2


class _Worker:
    """A worker process as its caller sees it: the writing end of its
    calls' pipe with what is still to be written there, the reading end of
    its results' pipe with what has come of the next result, the calls it
    has not answered (in the order sent), and whether it has said that it
    started."""

    __slots__ = ("process", "calls", "results", "sending", "received", "unanswered", "ready", "alive")

    def __init__(self, process: _Process, calls: int, results: int) -> None:
        self.process = process
        self.calls = calls
        self.results = results
        self.sending = bytearray()
        self.received = bytearray()
        self.unanswered: deque[_Call] = deque()
        self.ready = False
        self.alive = True

    def close_calls(self) -> None:
        """Closes the calls' pipe: a worker waiting for a call finds there
        are no more."""
        self.sending.clear()
        if self.calls >= 0:
            os.close(self.calls)
            self.calls = -1

    def close(self) -> None:
        self.close_calls()
        if self.alive:
            self.alive = False
            os.close(self.results)


class LocalPool:
    """A pool of up to ``jobs`` worker processes on the package's server,
    started as calls need them. ``submit`` gives a Future for a call, which
    ``wait`` completes: the pool's work in this process is done while the
    caller waits, never behind its back."""

    def __init__(self, jobs: int) -> None:
        self._jobs = jobs
        self._workers: list[_Worker] = []
        # The calls no worker holds yet, in the order sent.
        self._queue: deque[_Call] = deque()
        # Closed when the pool stops: a worker answers no call after that.
        self._stop, self._stopping = os.pipe()
        # Workers that died before they said they started, since the last
        # that did: a pool whose last ``jobs`` starts all failed starts no
        # more.
        self._failed_starts = 0
        self._closed = False

    def submit(self, fn: Callable[..., Any], *args: Any) -> Future[Any]:
        """Sends a call to the pool, starting a worker when every worker has
        calls in hand and fewer than ``jobs`` run."""
        future: Future[Any] = Future()
        self._queue.append(_Call(future, fn, args))
        self._dispatch()
        return future

    def wait(self, futures: Iterable[Future[Any]]) -> set[Future[Any]]:
        """The futures done, once any is; meanwhile the calls go to the
        workers and their results come back."""
        futures = list(futures)
        while True:
            done = {f for f in futures if f.done()}
            if done:
                return done
            self._exchange(None)

    def _dispatch(self) -> None:
        """Hands the calls waiting to the workers with room for them,
        starting workers as they are needed."""
        while self._queue:
            live = [w for w in self._workers if w.alive]
            worker = min(live, key=lambda w: len(w.unanswered), default=None)
            if (worker is None or worker.unanswered) and len(live) < self._jobs and self._failed_starts < self._jobs:
                try:
                    worker = self._start()
                except Exception:
                    if worker is None:
                        raise
                    # The workers there are go on alone.
                    self._failed_starts += 1
                    continue
            elif worker is None:
                raise start_failure("each stopped while starting, before it took any work; the reason, if it "
                                    "gave one, is above")
            elif len(worker.unanswered) >= DEPTH:
                return
            call = self._queue.popleft()
            if call.future.done():  # cancelled
                continue
            try:
                message = pickle.dumps((call.fn, call.args), pickle.HIGHEST_PROTOCOL)
            except MemoryError:
                self._queue.appendleft(call)
                raise
            except Exception as exc:  # a call that cannot travel fails alone
                call.future.set_exception(exc)
                continue
            worker.unanswered.append(call)
            worker.sending += _LENGTH.pack(len(message))
            worker.sending += message
            self._flush(worker)

    def _start(self) -> _Worker:
        """A new worker, started with Ctrl-C blocked: it reaches every
        process of the terminal, and only the caller is to stop the run.
        The server starts with it blocked (a process starts with the
        signals blocked that its parent had), and so does every worker
        forked from it, which would otherwise die of it with a traceback,
        the server while it loads the package, a worker before it is ready.
        The caller gets its own once the worker is one of the pool's."""
        # A server or worker that runs out of memory as it starts dies with
        # a traceback and no word to this process: short of room for one,
        # the pool says so itself.
        left = address_space_left()
        if left is not None and left < START_ROOM:
            raise MemoryError(f"out of memory: starting a worker process needs {START_ROOM >> 20} MiB of address "
                              f"space, and {max(left, 0) >> 20} MiB are left")
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        try:
            calls, calls_w = os.pipe()
            results_r, results = os.pipe()
            try:
                # multiprocessing's resource tracker, which the server needs,
                # unblocks Ctrl-C as it starts.
                resource_tracker.ensure_running()
                signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
                process = _Process(target=_serve, args=(_Fd(calls), _Fd(results), _Fd(self._stop)), daemon=True)
                process.start()
            except BaseException as exc:
                os.close(calls_w)
                os.close(results_r)
                if isinstance(exc, OSError) and exc.errno == errno.ENOMEM:
                    raise MemoryError("out of memory") from exc
                if isinstance(exc, MemoryError) or not isinstance(exc, Exception):
                    raise
                # The server could not be run or reached.
                raise start_failure(f"{type(exc).__name__}: {exc}") from exc
            finally:
                os.close(calls)
                os.close(results)
            os.set_blocking(calls_w, False)
            os.set_blocking(results_r, False)
            worker = _Worker(process, calls_w, results_r)
            self._workers.append(worker)
            return worker
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    def _flush(self, worker: _Worker) -> None:
        """Writes what the worker's pipe takes of the calls not yet
        written."""
        while worker.sending:
            try:
                written = os.write(worker.calls, worker.sending)
            except BlockingIOError:
                return
            except OSError:  # it has died; its results' pipe says so
                worker.sending.clear()
                return
            del worker.sending[:written]

    def _exchange(self, timeout: float | None) -> None:
        """Waits up to ``timeout`` seconds (None: for ever) until a worker's
        pipe can take more calls, or has results (or its end, once the
        worker has died), and deals with what came."""
        poller = select.poll()
        for worker in self._workers:
            if worker.alive:
                poller.register(worker.results, select.POLLIN)
                if worker.sending:
                    poller.register(worker.calls, select.POLLOUT)
        by_fd = {fd: w for w in self._workers if w.alive for fd in (w.calls, w.results) if fd >= 0}
        for fd, _ in poller.poll(None if timeout is None else int(timeout * 1000)):
            worker = by_fd[fd]
            if not worker.alive:
                continue
            if fd == worker.calls:
                self._flush(worker)
            else:
                self._receive(worker)
        if not self._closed:
            self._dispatch()

    def _receive(self, worker: _Worker) -> None:
        try:
            data = os.read(worker.results, PIPE_BYTES)
        except BlockingIOError:
            return
        if not data:
            self._lost(worker)
            return
        received = worker.received
        received += data
        while len(received) >= _LENGTH.size:
            size = _LENGTH.unpack_from(received)[0]
            end = _LENGTH.size + size
            if len(received) < end:
                break
            message = received[_LENGTH.size:end]
            del received[:end]
            if not worker.ready:
                worker.ready = True
                self._failed_starts = 0
                continue
            if not worker.unanswered:  # the pool is stopping
                continue
            future = worker.unanswered.popleft().future
            try:
                ok, value = pickle.loads(message)
            except MemoryError:
                raise
            except Exception as exc:
                ok, value = False, exc
            del message
            if not future.done():  # else cancelled
                if ok:
                    future.set_result(value)
                else:
                    future.set_exception(value)

    def _lost(self, worker: _Worker) -> None:
        """A worker has died: the call it had in hand, if it had started,
        fails, and the others it held go back to the front of the queue."""
        worker.close()
        left = list(worker.unanswered)
        worker.unanswered.clear()
        if not worker.ready:
            self._failed_starts += 1
        elif left:
            in_hand = left.pop(0).future
            if not in_hand.done():
                in_hand.set_exception(WorkerDied("a worker process stopped abruptly (killed, or out of memory) with "
                                                 "this call in hand"))
        self._queue.extendleft(reversed(left))

    def shutdown(self) -> None:
        """Stops the pool: the calls not yet answered are cancelled, each
        worker finishes the call in hand, and this returns once all of them
        have gone.

        A Ctrl-C must not cut this wait short: removed while a worker still
        writes, an export's staging folder would come back. So Ctrl-C stays
        blocked meanwhile; one pressed during the wait, or caught on its way
        in, stops the workers at once instead of after the calls in hand,
        and is raised once they are gone."""
        if self._closed:
            return
        self._closed = True
        unblock = signal.SIGINT not in signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        pressed = False
        try:
            os.close(self._stopping)
            for call in self._queue:
                call.future.cancel()
            self._queue.clear()
            for worker in self._workers:
                for call in worker.unanswered:
                    call.future.cancel()
                worker.unanswered.clear()
                worker.close_calls()
            while any(w.alive for w in self._workers):
                if not pressed and signal.SIGINT in signal.sigpending():
                    pressed = True
                    for worker in self._workers:
                        if worker.alive:
                            worker.process.terminate()
                self._exchange(0.05)
        finally:
            for worker in self._workers:
                worker.close()
            os.close(self._stop)
            if unblock:
                try:
                    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
                except KeyboardInterrupt:
                    pressed = True
        if pressed:
            raise KeyboardInterrupt
