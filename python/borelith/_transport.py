"""Transport envelopes: zstd frames (``pack``) and age passphrase envelopes
around them (``lock``), of bytes or of files. A ``dest`` that is the source
file itself is refused with ``ArgumentError`` before anything is written."""
from __future__ import annotations

import contextlib
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, cast, overload

import _borelith_native as _native

from ._errors import TransportError, about, error_for, native_errors
from ._source import Bytes, PathLike, as_bytes, engine_path, is_path, naming, nul_free, refuse_same_file

if TYPE_CHECKING:
    from _borelith_native import _PackStats, _UnpackStats

__all__ = ["TransportStats", "pack", "unpack", "lock", "unlock"]


@dataclass(frozen=True, slots=True)
class TransportStats:
    """What a file operation wrote: ``bytes`` written, ``ratio`` of output
    to input (pack and lock only) and ``elapsed_s``. ``raw`` is the engine's
    dictionary.

    Example::

        >>> borelith.pack("site.ags", "site.ags.zst").ratio
        0.21
    """

    bytes: int
    ratio: float | None
    elapsed_s: float
    raw: _PackStats | _UnpackStats


def _file_pair(source: object, dest: PathLike | None, name: str) -> tuple[str, str] | None:
    """(source, dest) as paths for the file form, None for the bytes form."""
    if is_path(source):
        if dest is None:
            raise TypeError(f"{name} of a file needs dest, the path to write")
        refuse_same_file(dest, [source])
        return nul_free(engine_path(source)), nul_free(engine_path(dest))
    if dest is not None:
        raise TypeError(f"{name} of bytes returns bytes; give a path as source to write dest")
    if not isinstance(source, (bytes, bytearray, memoryview)):
        raise TypeError(f"{name}: source must be a path or bytes, not {type(source).__name__}")
    return None


# The codec reports a file it cannot read or write as a refusal, without the
# path: (its message's beginning, which of source and dest it is about).
_FILE_FAILURES = (("schema error: read: ", 0), ("schema error: write: ", 1))


@contextlib.contextmanager
def _file_errors(paths: tuple[str, str]) -> Iterator[None]:
    """The codec's failures to read the source or write dest as file errors
    (exit code 3) that name the file; the others name the source."""
    with about(paths[0]):
        try:
            with native_errors("transport_error"):
                yield
        except TransportError as exc:
            text = str(exc)
            for prefix, which in _FILE_FAILURES:
                if text.startswith(prefix):
                    raise error_for("io", naming(paths[which], text[len(prefix):])) from exc
            raise


def _stats(raw: _PackStats | _UnpackStats) -> TransportStats:
    ratio = cast("Mapping[str, float]", raw).get("ratio")  # unpack and unlock report none
    return TransportStats(raw["bytes"], ratio, raw["elapsed_s"], raw)


@overload
def pack(source: Bytes, dest: None = ..., *, level: int = ...) -> bytes: ...
@overload
def pack(source: PathLike, dest: PathLike, *, level: int = ...) -> TransportStats: ...


def pack(source: Bytes | PathLike, dest: PathLike | None = None, *, level: int = 9) -> bytes | TransportStats:
    """zstd-compresses bytes to bytes, or a file to ``dest``.

    Example::

        >>> frame = borelith.pack(b"any bytes")
        >>> borelith.unpack(frame)
        b'any bytes'
    """
    paths = _file_pair(source, dest, "pack")
    if paths is None:
        with native_errors("transport_error"):
            return bytes(_native.transport_pack_bytes(as_bytes(source), level=level))  # type: ignore[arg-type]
    with _file_errors(paths):
        return _stats(_native.transport_pack(*paths, level=level))


@overload
def unpack(source: Bytes, dest: None = ...) -> bytes: ...
@overload
def unpack(source: PathLike, dest: PathLike) -> TransportStats: ...


def unpack(source: Bytes | PathLike, dest: PathLike | None = None) -> bytes | TransportStats:
    """zstd-decompresses bytes to bytes, or a file to ``dest``.

    Example::

        >>> borelith.unpack("site.ags.zst", "site.ags").bytes
        10909
    """
    paths = _file_pair(source, dest, "unpack")
    if paths is None:
        with native_errors("transport_error"):
            return bytes(_native.transport_unpack_bytes(as_bytes(source)))  # type: ignore[arg-type]
    with _file_errors(paths):
        return _stats(_native.transport_unpack(*paths))


@overload
def lock(source: Bytes, dest: None = ..., *, password: str, level: int = ..., work_factor: int | None = ...) -> bytes: ...
@overload
def lock(
    source: PathLike, dest: PathLike, *, password: str, level: int = ..., work_factor: int | None = ...
) -> TransportStats: ...


def lock(
    source: Bytes | PathLike,
    dest: PathLike | None = None,
    *,
    password: str,
    level: int = 9,
    work_factor: int | None = None,
) -> bytes | TransportStats:
    """zstd-compresses and seals in an age passphrase envelope: bytes to
    bytes, or a file to ``dest``. ``work_factor`` is the scrypt log2 cost
    (1 to 20, default 18). Any age implementation opens the envelope.

    Example::

        >>> sealed = borelith.lock(b"secret", password="pass phrase")
        >>> borelith.unlock(sealed, password="pass phrase")
        b'secret'
    """
    paths = _file_pair(source, dest, "lock")
    if paths is None:
        with native_errors("transport_error"):
            return bytes(
                _native.transport_lock_bytes(as_bytes(source), password, level=level, log_n=work_factor)  # type: ignore[arg-type]
            )
    with _file_errors(paths):
        return _stats(_native.transport_lock(*paths, password, level=level, log_n=work_factor))


@overload
def unlock(source: Bytes, dest: None = ..., *, password: str) -> bytes: ...
@overload
def unlock(source: PathLike, dest: PathLike, *, password: str) -> TransportStats: ...


def unlock(source: Bytes | PathLike, dest: PathLike | None = None, *, password: str) -> bytes | TransportStats:
    """Opens an age passphrase envelope and decompresses it: bytes to bytes,
    or a file to ``dest``. A wrong passphrase raises ``TransportError``.

    Example::

        >>> borelith.unlock("site.ags.age", "site.ags", password="pass phrase").bytes
        10909
    """
    paths = _file_pair(source, dest, "unlock")
    if paths is None:
        with native_errors("transport_error"):
            return bytes(_native.transport_unlock_bytes(as_bytes(source), password))  # type: ignore[arg-type]
    with _file_errors(paths):
        return _stats(_native.transport_unlock(*paths, password))
