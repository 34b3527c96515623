"""What the commands print. Reports are lines of styled segments: on a
terminal they go through rich with colours, anywhere else (a pipe, a file,
NO_COLOR set, TERM=dumb) as plain text, without importing rich. Tables are
rich tables on a terminal and tab-separated lines elsewhere. The engine's
own texts (JSON, CSV) are written as UTF-8 bytes, unchanged, to a pipe or a
file; on a terminal each of their lines is shown as any other.

Every text of a line or a table may come from a delivery or a file name, so
each goes through ``shown`` on its way out: a control character there (an
escape sequence that retitles the window or clears the screen, a line feed
that forges a line of the report) is written as the findings write it,
``\\u{1b}``, never raw.

While a progress bar is drawn on the terminal, lines for that terminal go
through the bar's console, which prints them above the bar.

Files a command writes follow one rule, ``output_file``'s.
"""
from __future__ import annotations

import io
import os
import sys
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from typing import IO, Any, Union

import borelith
from borelith._source import read_failure, refuse_nul, shown_path, shown_text

# A piece of a line: plain text, or (text, rich style).
Segment = Union[str, tuple[str, str]]


# The console of the progress bar on the terminal, while it is drawn.
live: Any = None

# The characters the findings write with a letter.
_LETTERS = {"\t": "\\t", "\n": "\\n", "\r": "\\r", "\0": "\\0"}


def shown(text: str) -> str:
    r"""``text`` as a report shows it: every character that is not printable
    (controls, format characters, separators other than the space,
    unassigned code points) written as the engine's findings write it, tab,
    line feed, carriage return and NUL as ``\t`` ``\n`` ``\r`` ``\0``, the
    rest as ``\u{1b}``; the bytes of a file name that is not UTF-8 as
    ``\xNN``. Backslashes and quotes stay as they are: a line is not a quoted
    text, and a Windows path should read as one.

    Example::

        >>> shown("a\x1b[2Jb.ags")
        'a\\u{1b}[2Jb.ags'
    """
    text = shown_text(text)
    if text.isprintable():
        return text
    return "".join(c if c.isprintable() else _LETTERS.get(c) or f"\\u{{{ord(c):x}}}" for c in text)


def colour(stream: IO[str]) -> bool:
    """Whether to style output to ``stream``: a terminal, and the user has
    not asked for no colour."""
    return stream.isatty() and not os.environ.get("NO_COLOR") and os.environ.get("TERM") != "dumb"


@contextmanager
def writing(err: bool = False) -> Iterator[None]:
    """Writes to standard output (or error, ``err``) within the block: one
    that fails is a FileError naming the stream, as a full disk under ``bor
    read ... > loca.csv`` makes it; a reader that went away
    (``BrokenPipeError``) is no failure, and passes for ``bor`` to end
    quietly."""
    try:
        yield
    except (BrokenPipeError, borelith.Error):  # the latter said already, by a stream of bor's own
        raise
    except OSError as exc:
        raise read_failure("standard error" if err else "standard output", exc) from exc


class _StandardOutput(io.RawIOBase):
    """Descriptor 1 as bor's standard output writes to it, whoever writes
    (click's help and version included): a write that fails is a FileError
    naming the stream, as a full disk under ``bor read ... > loca.csv``
    makes it, raised once; what is written after that, the rest of the
    buffer among it, is dropped, so that neither bor's last flush nor the
    interpreter's at exit fails again after bor's line. A reader that went
    away (``BrokenPipeError``) passes for ``bor`` to end quietly."""

    def __init__(self) -> None:
        super().__init__()
        self._failed = False

    def writable(self) -> bool:
        return True

    def fileno(self) -> int:
        return 1

    def isatty(self) -> bool:
        return os.isatty(1)

    def write(self, data: Any) -> int:
        size = len(memoryview(data))
        if self._failed or not size:  # nothing to write cannot fail (click writes nothing to learn the kind)
            return size
        try:
            return os.write(1, data)
        except BrokenPipeError:
            raise
        except OSError as exc:
            self._failed = True
            raise read_failure("standard output", exc) from exc


