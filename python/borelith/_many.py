"""Checking many files: ``check_many`` runs ``check`` over an iterable of
paths on any ``concurrent.futures.Executor`` and yields one ``FileCheck`` per
file as it completes, keeping a running ``CheckSummary``.

The work travels as one picklable call per file (``_check_file``, found by
its module path), so any executor runs it unchanged: the local process pool
used by default, a thread pool, or ``dask.distributed.Client(...).get_executor()``
for a cluster (the workers need borelith installed and the paths readable).
At most ``window`` files are in flight at once, so an archive of any size is
checked in memory bounded by the window, never by the number of files.
"""
from __future__ import annotations

import itertools
import math
import os
import time
from collections.abc import Callable, Iterable, Iterator
from typing import TYPE_CHECKING, Any

from ._check import CheckResult, check
from ._errors import ArgumentError, Error, out_of_memory
from ._extras import require
from ._source import Bytes, PathLike, path_text, write_file

if TYPE_CHECKING:
    from concurrent.futures import Executor, Future

    from ._certificate import Certificate
    from ._pool import LocalPool

__all__ = ["FileCheck", "CheckSummary", "CheckRun", "check_many", "ags_files", "default_jobs"]

# The suffix of the certificate kept beside a checked file: site.ags.idx.
CERTIFICATE_SUFFIX = ".idx"

def default_jobs() -> int:
    """The number of processes a local run uses by default: the cores this
    process may run on.

    Example::

        >>> borelith.default_jobs()
        8
    """
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not offered on every platform
        return os.cpu_count() or 1


def ags_files(paths: PathLike | Iterable[PathLike]) -> Iterator[str]:
    """The files a check of ``paths`` covers, produced lazily: a file is
    given as it is named; a folder gives the files below it whose names end
    in ``.ags`` (any letter case), in name order, a folder's own files before
    its subfolders. Symbolic links to folders are not followed; a link to a
    file is read as the file it names, wherever that is. A folder that
    cannot be listed, a path that does not exist, and a name that is not a
    regular file (a FIFO, a device, or a link to one) are given as they are,
    so that checking them reports why: only regular files are read, and
    nothing else is opened in a way that could wait or never end.

    Example::

        >>> list(borelith.ags_files(["archive", "extra/site.ags"]))
        ['archive/a.ags', 'archive/2024/b.ags', 'extra/site.ags']
    """
    for path in [paths] if isinstance(paths, (str, os.PathLike)) else paths:
        text = path_text(path)
        if os.path.isdir(text):
            yield from _walk(text)
        else:
            yield text


def _walk(top: str) -> Iterator[str]:
    # An explicit stack: folder depth is whatever the disk holds.
    stack = [top]
    while stack:
        folder = stack.pop()
        try:
            with os.scandir(folder) as found:
                entries = sorted(found, key=lambda e: e.name)
        except OSError:
            yield folder
            continue
        subfolders = []
        for entry in entries:
            try:
                is_folder = entry.is_dir(follow_symlinks=False)
            except OSError:
                is_folder = False
            if is_folder:
                subfolders.append(entry.path)
            elif entry.name.lower().endswith(".ags"):
                yield entry.path
        stack.extend(reversed(subfolders))


class FileCheck:
    """The outcome of one file of ``check_many``: the ``result`` of its
    check, or the ``error`` that kept it from being checked (never both).
    ``size`` is the file's length in bytes (None when it could not be read).
    With certificates, ``certificate`` says what the certificate beside the
    file did: ``"answered"`` (it answered the check), ``"written"`` (a new
    one was written after a check without errors) or None;
    ``certificate_error`` is why a new one could not be written.

    Example::

        >>> item = next(iter(borelith.check_many(["site.ags"])))
        >>> item.path, item.valid, item.exit_code
        ('site.ags', True, 0)
    """

    # A plain slotted class, not a dataclass: a single ``bor check`` should
    # not pay for building one at import.
    __slots__ = ("path", "result", "error", "size", "certificate", "certificate_error")

    def __init__(
        self,
        path: str,
        result: CheckResult | None = None,
        error: Error | None = None,
        size: int | None = None,
        certificate: str | None = None,
        certificate_error: Error | None = None,
    ) -> None:
        self.path = path
        self.result = result
        self.error = error
        self.size = size
        self.certificate = certificate
        self.certificate_error = certificate_error

    @property
    def exit_code(self) -> int:
        """The check's exit code (0 valid, 1 invalid), or the error's."""
        if self.result is not None:
            return self.result.exit_code
        assert self.error is not None
        return self.error.exit_code

    @property
    def valid(self) -> bool:
        """Whether the file was checked and found valid."""
        return self.result is not None and self.result.valid

    def __repr__(self) -> str:
        if self.error is not None:
            return f"<FileCheck {self.path} failed: {self.error.error_kind}: {self.error}>"
        assert self.result is not None
        r = self.result
        verdict = "valid" if r.valid else "invalid"
        cert = f", certificate {self.certificate}" if self.certificate else ""
        return f"<FileCheck {self.path} {verdict}: {r.errors} errors, {r.warnings} warnings, {r.fyi} fyi{cert}>"


