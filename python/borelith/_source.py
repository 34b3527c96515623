"""Where a document comes from and where output goes: the one place that
turns a package argument (a path, a text, bytes) into the engine's
``path``/``text``/``data`` arguments, reads files the engine takes only as
bytes, and writes output files through the engine's staged write."""
from __future__ import annotations

import errno
import os
import stat
from collections.abc import Iterable
from io import BufferedReader
from typing import TypedDict, TypeGuard, Union

import _borelith_native as _native

from ._errors import FileError, error_for, native_errors, os_error

# A document given to a function: a path (str or os.PathLike) or its bytes.
# A document held in a str is passed as the keyword ``text``.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]
PathLike = Union[str, "os.PathLike[str]"]
Bytes = Union[bytes, bytearray, memoryview]


def is_path(source: object) -> TypeGuard[PathLike]:
    return isinstance(source, (str, os.PathLike))


def path_text(path: PathLike) -> str:
    """A path as the engine takes it: a str (a bytes path is decoded the way
    the operating system would)."""
    return os.fsdecode(os.fspath(path))


def engine_path(path: PathLike, kind: str = "io", prefix: str = "") -> str:
    """A path as the engine opens it, which must be valid UTF-8: a name in
    another encoding (a file named on an older system) raises the error of
    ``kind``, its message ``prefix`` and the name with its bytes shown,
    instead of failing to convert in the engine's call."""
    text = path_text(path)
    try:
        text.encode()
    except UnicodeEncodeError:
        message = f"{prefix}{shown_text(text)}: the name is not valid UTF-8, and borelith opens only UTF-8 paths"
        raise error_for(kind, message) from None
    return text


# What a path holding a NUL byte is refused with: no file name can hold one.
NUL_BYTE = "path contains a NUL byte"


def refuse_nul(path: str) -> str:
    """``path``; or, where it holds a NUL byte, an OSError that says so,
    for ``read_failure`` to name the path (the system's calls raise a
    ValueError at one, which no handler of file errors catches)."""
    if "\0" in path:
        raise OSError(NUL_BYTE)
    return path


def nul_free(path: str) -> str:
    """``path``; or, where it holds a NUL byte, the FileError that says so
    (``refuse_nul``), for the doors whose engine call would call such a
    path a missing file, or whose system call would raise ValueError."""
    try:
        return refuse_nul(path)
    except OSError as exc:
        raise read_failure(path, exc) from None


def shown_text(text: str) -> str:
    """``text`` as valid UTF-8 to show or store: the bytes of a file name
    that is not UTF-8 (held in the text as escapes) shown as \\xNN."""
    try:
        text.encode()
        return text
    except UnicodeEncodeError:
        pass
    try:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    except UnicodeEncodeError:
        return text.encode("utf-8", "backslashreplace").decode()


def as_bytes(data: Bytes) -> bytes:
    return data if type(data) is bytes else bytes(data)


class SourceArgs(TypedDict, total=False):
    """The engine's document arguments: one of them is given."""

    path: str
    text: str
    data: bytes


class DictionaryArgs(TypedDict, total=False):
    """The engine's custom-dictionary arguments: one of them, or none."""

    dict_path: str
    dict_bytes: bytes


def source_args(source: Source | None, text: str | None) -> SourceArgs:
    """The engine's ``path``, ``text`` and ``data`` arguments: exactly one of
    them, from ``source`` (a path or bytes) or ``text``."""
    if (source is None) == (text is None):
        raise TypeError("give one document: a path or bytes as source, or a str as text=")
    if text is not None:
        if not isinstance(text, str):
            raise TypeError(f"text must be a str, not {type(text).__name__}")
        return {"text": text}
    if is_path(source):
        return {"path": engine_path(source)}
    if isinstance(source, (bytes, bytearray, memoryview)):
        return {"data": as_bytes(source)}
    raise TypeError(f"source must be a path or bytes, not {type(source).__name__}")