def standard_streams() -> None:
    """Takes the standard descriptors that bor was started without (``bor
    check site.ags >&-``) with the null device, so that no file bor opens
    (an output, a temporary, a worker's pipe) gets one of their numbers and
    has what is meant for the stream written into it. Standard output is
    taken read-only: every write to it fails, and bor ends with one line
    naming it and exit status 3. Standard error drops what is written to
    it: whoever closed it asked for no messages, and the exit status still
    says how the run ended. Standard input is taken write-only, so that
    reading it fails; ``sys.stdin`` stays None, which the commands that read
    it refuse as not open. Standard output is then written through
    ``_StandardOutput``, buffered as before."""
    for fd, flags in ((0, os.O_WRONLY), (1, os.O_RDONLY), (2, os.O_WRONLY)):
        try:
            os.fstat(fd)
            continue
        except OSError:
            pass
        taken = os.open(os.devnull, flags)
        if taken != fd:
            os.dup2(taken, fd)  # inheritable, as a standard descriptor is
            os.close(taken)
        else:
            os.set_inheritable(fd, True)
    was = sys.stdout
    unbuffered = not isinstance(was, io.TextIOWrapper) or was.write_through  # closed, or PYTHONUNBUFFERED
    # Unbuffered, a buffer of one byte: what is written goes out at once,
    # and a write the system takes only in part is carried on.
    buffer = io.BufferedWriter(_StandardOutput(), 1 if unbuffered else io.DEFAULT_BUFFER_SIZE)
    sys.stdout = io.TextIOWrapper(buffer, encoding=getattr(was, "encoding", "utf-8"),
                                  errors=getattr(was, "errors", "strict"),
                                  line_buffering=getattr(was, "line_buffering", False), write_through=unbuffered)
    if sys.stderr is None:
        sys.stderr = io.TextIOWrapper(io.FileIO(2, "w", closefd=False), encoding="utf-8", errors="backslashreplace",
                                      write_through=True)


class Output:
    """A report to stdout, or to stderr with ``err``."""

    def __init__(self, err: bool = False) -> None:
        self.err = err
        self.styled = colour(self.stream)
        self._console: Any = None

    @property
    def stream(self) -> IO[str]:
        return sys.stderr if self.err else sys.stdout

    def _rich(self) -> Any:
        if self._console is None:
            from rich.console import Console

            self._console = Console(stderr=self.err, highlight=False, soft_wrap=True)
        return self._console

    def _console_now(self) -> Any:
        """The rich console to print with now: the progress bar's while it
        is drawn on this output's terminal, else this output's own (None
        for plain text)."""
        if live is not None and (self.err or sys.stdout.isatty()):
            return live
        return self._rich() if self.styled else None

    def line(self, *segments: Segment) -> None:
        """One line of the report."""
        console = self._console_now()
        with writing(self.err):
            if console is None:
                self.stream.write("".join(shown(s if isinstance(s, str) else s[0]) for s in segments) + "\n")
                return
            from rich.text import Text

            text = Text()
            for s in segments:
                if isinstance(s, str):
                    text.append(shown(s))
                else:
                    text.append(shown(s[0]), style=s[1])
            console.print(text)

    def table(self, columns: Sequence[str], rows: Sequence[Sequence[object]], title: str | None = None) -> None:
        """A table; columns of numbers are right-aligned."""
        console = self._console_now()
        with writing(self.err):
            if console is None:
                if title:
                    self.stream.write(shown(title) + "\n")
                for row in [columns, *rows]:
                    self.stream.write("\t".join("" if v is None else shown(str(v)) for v in row) + "\n")
                return
            from rich.table import Table
            from rich.text import Text

            # Cells as Text, which rich prints as they are: a str would be read
            # as markup, and a name holding "[/]" would stop the command.
            table = Table(title=title and Text(shown(title)), title_justify="left", title_style="bold")
            for i, name in enumerate(columns):
                numeric = all(isinstance(r[i], (int, float)) or r[i] is None for r in rows)
                table.add_column(Text(shown(name)), justify="right" if numeric else "left")
            for row in rows:
                table.add_row(*(Text("" if v is None else shown(str(v))) for v in row))
            console.print(table)

    def write_text(self, text: str) -> None:
        """An engine text (CSV, JSON), as UTF-8 bytes, exactly; on a
        terminal, line by line as every other line is shown, since its
        cells may hold a document's control characters (and above the
        progress bar while one is drawn)."""
        if self.stream.isatty():
            text = _shown_lines(text)
        if live is not None and (self.err or sys.stdout.isatty()):
            with writing(self.err):
                live.out(text, end="", highlight=False)
            return
        self._put(text.encode("utf-8"))

    def write_bytes(self, data: bytes) -> None:
        """Bytes, exactly (a document written to stdout); on a terminal, as
        text shown line by line as ``write_text`` shows it, bytes that are
        not UTF-8 as ``\\xNN``."""
        if self.stream.isatty():
            self.write_text(data.decode("utf-8", "surrogateescape"))
        else:
            self._put(data)

    def _put(self, data: bytes) -> None:
        with writing(self.err):
            self.stream.flush()
            buffer = self.stream.buffer  # type: ignore[attr-defined]
            buffer.write(data)
            buffer.flush()