class CheckSummary:
    """The totals of a ``check_many`` run so far: ``files`` met, ``valid``,
    ``invalid`` and ``failed`` (not checked), findings per tier (``errors``,
    ``warnings``, ``fyi``), how many checks certificates ``answered`` and how
    many certificates were ``written``, the ``bytes`` checked, the wall-clock
    ``seconds`` since the run began, and the run's ``exit_code``: the worst
    of the files' (0 when every file is valid).

    Example::

        >>> run = borelith.check_many(["archive"])
        >>> for item in run: ...
        >>> run.summary.files, run.summary.invalid, run.summary.exit_code
        (200, 1, 1)
    """

    __slots__ = ("files", "valid", "invalid", "failed", "errors", "warnings", "fyi", "answered", "written",
                 "bytes", "seconds", "exit_code")

    def __init__(self) -> None:
        self.files = self.valid = self.invalid = self.failed = 0
        self.errors = self.warnings = self.fyi = self.answered = self.written = self.bytes = 0
        self.seconds = 0.0
        self.exit_code = 0

    def _add(self, item: FileCheck, seconds: float) -> None:
        """Counts one more file."""
        self.files += 1
        self.seconds = seconds
        self.exit_code = max(self.exit_code, item.exit_code)
        r = item.result
        if r is None:
            self.failed += 1
            return
        self.valid += r.valid
        self.invalid += not r.valid
        self.errors += r.errors
        self.warnings += r.warnings
        self.fyi += r.fyi
        self.answered += item.certificate == "answered"
        self.written += item.certificate == "written"
        self.bytes += item.size or 0

    def __repr__(self) -> str:
        return f"<CheckSummary {self}>"

    def __str__(self) -> str:
        return (
            f"{self.files} files: {self.valid} valid, {self.invalid} invalid, {self.failed} not checked; "
            f"{self.errors} errors, {self.warnings} warnings, {self.fyi} fyi; {throughput(self.bytes, self.seconds)}"
        )


def throughput(size: int, seconds: float) -> str:
    """The bytes a run took in and its time, with the rate once time was
    measured: "12.3 MB in 0.45 s (27.3 MB/s)"."""
    rate = f" ({size / 1e6 / seconds:.1f} MB/s)" if seconds > 0 else ""
    return f"{size / 1e6:.1f} MB in {seconds:.2f} s{rate}"


def _check_file(path: str, options: dict[str, Any], certificates: bool) -> FileCheck:
    """Checks one file; what a worker runs. Engine failures become the
    item's ``error``; nothing a document does is raised."""
    try:
        size: int | None = os.stat(path).st_size
    except (OSError, ValueError):  # the check says why
        size = None
    cert = certificate_beside(path) if certificates else None
    try:
        result = check(path, certificate=cert, **options)
    except Error as exc:
        return FileCheck(path, error=exc, size=size)
    if result.certified:
        return FileCheck(path, result, size=size, certificate="answered")
    # A certificate that is fresh for these bytes but did not answer (a tier
    # it measured has findings) would be minted again unchanged: keep it.
    reason = result.revalidate_reason
    if not certificates or result.errors or (cert is not None and reason is not None and reason.startswith("tier_")):
        return FileCheck(path, result, size=size)
    try:
        write_certificate_beside(path, result.certify())
    except Error as exc:
        return FileCheck(path, result, size=size, certificate_error=exc)
    return FileCheck(path, result, size=size, certificate="written")


