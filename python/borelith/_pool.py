"""The local pool of worker processes behind ``check_many`` and ``export``.

Each worker is a fresh interpreter, this one's program started anew, that
finds its modules where this process finds them and runs ``_serve``: it
never imports the caller's main module, and everything it runs lives in
this package. So a script that calls ``check_many`` at its top level, a
script piped to ``python -`` and ``python -c`` work as they stand, where a
pool of multiprocessing's own would run such a script again in every
worker, or look for a file named ``<stdin>``.

A worker shares nothing with its caller but two pipes, its standard input
for its calls and its standard output for their results, and the pool runs
no thread of its own in the caller: the caller writes the calls and reads
the results itself while it waits for them. So a worker that dies, at any
moment, leaves no queue or lock half-used and no thread waiting on it, and
a caller short of memory meets the shortage in its own thread as a
MemoryError. A worker holds one call at a time (small files travel several
to a call): when it dies, that call fails alone, and the others go to the
rest of the pool, or to a worker started in its place. A pool whose last
workers all ended before they said they started raises one ``Error`` that
says why (MemoryError when they ran out of memory), instead of failing
every file as if each had killed its worker.

Workers end with their caller: a worker leaves once its calls' pipe is
closed and the call in hand answered, and at once, even in the middle of a
call, when nothing reads its results any more (its caller has ended, killed
or not).
"""
from __future__ import annotations

import contextlib
import os
import pickle
import select
import signal
import struct
import sys
import threading
from collections import deque
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, Callable

from ._errors import OUT_OF_MEMORY, OUT_OF_MEMORY_EXIT, Error
from ._extras import lean, unmappable

# A worker imports this module as it starts, and needs neither of these.
if TYPE_CHECKING:
    import subprocess
    from concurrent.futures import Future

# A file whose worker died with it in hand (killed, out of memory), and a
# pool that cannot run at all: not an engine failure, so the conventional
# exit status of an internal software error.
WORKER_FAILED_EXIT = 70

# Each message on a pipe: its length, then its pickle. A worker's first
# message, empty, says that it started; what it wrote before (its standard
# error goes into the same pipe until then) says why it could not, should
# it end first.
_LENGTH = struct.Struct("<Q")
STARTED = _LENGTH.pack(0)
# What a pipe holds (Linux): the most one read gives.
PIPE_BYTES = 1 << 16
# The stack of a worker's thread that watches its caller, which needs next
# to none: under an address-space limit the room goes to the work.
WATCH_STACK = 256 << 10

# What a worker runs, given the caller's module path.
_PROGRAM = ("import os, sys; stderr = os.dup(2); os.dup2(1, 2); sys.path[:] = sys.argv[1:]; "
            "from borelith._pool import _serve; _serve(stderr)")