def read_bytes(source: Source) -> bytes:
    """The bytes of a source: read from a path, or the bytes themselves. A
    path is opened as the engine opens one, a name that is not UTF-8
    refused as there (``engine_path``)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return as_bytes(source)
    if not is_path(source):
        raise TypeError(f"source must be a path or bytes, not {type(source).__name__}")
    path = engine_path(source)
    try:
        with open_file(path) as f:
            return f.read()
    except OSError as exc:
        raise read_failure(path, exc) from exc


def check_readable(path: PathLike) -> str:
    """The path as the engine takes it, once it has opened for reading: a
    FileError as for ``read_bytes`` when it does not (for engine doors that
    describe a failed open less well than the engine's check does)."""
    text = engine_path(path)
    try:
        with open_file(text):
            pass
    except OSError as exc:
        raise read_failure(text, exc) from exc
    return text


# What a path holds when it is not a regular file, as the engine names it.
_KINDS = ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
          (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"))


def open_file(path: str) -> BufferedReader:
    """The regular file at ``path`` (links followed), opened for reading, as
    the engine opens a document: a folder raises IsADirectoryError, anything
    else that is not a regular file an OSError "it is a FIFO, not a regular
    file" (a character device, ...). A FIFO would block the open until some
    writer came and could then feed without end, as /dev/zero does; a file
    whose kind changes between the look and the open is caught by the open,
    which never waits. A path holding a NUL byte, which no file name can,
    raises an OSError that says so (the system's calls raise ValueError)."""

    def refuse_unless_regular(mode: int) -> None:
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(mode):
            what = next((name for test, name in _KINDS if test(mode)), "something other")
            raise OSError(f"it is {what}, not a regular file")

    refuse_nul(path)
    try:
        named = os.stat(path).st_mode
    except OSError:
        pass  # the open says why
    else:
        refuse_unless_regular(named)  # before opening: opening a device may already do something
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        refuse_unless_regular(os.fstat(fd).st_mode)
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_failure(path: str, exc: OSError) -> FileError:
    """The engine's own wording for a path it cannot read (or a folder
    that cannot be made): the path (its bytes shown where it is not UTF-8,
    a NUL byte as \\0), the system's text and its number."""
    reason = f"{exc.strerror} (os error {exc.errno})" if exc.errno is not None else str(exc)
    return os_error(exc, f"{shown_path(path)}: {reason}")


def shown_path(path: str) -> str:
    """A path as a message names it: its bytes shown where it is not UTF-8
    (``shown_text``), a NUL byte as \\0."""
    return shown_text(path).replace("\0", "\\0")


def dictionary_args(dictionary: PathLike | Bytes | None) -> DictionaryArgs:
    """The engine's ``dict_path`` or ``dict_bytes`` for a custom dictionary."""
    if dictionary is None:
        return {}
    if is_path(dictionary):
        return {"dict_path": engine_path(dictionary, "bad_dict", "cannot read --dict ")}
    if isinstance(dictionary, (bytes, bytearray, memoryview)):
        return {"dict_bytes": as_bytes(dictionary)}
    raise TypeError(f"dictionary must be a path or bytes, not {type(dictionary).__name__}")


def refuse_same_file(dest: PathLike, sources: Iterable[object]) -> None:
    """Raises ArgumentError when ``dest`` is the file one of the path
    ``sources`` names (the same device and inode, links followed, so a
    symbolic or hard link to the source is the source): writing there would
    replace the document being read. Bytes, and a destination that does not
    exist yet, are never the source."""
    target = path_text(dest)
    try:
        written = os.stat(target)
    except (OSError, ValueError):  # ValueError: a NUL byte, which names no file
        return
    for source in sources:
        if not is_path(source):
            continue
        path = path_text(source)
        try:
            same = os.path.samestat(os.stat(path), written)
        except (OSError, ValueError):
            continue
        if same:
            raise error_for("bad_args", f"destination {target} is the same file as source {path}; nothing was written")


def write_file(dest: PathLike, data: bytes, *, sources: Iterable[object] = (), follow_links: bool = True) -> None:
    """Writes ``data`` to ``dest`` through a temporary file in its folder that
    replaces ``dest`` only once everything is written; refused when ``dest``
    is one of the ``sources`` the data was made from. A link at ``dest`` is
    written through to its target, as a user who names a link means; or,
    without ``follow_links``, for a name the user did not choose, replaced
    itself by the new file, so that nothing outside the folder is written."""
    refuse_same_file(dest, sources)
    target = nul_free(engine_path(dest))
    try:
        with native_errors():
            _native.staged_write(target, data, follow_links=follow_links)
    except OSError as exc:
        raise os_error(exc, naming(target, str(exc))) from exc


def naming(path: str, reason: str) -> str:
    """A failure's text that says which file it is about: the system's text
    alone ("Not a directory (os error 20)") does not; a text that names it
    ("cannot replace PATH: it is a folder ...") is kept."""
    return reason if f"{path}:" in reason else f"{path}: {reason}"