def certificate_beside(path: str) -> Certificate | None:
    """The certificate kept beside a file, or None when there is none yet or
    it cannot be read: the file is then checked in full."""
    from ._certificate import Certificate

    try:
        return Certificate.read(path + CERTIFICATE_SUFFIX)
    except Error:
        return None


def write_certificate_beside(path: str, certificate: Certificate) -> None:
    """Keeps ``certificate`` beside the file at ``path``. The name comes from
    the archive, not the user: a link found there, which whoever packed the
    archive may have pointed at any file of the user's, is replaced by the
    certificate, never followed, and nothing is written outside the file's
    folder. A FIFO, a device or a folder there is refused."""
    write_file(path + CERTIFICATE_SUFFIX, certificate.to_json(), follow_links=False)


def worker_failure(exc: BaseException) -> Error:
    """The failure of a file whose worker raised ``exc``."""
    from concurrent.futures import BrokenExecutor

    from ._pool import WORKER_FAILED_EXIT

    if isinstance(exc, MemoryError):
        return out_of_memory()
    if isinstance(exc, BrokenExecutor):
        message = "the worker process stopped abruptly (killed, or out of memory) while this file was in flight"
    else:
        message = f"the worker failed: {type(exc).__name__}: {exc}"
    return Error(message, error_kind="worker_failed", exit_code=WORKER_FAILED_EXIT)


# Calls sent together to another executor than the local pool: a cluster
# spends a few milliseconds on each task it schedules, as long as checking a
# file of a megabyte takes; eight files to a task make that small.
CLUSTER_BATCH = 8
# Files sent together to a local process: a task costs the caller and the
# worker some tens of microseconds, as long as checking 10 KB takes, so a
# task takes files until they hold 512 KB, and at most 32 of them. Larger
# files travel one to a task, so that the last tasks of a run, which decide
# when it ends, are short.
LOCAL_BATCH, LOCAL_BATCH_BYTES = 32, 512 << 10
# Checks that one process finishes before a local pool could start are done
# in the calling process: each of the pool's processes is a fresh
# interpreter that takes 40 ms or more to load borelith (much more where
# they outnumber the cores), while this process checks 4 MB, or a hundred
# files of a few KB, in 10 to 40 ms. A script that checks a few files again
# and again then never pays for a pool, and a larger run still gains from
# one. Which a run is shows in the first tasks it would send the pool. (Of
# a pool on a few cores, or of more processes than cores, the start weighs
# more: see Workers.)
SMALL_WORK_CALLS, SMALL_WORK_BYTES = 128, 4 << 20


def _fresh_calls(serial: str, calls: list[tuple[Callable[..., Any], tuple[Any, ...]]]) -> list[Any]:
    """Runs a batch of calls on a worker, giving their results in order.
    ``serial`` is unique to the batch: executors that take calls with equal
    arguments for the same call and hand back a result they still hold
    (Dask's, whose ``get_executor()`` treats every call as pure by default)
    would otherwise answer a file checked again after a change with its old
    verdict."""
    return [fn(*args) for fn, args in calls]


