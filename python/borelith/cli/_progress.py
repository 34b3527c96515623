"""The progress bar of long runs: on stderr, only when stderr is a terminal,
and only once the work has taken more than a moment (BOR_PROGRESS_AFTER
seconds, 0.5 by default), so that quick runs print nothing extra."""
from __future__ import annotations

import os
import sys
import threading
from types import TracebackType
from collections.abc import Sequence
from typing import Any

import borelith

from . import _output


def shown() -> bool:
    """Whether a progress bar may be shown at all."""
    return sys.stderr.isatty() and os.environ.get("TERM") != "dumb"


def file_count(paths: Sequence[str]) -> int | None:
    """What a bar over the files of ``paths`` counts to; None, without
    walking the folders, when no bar is shown."""
    return sum(1 for _ in borelith.ags_files(paths)) if shown() else None


class Progress:
    """A bar counting ``total`` items (None: unknown), labelled ``what``; a
    no-op when stderr is not a terminal. Use as a context manager."""

    def __init__(self, total: int | None, what: str) -> None:
        self._bar: Any = None
        if not shown():
            return
        from rich.console import Console
        from rich.progress import BarColumn, MofNCompleteColumn, TextColumn, TimeElapsedColumn, TimeRemainingColumn
        from rich.progress import Progress as Bar

        console = Console(stderr=True, no_color=not _output.colour(sys.stderr))
        # The report's lines reach the terminal through this console while
        # the bar is drawn (_output.live), so they print above it.
        self._bar = Bar(
            TextColumn("{task.description}"),
            BarColumn(),
            MofNCompleteColumn(),
            TimeElapsedColumn(),
            TimeRemainingColumn(),
            console=console,
            redirect_stdout=False,
            redirect_stderr=False,
        )
        self._task = self._bar.add_task(what, total=total)
        self._lock = threading.Lock()
        self._live = self._closed = False
        delay = float(os.environ.get("BOR_PROGRESS_AFTER", "0.5"))
        self._timer = threading.Timer(delay, self._show)
        self._timer.daemon = True
        try:
            self._timer.start()
        except RuntimeError:  # no thread can start (short of memory): the work goes on without a bar
            self._bar = None

    def _show(self) -> None:
        with self._lock:
            if not self._closed:
                try:
                    self._bar.start()
                except (RuntimeError, MemoryError):
                    pass  # its thread cannot start (short of memory): the bar is drawn now and at the end
                self._live = True
                _output.live = self._bar.console

    def advance(self) -> None:
        if self._bar is not None:
            self._bar.advance(self._task)

    def close(self) -> None:
        if self._bar is None:
            return
        self._timer.cancel()
        with self._lock:
            self._closed = True
            if self._live:
                self._bar.stop()
                _output.live = None

    def __enter__(self) -> Progress:
        return self

    def __exit__(
        self, kind: type[BaseException] | None, value: BaseException | None, tb: TracebackType | None
    ) -> None:
        self.close()