def _write(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _serve(stderr: int) -> None:
    """What a worker runs once it has loaded the package: it says that it
    started, then answers the calls on its standard input one at a time,
    until there are no more. From here on its standard output carries
    results alone: what the worker prints, and the interpreter's own
    messages, go to its caller's standard error.

    Ctrl-C, which reaches every process of the terminal, stays blocked in
    a worker from its start (see ``LocalPool._start``): the caller's process
    stops the run, and the workers finish the call in hand.

    A worker uses pyarrow (to export) for the package's work alone, so it
    goes without numpy and with the C library's allocator (see
    ``_extras.lean``)."""
    results = os.dup(1)
    os.dup2(stderr, 1)
    os.dup2(stderr, 2)
    os.close(stderr)
    threading.stack_size(WATCH_STACK)
    with contextlib.suppress(RuntimeError):  # short of memory: it leaves when it next looks for a call
        threading.Thread(target=_leave_with_caller, args=(results,), daemon=True).start()
    threading.stack_size(0)
    lean()
    calls = sys.stdin.buffer
    try:
        # An OSError: the caller has gone.
        with contextlib.suppress(OSError):
            _write(results, STARTED)
            while len(length := calls.read(_LENGTH.size)) == _LENGTH.size:
                answer = _answer(calls.read(_LENGTH.unpack(length)[0]))
                _write(results, _LENGTH.pack(len(answer)) + answer)
    except MemoryError:
        # Not even the failure could be told: the exit status tells it, and
        # the call fails as out of memory, not as a worker killed.
        os._exit(OUT_OF_MEMORY_EXIT)
    os._exit(0)


def _leave_with_caller(results: int) -> None:
    """Ends the worker once nothing reads its results: nothing else would
    end it in the middle of a long call whose result nobody will read."""
    watch = select.poll()
    watch.register(results, 0)  # the reading end's closing alone
    watch.poll()
    os._exit(0)


def _inheritable(fd: int) -> bool:
    try:
        return os.get_inheritable(fd)
    except OSError:  # closed
        return False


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


class _Worker:
    """A worker process as its caller sees it: the writing end of its
    calls, the reading end of its results with what has come of the next,
    whether it has said that it started, and the future of the call it has
    in hand (None when it has none)."""

    __slots__ = ("process", "calls", "results", "received", "ready", "call")

    def __init__(self, process: subprocess.Popen[bytes]) -> None:
        assert process.stdin is not None and process.stdout is not None
        self.process = process
        self.calls, self.results = process.stdin, process.stdout
        self.received = bytearray()
        self.ready = False
        self.call: Future[Any] | None = None


class LocalPool:
    """A pool of up to ``jobs`` worker processes, started as calls need
    them. ``submit`` gives a Future for a call, which ``wait`` completes:
    the pool's work in this process is done while the caller waits, never
    behind its back."""

    def __init__(self, jobs: int) -> None:
        self._jobs = jobs
        self._workers: list[_Worker] = []  # alive, as far as is known
        # The calls no worker holds yet, in the order sent, pickled.
        self._queue: deque[tuple[Future[Any], bytes]] = deque()
        # Workers that ended, or could not be run, before they said they
        # started, since the last that did, and what the last of them said:
        # a pool whose last ``jobs`` starts all failed starts no more.
        self._failed_starts = 0
        self._why = ""

    def submit(self, fn: Callable[..., Any], *args: Any) -> Future[Any]:
        """Sends a call to the pool, starting a worker when none is free and
        fewer than ``jobs`` run."""
        from concurrent.futures import Future

        future: Future[Any] = Future()
        try:
            message = pickle.dumps((fn, args), pickle.HIGHEST_PROTOCOL)
            self._queue.append((future, _LENGTH.pack(len(message)) + message))
        except MemoryError:
            raise
        except Exception as exc:  # a call that cannot travel fails alone
            future.set_exception(exc)
        self._dispatch()
        return future

    def wait(self, futures: Iterable[Future[Any]]) -> set[Future[Any]]:
        """The futures done, once any is; meanwhile the calls go to the
        workers and their results come back."""
        futures = list(futures)
        while not (done := {f for f in futures if f.done()}):
            self._exchange(None)
        return done

    def _dispatch(self) -> None:
        """Hands the calls waiting to the workers that are free, starting
        workers while calls wait for them (beside those starting) and fewer
        than ``jobs`` run."""
        while self._queue:
            worker = next((w for w in self._workers if w.ready and w.call is None), None)
            if worker is None:
                starting = sum(not w.ready for w in self._workers)
                if starting < len(self._queue) and len(self._workers) < self._jobs \
                        and self._failed_starts < self._jobs:
                    self._start()
                    continue
                if not self._workers:
                    raise self._start_failed()
                return
            future, message = self._queue.popleft()
            if future.done():  # cancelled
                continue
            try:
                _write(worker.calls.fileno(), message)
            except OSError:  # it has died, which its results' pipe will say: the call waits for another
                self._queue.appendleft((future, message))
                return
            worker.call = future

    def _start(self) -> None:
        """Starts a worker, with Ctrl-C blocked: it reaches every process of
        the terminal, and only the caller is to stop the run. A process
        starts with the signals blocked that its parent had, and a worker
        keeps Ctrl-C blocked for good, where it would die of it with a
        traceback. The caller gets its own once the worker is one of the
        pool's."""
        import subprocess

        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        try:
            # What the worker says goes to this process's standard error,
            # or nowhere when it has none to pass on (a daemon's, a
            # service's): closed, or its number taken by a file of this
            # process's own, which a child does not inherit.
            stderr = None if _inheritable(2) else subprocess.DEVNULL
            process = subprocess.Popen([sys.executable, "-c", _PROGRAM, *sys.path], bufsize=0,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
            self._workers.append(_Worker(process))
        except Exception as exc:  # one that could not start, which leaves the work to the others
            self._failed_starts += 1
            self._why = f"{type(exc).__name__}: {exc}"
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    def _start_failed(self) -> BaseException:
        """What stops a run none of whose workers could start: out of
        memory, if that was why the last of them could not."""
        why = self._why.strip().splitlines()[-1] if self._why.strip() else ""
        if why.startswith("MemoryError") or unmappable(ImportError(why)):
            return MemoryError("out of memory")
        why = why or "each stopped while starting, before it took any work"
        return Error(f"no worker process of the local pool could start ({why}); run with jobs=1 (bor: --jobs 1) to "
                     "work in this process", error_kind="worker_failed", exit_code=WORKER_FAILED_EXIT)

    def _exchange(self, timeout: float | None) -> None:
        """Waits up to ``timeout`` seconds (None: for ever) until a worker
        has sent something, or has ended, and deals with what came."""
        poller = select.poll()
        for worker in self._workers:
            poller.register(worker.results, select.POLLIN)
        by_fd = {w.results.fileno(): w for w in self._workers}
        for fd, _ in poller.poll(None if timeout is None else int(timeout * 1000)):
            self._receive(by_fd[fd])
        self._dispatch()

    def _receive(self, worker: _Worker) -> None:
        data = os.read(worker.results.fileno(), PIPE_BYTES)
        if not data:
            self._lost(worker)
            return
        received = worker.received
        received += data
        if not worker.ready:
            at = received.find(STARTED)
            if at < 0:
                return
            del received[:at + len(STARTED)]
            worker.ready, self._failed_starts = True, 0
        if len(received) < _LENGTH.size or len(received) < _LENGTH.size + _LENGTH.unpack_from(received)[0]:
            return
        future, worker.call, worker.received = worker.call, None, bytearray()
        if future is None or future.done():  # cancelled: nobody waits for what came
            return
        try:
            ok, value = pickle.loads(memoryview(received)[_LENGTH.size:])
        except MemoryError:
            raise
        except Exception as exc:
            ok, value = False, exc
        (future.set_result if ok else future.set_exception)(value)

    def _lost(self, worker: _Worker) -> None:
        """A worker has ended: the call it had in hand fails; one that had
        not started has said why, if it could."""
        self._workers.remove(worker)
        worker.calls.close()
        worker.results.close()
        worker.process.wait()
        if not worker.ready:
            self._failed_starts += 1
            self._why = worker.received.decode(errors="replace")
        elif worker.call is not None and not worker.call.done():
            from concurrent.futures import BrokenExecutor

            if worker.process.returncode == OUT_OF_MEMORY_EXIT:  # as it said, leaving (see _serve)
                worker.call.set_exception(MemoryError(OUT_OF_MEMORY))
                return
            worker.call.set_exception(BrokenExecutor("a worker process stopped abruptly (killed, or out of memory) "
                                                     "with this call in hand"))

    def shutdown(self) -> None:
        """Stops the pool: the calls not yet sent are cancelled, each worker
        finishes the call in hand, and this returns once all of them have
        gone.

        A Ctrl-C must not cut this wait short: removed while a worker still
        writes, an export's staging folder would come back. So Ctrl-C stays
        blocked meanwhile; one pressed during the wait, or caught on its way
        in, stops the workers at once instead of after the calls in hand,
        and is raised once they are gone."""
        unblock = signal.SIGINT not in signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        pressed = False
        try:
            for future, _ in self._queue:
                future.cancel()
            self._queue.clear()
            for worker in self._workers:
                worker.calls.close()
            while self._workers:
                try:
                    if not pressed and signal.SIGINT in signal.sigpending():
                        raise KeyboardInterrupt
                    self._exchange(0.05)
                except KeyboardInterrupt:  # pressed, or taken by another thread of this process
                    pressed = True
                    for worker in self._workers:
                        worker.process.terminate()
        finally:
            if unblock:  # a Ctrl-C pressed meanwhile is raised here
                signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
        if pressed:
            raise KeyboardInterrupt