class Workers:
    """Runs calls, each a function and its arguments, on an executor with at
    most ``window`` in flight, yielding each call's key, result and failure
    as it completes (in submission order with ``ordered``). The calls travel
    up to ``batch`` to a task; given ``sized`` (the bytes of a call, from
    its key), a task is full once its calls hold ``batch_bytes``, and the
    tasks in flight are no more than ``window`` makes full ones. Without
    an executor they run on a pool of ``jobs`` local processes, started on
    first use and stopped by ``close``; or in this process when ``jobs`` is
    1, where an exception passes to the caller; and with ``small_here``,
    when the calls of a run before the pool has started are few and small
    (``sized`` tells), in this process too, but with a call's exception as
    its failure, as on the pool. A call whose worker failed
    (its task raised, and raised again for the call alone) comes with that
    exception as its failure and None as its result; the function's own
    failures are for it to return as values. What stops the local pool as a
    whole (no worker could start, memory ran out in this process) is
    raised. Leaving ``run`` early cancels the calls not yet started."""

    def __init__(self, executor: Executor | None, jobs: int, window: int, batch: int = 1,
                 sized: Callable[[Any], int] = lambda key: 0, batch_bytes: float = math.inf,
                 small_here: bool = False) -> None:
        self._executor = executor
        self._small_here = small_here
        self._own: LocalPool | None = None
        self.pooled = False  # whether a local pool was started
        self._jobs = jobs
        self._window = window
        self._batch = batch
        self._sized = sized
        self._batch_bytes = batch_bytes
        # The window is sized for full tasks: where large calls travel
        # alone, as many tasks of them would put ``batch`` times the calls
        # in flight that were meant, and an ordered run behind a slow call
        # would keep all their results. So the tasks in flight are also
        # kept to those the window holds full, and no fewer than ``jobs``.
        self._tasks = max(jobs, -(-window // batch))
        # How many times SMALL_WORK a run may be and still be done here
        # sooner: a pool starts its processes a few to a core, one after
        # another, then shares the work among as many cores as it has
        # processes, at most all of them.
        cores = min(jobs, default_jobs())
        self._small_scale = -(-jobs // cores) * cores / (cores - 1) if cores > 1 else math.inf
        self._serials = (f"{os.urandom(8).hex()}-{n}" for n in itertools.count())

    def run(
        self, calls: Iterable[tuple[Any, Callable[..., Any], tuple[Any, ...]]], ordered: bool = False
    ) -> Iterator[tuple[Any, Any, BaseException | None]]:
        if self._executor is None and self._jobs == 1:
            for key, fn, args in calls:
                yield key, fn(*args), None
            return
        pending = iter(calls)
        # Until the local pool has started, the first tasks wait here: when
        # they turn out to be all the calls, and small work, they are done
        # in this process instead.
        waiting: list[list[tuple[Any, Callable[..., Any], tuple[Any, ...]]]] | None = None
        if self._executor is None and self._own is None and self._small_here:
            waiting = []
        waiting_bytes = 0
        # In flight, in submission order: future -> its calls.
        in_flight: dict[Future[list[Any]], list[tuple[Any, Callable[..., Any], tuple[Any, ...]]]] = {}
        count = 0  # calls in flight

        def submit(batch: list[tuple[Any, Callable[..., Any], tuple[Any, ...]]]) -> Future[list[Any]]:
            if self._executor is None and self._own is None:
                # Loading the pool, short of memory, is out of memory.
                self._own = require("borelith._pool", "a pool of local processes").LocalPool(self._jobs)
                self.pooled = True
            executor = self._own or self._executor
            assert executor is not None
            return executor.submit(_fresh_calls, next(self._serials), [(fn, args) for _, fn, args in batch])

        def settle(futures: list[Future[list[Any]]]) -> set[Future[list[Any]]]:
            """The futures done, once any is."""
            if self._own is not None:
                return self._own.wait(futures)
            from concurrent.futures import FIRST_COMPLETED, wait

            return wait(futures, return_when=FIRST_COMPLETED).done

        def outcomes(future: Future[list[Any]]) -> Iterator[tuple[Any, Any, BaseException | None]]:
            nonlocal count
            batch = in_flight.pop(future)
            count -= len(batch)
            tasks = [(batch, future)]
            for calls, task in tasks:
                settle([task])
                try:
                    results, failure = task.result(), None
                except Exception as exc:
                    if len(calls) > 1:
                        # The task of a batch failed (its worker died): each
                        # of its calls is tried alone, in tasks of its own
                        # that this loop comes to, so that only the one at
                        # fault fails.
                        tasks += [([call], submit([call])) for call in calls]
                        continue
                    results, failure = [None], exc
                yield from zip([key for key, _, _ in calls], results, [failure] * len(calls))

        # What the calls raised: given only once the calls already sent have
        # been yielded, as a loop over them one by one would have.
        broken: Exception | None = None
        try:
            while True:
                ended = False
                out = len(in_flight) + len(waiting or ())  # tasks
                while broken is None and count < self._window and out < self._tasks:
                    batch, size = [], 0
                    try:
                        for call in itertools.islice(pending, min(self._batch, self._window - count)):
                            batch.append(call)
                            size += self._sized(call[0])
                            if size >= self._batch_bytes:
                                break
                    except Exception as exc:
                        broken = exc
                    if not batch:
                        ended = True
                        break
                    if waiting is not None:
                        waiting.append(batch)
                        waiting_bytes += size
                    else:
                        in_flight[submit(batch)] = batch
                    count += len(batch)
                    out += 1
                if waiting is not None:
                    scale = self._small_scale
                    small = count <= scale * SMALL_WORK_CALLS and waiting_bytes <= scale * SMALL_WORK_BYTES
                    if small and (ended or broken is not None):
                        # As the pool gives them: a call's failure is its outcome.
                        for key, fn, args in itertools.chain.from_iterable(waiting):
                            outcome: tuple[Any, Any, BaseException | None]
                            try:
                                outcome = key, fn(*args), None
                            except Exception as exc:
                                outcome = key, None, exc
                            yield outcome
                        if broken is not None:
                            raise broken
                        return
                    for batch in waiting:
                        in_flight[submit(batch)] = batch
                    waiting = None
                if not in_flight:
                    if broken is not None:
                        raise broken
                    break
                first = next(iter(in_flight))
                done = {first} if ordered else settle(list(in_flight))
                for future in [f for f in in_flight if f in done]:
                    yield from outcomes(future)
        finally:
            for future in in_flight:
                future.cancel()

    def close(self) -> None:
        """Stops the local pool, if one was started."""
        if self._own is not None:
            self._own.shutdown()
            self._own = None


class CheckRun:
    """A run of ``check_many``: iterate it once to get a ``FileCheck`` per
    file; ``summary`` holds the totals so far (all of them once the
    iteration ends). Leaving the iteration early cancels the files not yet
    started and, for the default pool, stops its processes.

    Example::

        >>> run = borelith.check_many(["archive"], jobs=4)
        >>> bad = [item.path for item in run if not item.valid]
        >>> print(run.summary)
        200 files: 199 valid, 1 invalid, 0 not checked; ...
    """

    def __init__(
        self,
        paths: PathLike | Iterable[PathLike],
        options: dict[str, Any],
        *,
        executor: Executor | None,
        jobs: int,
        window: int,
        batch: int,
        ordered: bool,
        certificates: bool,
    ) -> None:
        self._paths = paths
        self._options = options
        self._executor = executor
        self._jobs = jobs
        self._window = window
        self._batch = batch
        self._ordered = ordered
        self._certificates = certificates
        self._started = False
        self._start = 0.0
        # Whether the files were checked in this process (asked to, or as
        # too little work for a pool), once the iteration has ended.
        self._here = False
        self.summary = CheckSummary()

    def _record(self, item: FileCheck) -> FileCheck:
        self.summary._add(item, time.perf_counter() - self._start)
        return item

    def __iter__(self) -> Iterator[FileCheck]:
        if self._started:
            raise RuntimeError("a CheckRun can be iterated only once; call check_many again")
        self._started = True
        self._start = time.perf_counter()
        calls = ((path, _check_file, (path, self._options, self._certificates)) for path in ags_files(self._paths))
        if self._executor is None:
            workers = Workers(None, self._jobs, self._window, self._batch, _size_of, LOCAL_BATCH_BYTES,
                              small_here=True)
        else:
            workers = Workers(self._executor, self._jobs, self._window, self._batch)
        try:
            for path, item, failure in workers.run(calls, self._ordered):
                if failure is not None:  # the worker, not the document, failed
                    item = FileCheck(path, error=worker_failure(failure))
                yield self._record(item)
        finally:
            self._here = self._executor is None and not workers.pooled
            workers.close()

    def __repr__(self) -> str:
        return f"<CheckRun {self.summary}>"


def check_many(
    paths: PathLike | Iterable[PathLike],
    *,
    executor: Executor | None = None,
    jobs: int | None = None,
    window: int | None = None,
    ordered: bool = False,
    certificates: bool = False,
    edition: str | None = None,
    encoding: str | None = None,
    warnings: bool = False,
    fyi: bool = False,
    warnings_as_errors: bool = False,
    check_files: bool = False,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
) -> CheckRun:
    """Checks many AGS4 files, in parallel, and yields one ``FileCheck`` per
    file as it completes (in the order of ``paths`` with ``ordered``).

    ``paths`` is a path or an iterable of paths, read lazily; a folder stands
    for the ``.ags`` files below it (see ``ags_files``). The checks run on
    ``executor``, any ``concurrent.futures.Executor`` (for a Dask cluster,
    ``dask.distributed.Client(address).get_executor()``); by default on a
    pool of ``jobs`` local processes (default: the cores, ``default_jobs()``),
    or in this process when ``jobs`` is 1. A run of a few small files is
    checked in this process too, with the items the pool would give, since
    a pool takes longer to start and share it than it takes here: up to 128
    files and 4 MB in all for a pool of one process to a core on many
    cores, twice that on two cores, and a few times that where ``jobs``
    outnumbers the cores. The local processes get small
    files up to 32 to a task (up to 512 KB of them), another executor gets
    the files eight to a task (a cluster spends milliseconds on each task).
    At most ``window`` files are in flight (default 4 x ``jobs`` x the files
    to a task; give a cluster at least 16 x its workers' threads), so memory
    stays bounded however many files there are.

    ``certificates`` trusts the ``.ags.idx`` certificate beside each file
    (``site.ags.idx``), so an unchanged file costs one hash, and writes a
    new one after a check without error findings. The other options are
    those of ``check``; options the engine refuses (an unknown edition or
    encoding, a custom dictionary it cannot use) raise ``ArgumentError``
    here, before any file is checked. A file that cannot be checked is an
    item with ``error`` set, never an exception; ``CheckRun.summary`` counts
    everything, and its ``exit_code`` is the worst of the files'.

    The local processes never import the calling script (a script needs no
    main guard, though one is good practice) and end when it ends. A local
    pool none of whose processes could start stops the run with an
    ``Error`` (``error_kind`` "worker_failed", exit code 70) that says why,
    or with MemoryError when they could not for want of memory; one that
    runs out of memory in this process, with MemoryError too. A file
    whose check runs out of memory in a worker is an item whose ``error`` is
    of kind "out_of_memory" (exit code 7); one whose worker is killed with
    it in hand, of kind "worker_failed" (exit code 70), and the run goes on.

    Example, in a script::

        import borelith

        if __name__ == "__main__":
            run = borelith.check_many(["archive"], warnings=True, certificates=True)
            for item in run:
                if not item.valid:
                    print(item.path, item.error or item.result.errors)
            print(run.summary.exit_code)

    On a Dask cluster::

        >>> from dask.distributed import Client
        >>> run = borelith.check_many(paths, executor=Client("tcp://scheduler:8786").get_executor(), window=512)
    """
    jobs, window, batch = pool_sizes(executor, jobs, window)
    options: dict[str, Any] = {
        "edition": edition,
        "encoding": encoding,
        "warnings": warnings,
        "fyi": fyi,
        "warnings_as_errors": warnings_as_errors,
        "check_files": check_files,
        "dictionary": dictionary,
        "replace_dictionary": replace_dictionary,
    }
    judge_options(options)
    return CheckRun(
        paths, options, executor=executor, jobs=jobs, window=window, batch=batch, ordered=ordered,
        certificates=certificates,
    )


def _size_of(path: str) -> int:
    """The bytes of the file at ``path`` (0 for what cannot be looked at:
    its check says why)."""
    try:
        return os.stat(path).st_size
    except (OSError, ValueError):
        return 0


def pool_sizes(executor: Executor | None, jobs: int | None, window: int | None) -> tuple[int, int, int]:
    """``jobs`` (default: the cores), the most calls to a task
    (``LOCAL_BATCH`` on the local pool, ``CLUSTER_BATCH`` on another
    executor) and ``window`` (default 4 x jobs x that), each at least 1."""
    if jobs is None:
        jobs = default_jobs()
    if jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    batch = LOCAL_BATCH if executor is None else CLUSTER_BATCH
    if window is None:
        window = 4 * jobs * batch
    if window < 1:
        raise ValueError(f"window must be at least 1, not {window}")
    return jobs, window, batch


def judge_options(options: dict[str, Any]) -> None:
    """The engine judges the check options once, on a document of nothing,
    so that options it refuses raise here rather than fail once per file."""
    try:
        check(b"", **{**options, "check_files": False})
    except ArgumentError:
        raise
    except Error:
        pass
