"""``--scheduler ADDRESS``: the work of a command that handles many files
goes to a Dask cluster instead of local processes. Dask is imported only
when the option is given."""
from __future__ import annotations

import importlib
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from typing import TYPE_CHECKING, Any, TypeVar

import click

import borelith

from ._output import plural

if TYPE_CHECKING:
    from concurrent.futures import Executor

F = TypeVar("F", bound=Callable[..., Any])

# How long to wait for the scheduler to answer, in seconds.
CONNECT_TIMEOUT = 10


def scheduler(f: F) -> F:
    return click.option(
        "--scheduler",
        metavar="ADDRESS",
        help="Send the work to the Dask scheduler at ADDRESS (tcp://host:8786) instead of local processes; "
        "its workers need borelith and must see the files at the same paths.",
    )(f)


@contextmanager
def executor_for(address: str | None, jobs: int | None) -> Iterator[tuple[Executor | None, int | None, str]]:
    """The executor of the Dask scheduler at ``address``, the number of its
    workers' threads (what a command sizes the work in flight by) and a
    description of the cluster. Without an address: None, None and the
    local processes the work runs on (``jobs``, default the cores)."""
    if address is None:
        yield None, None, plural(jobs or borelith.default_jobs(), "process", "processes")
        return
    try:
        # Dask's functions carry no annotations: held as Any.
        distributed: Any = importlib.import_module("dask.distributed")
    except ImportError:
        raise borelith.error_for(
            "bad_args", "--scheduler needs dask.distributed, which is not installed: pip install 'dask[distributed]'"
        ) from None
    try:
        client = distributed.Client(address, timeout=CONNECT_TIMEOUT)
    except (OSError, TimeoutError) as exc:
        raise borelith.error_for("io", f"cannot reach the Dask scheduler at {address}: {exc}") from exc
    try:
        threads = client.nthreads()
        cores = max(1, sum(threads.values()))
        yield client.get_executor(), cores, f"the Dask cluster at {address} ({len(threads)} workers, {cores} threads)"
    finally:
        client.close()