def _shown_lines(text: str) -> str:
    """``text`` with each of its lines as ``shown`` shows it, the line
    breaks (LF, or CR LF) kept as they are."""
    lines = text.split("\n")
    return "\n".join(shown(line[:-1]) + "\r" if line.endswith("\r") else shown(line) for line in lines)


def warn(message: str) -> None:
    """One line "bor: warning: ..." on stderr."""
    Output(err=True).line(f"bor: warning: {message}")


def error(message: str) -> None:
    """One line "bor: error: ..." on stderr, for a failure the command goes
    on after (one file of many)."""
    Output(err=True).line(f"bor: error: {message}")


def file_error(path: str, exc: Exception) -> None:
    """The error line of one file of many, led by its path unless the
    message already is (as the package names a file, its bytes shown where
    the name is not UTF-8, a NUL byte as \\0)."""
    message, named = str(exc), shown_path(path)
    error(message if message.startswith(f"{named}: ") else f"{named}: {message}")


def plural(count: int, word: str, words: str | None = None) -> str:
    return f"{count} {word if count == 1 else (words or word + 's')}"


@contextmanager
def output_file(named: str | None, derived: str | None = None, *, force: bool = False) -> Iterator[str]:
    """The file a command writes, within the block that writes it: the one
    the user ``named``, with the folders above it that are missing made
    first (and taken away again when the command fails); or else the name
    the command ``derived`` (from its input), which never replaces a file
    unless ``force``: the user did not ask for that file to go."""
    if named is None:
        assert derived is not None
        if os.path.lexists(derived) and not force:
            raise borelith.error_for("bad_args", f"{derived} exists; give -o {derived} or --force to replace it")
    dest = named if named is not None else derived
    assert dest is not None
    made = _make_folders(dest)
    try:
        yield dest
    except BaseException:
        _remove(made)
        raise


def _make_folders(path: str) -> list[str]:
    """Makes the folders above ``path`` that are not there, outermost
    first, and returns them."""
    missing = []
    folder = os.path.dirname(path)
    while folder and not os.path.lexists(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    made: list[str] = []
    for folder in reversed(missing):
        try:
            os.mkdir(refuse_nul(folder))
        except OSError as exc:
            # "new/." or "new/deeper/..": a folder made a step before (or
            # by someone else meanwhile), and not this command's to take away.
            if isinstance(exc, FileExistsError) and os.path.isdir(folder):
                continue
            _remove(made)
            raise read_failure(folder, exc) from exc
        made.append(folder)
    return made


def _remove(folders: list[str]) -> None:
    """Takes the folders made away again, innermost first, while they are
    empty."""
    for folder in reversed(folders):
        try:
            os.rmdir(folder)
        except OSError:
            return
