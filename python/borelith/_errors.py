"""The exception tree of borelith and the one mapping from the engine's
failures onto it.

The engine reports a failure in one of three shapes: a failure dictionary
(``{"ok": False, "error_kind", "error", "exit_code"}``) from the document
functions, a ``RuntimeError`` "borelith error (exit N): message" from the
workbook and envelope codecs, and a ``ValueError`` or ``RuntimeError`` with
a fixed message from the emitter, the certificate class and the option
parsers. All three become one exception here, carrying ``error_kind``,
``exit_code`` and the engine's message unchanged. The command line turns the
same exceptions into one line on stderr and ``exit_code``.
"""
from __future__ import annotations

import contextlib
import os
import re
from collections.abc import Iterator, Mapping, Sequence
from typing import TYPE_CHECKING, Any, TypeVar, cast

if TYPE_CHECKING:
    from _borelith_native import _Failure

__all__ = [
    "Error",
    "FileError",
    "NotFoundError",
    "DocumentError",
    "NotAGS4Error",
    "UnsupportedEditionError",
    "CertificateError",
    "StaleCertificateError",
    "ArgumentError",
    "DictionaryError",
    "MergeError",
    "TypeConflictError",
    "UnitConflictError",
    "MissingTranError",
    "KeyCollisionError",
    "EmitError",
    "WorkbookError",
    "TransportError",
    "error_for",
]


class Error(Exception):
    """Root of every failure that borelith reports.

    ``str(error)`` is the engine's message, unchanged; ``error_kind`` names
    the failure (``"not_ags4"``, ``"bad_args"``, ...) and ``exit_code`` is the
    status the command line exits with.

    Example::

        try:
            borelith.check("site.ags")
        except borelith.Error as e:
            print(e.error_kind, e.exit_code, e)
    """

    error_kind: str = "error"
    exit_code: int = 1

    def __init__(self, message: str, *, error_kind: str | None = None, exit_code: int | None = None) -> None:
        super().__init__(message)
        self.message = message
        # Instance attributes, so that pickling (process pools) keeps them.
        self.error_kind = error_kind if error_kind is not None else type(self).error_kind
        self.exit_code = exit_code if exit_code is not None else type(self).exit_code

    def __str__(self) -> str:
        return self.message

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.message!r}, error_kind={self.error_kind!r}, exit_code={self.exit_code})"


class FileError(Error, OSError):
    """A file cannot be read or written (``error_kind`` ``"io"``, exit code 3).

    Example::

        try:
            borelith.check("/root/locked.ags")
        except borelith.FileError as e:  # also an OSError
            print(e)
    """

    error_kind = "io"
    exit_code = 3


class NotFoundError(FileError, FileNotFoundError):
    """A source file does not exist (``"not_found"``, exit code 3); also a
    ``FileNotFoundError``.

    Example::

        try:
            borelith.read("missing.ags")
        except FileNotFoundError as e:
            assert e.error_kind == "not_found"
    """

    error_kind = "not_found"


class DocumentError(Error, ValueError):
    """The source was read but cannot be accepted (exit code 4); also a
    ``ValueError``.

    Example::

        try:
            borelith.read(text="not AGS at all")
        except borelith.DocumentError as e:
            print(e.error_kind)  # not_ags4
    """

    error_kind = "not_ags4"
    exit_code = 4


class NotAGS4Error(DocumentError):
    """The input is not a parseable AGS4 document (``"not_ags4"``).

    Example::

        with pytest.raises(borelith.NotAGS4Error):
            borelith.check(b"")
    """


class UnsupportedEditionError(DocumentError):
    """The document is AGS3 or declares an AGS edition of major version 3
    (``"unsupported_edition"``).

    Example::

        with pytest.raises(borelith.UnsupportedEditionError):
            borelith.check(b'"**PROJ"\\r\\n"*PROJ_ID"\\r\\n"1"\\r\\n')
    """

    error_kind = "unsupported_edition"


class CertificateError(DocumentError):
    """A certificate cannot be read (``"bad_cert"``, exit code 4) or cannot be
    minted because the document has error findings (``"not_clean"``, exit
    code 1, the code of an invalid document).

    Example::

        try:
            borelith.Certificate.mint("dirty.ags")
        except borelith.CertificateError as e:
            print(e)  # cannot certify: 1 error-severity finding(s) ...
    """

    error_kind = "bad_cert"


class StaleCertificateError(CertificateError):
    """A strict check was given a certificate that no longer matches the
    source bytes (``"stale_cert"``, exit code 4).

    Example::

        with pytest.raises(borelith.StaleCertificateError):
            borelith.check(changed_bytes, certificate=cert, strict_certificate=True)
    """

    error_kind = "stale_cert"


class ArgumentError(Error, ValueError):
    """An argument or option value cannot be used (``"bad_args"`` or
    ``"world_check_requires_source"``, exit code 5); also a ``ValueError``.

    Example::

        with pytest.raises(borelith.ArgumentError):
            borelith.check("site.ags", encoding="no-such-encoding")
    """

    error_kind = "bad_args"
    exit_code = 5


class DictionaryError(ArgumentError):
    """An edition name or a custom dictionary cannot be used (``"bad_dict"``,
    exit code 5).

    Example::

        with pytest.raises(borelith.DictionaryError):
            borelith.check("site.ags", edition="5.0")
    """

    error_kind = "bad_dict"


class MergeError(Error):
    """A merge was refused (exit code 6); the subclasses name the reason.

    Example::

        try:
            borelith.merge(["a.ags", "b.ags"])
        except borelith.MergeError as e:
            print(e.error_kind, e)
    """

    error_kind = "merge_error"
    exit_code = 6


class TypeConflictError(MergeError):
    """The inputs of a merge disagree on a TYPE that the merge will not
    settle (``"type_conflict"``).

    Example::

        borelith.merge(["a.ags", "b.ags"], on_type_clash="promote")  # instead of raising
    """

    error_kind = "type_conflict"


class UnitConflictError(MergeError):
    """The inputs of a merge disagree on a UNIT (``"unit_conflict"``).

    Example::

        with pytest.raises(borelith.UnitConflictError):
            borelith.merge([metres, millimetres])
    """

    error_kind = "unit_conflict"


class MissingTranError(MergeError):
    """An input of a merge lacks its TRAN group and the merge was asked to
    refuse that (``"missing_tran"``).

    Example::

        with pytest.raises(borelith.MissingTranError):
            borelith.merge([a, no_tran], on_missing_tran="error")
    """

    error_kind = "missing_tran"


class KeyCollisionError(MergeError):
    """Rows of the merged inputs collide on their KEY values
    (``"key_collision"``).

    Example::

        with pytest.raises(borelith.KeyCollisionError):
            borelith.merge([a, b], recode={"SAMP_TYPE": {"b": "B"}})
    """

    error_kind = "key_collision"


class EmitError(Error):
    """AGS4 output cannot be written: a cell holds a line break, strict mode
    refused the output, or the merged document failed to emit
    (``"emit_error"``, exit code 6).

    Example::

        with pytest.raises(borelith.EmitError):
            borelith.write({"LOCA": table}, mode="strict")
    """

    error_kind = "emit_error"
    exit_code = 6


class WorkbookError(Error):
    """A workbook cannot be converted (``"workbook_error"``, exit code 6).

    Example::

        with pytest.raises(borelith.WorkbookError):
            borelith.from_workbook(b"not a workbook")
    """

    error_kind = "workbook_error"
    exit_code = 6


class TransportError(Error):
    """An envelope cannot be packed or opened: a wrong passphrase, a damaged
    frame (``"transport_error"``, exit code 6).

    Example::

        with pytest.raises(borelith.TransportError):
            borelith.unlock(envelope, password="wrong")
    """

    error_kind = "transport_error"
    exit_code = 6


# Every error kind, its class and its exit code: the engine's kinds first,
# then the kinds this package gives the failures the engine raises without
# one. The command line reads exit codes from the exceptions, never from here.
KINDS: Mapping[str, tuple[type[Error], int]] = {
    "not_found": (NotFoundError, 3),
    "io": (FileError, 3),
    "not_ags4": (NotAGS4Error, 4),
    "unsupported_edition": (UnsupportedEditionError, 4),
    "stale_cert": (StaleCertificateError, 4),
    "bad_dict": (DictionaryError, 5),
    "bad_args": (ArgumentError, 5),
    "world_check_requires_source": (ArgumentError, 5),
    "type_conflict": (TypeConflictError, 6),
    "unit_conflict": (UnitConflictError, 6),
    "missing_tran": (MissingTranError, 6),
    "key_collision": (KeyCollisionError, 6),
    "emit_error": (EmitError, 6),
    "bad_cert": (CertificateError, 4),
    "not_clean": (CertificateError, 1),
    "workbook_error": (WorkbookError, 6),
    "transport_error": (TransportError, 6),
}


def error_for(error_kind: str, message: str, exit_code: int | None = None) -> Error:
    """The exception for an error kind, with the kind's exit code unless one
    is given; an unknown kind gives a plain ``Error``.

    Example::

        >>> borelith.error_for("not_ags4", "not a parseable AGS4 file: no GROUP rows found")
        NotAGS4Error('not a parseable AGS4 file: no GROUP rows found', error_kind='not_ags4', exit_code=4)
    """
    cls, code = KINDS.get(error_kind, (Error, Error.exit_code))
    return cls(message, error_kind=error_kind, exit_code=code if exit_code is None else exit_code)


_Success = TypeVar("_Success")


def succeeded(result: _Success | _Failure, documents: Sequence[object] = ()) -> _Success:
    """The success dictionary of an engine call that answers with a success
    or a failure dictionary; for a failure, its exception is raised. The
    ``documents`` of a call that takes several name the one its failure
    is about (the engine says which, by its place)."""
    answer = cast("Mapping[str, Any]", result)
    if not answer["ok"]:
        error = error_for(answer["error_kind"], answer["error"], answer["exit_code"])
        index = answer.get("input")
        raise name_document(error, documents[index] if index is not None and index < len(documents) else None)
    return cast("_Success", result)


# The failures about what a document holds. The engine's texts of these do
# not say which document (only the caller knows its name), unlike those of
# a file that cannot be opened or written, which name it already.
_ABOUT_A_DOCUMENT = (DocumentError, WorkbookError, TransportError)


def name_document(error: Error, document: object) -> Error:
    """``error``, its message led by the path ``document`` when the failure
    is about what that document holds and is not led by it yet; a document
    given as bytes (or None) has no name to give."""
    if isinstance(error, _ABOUT_A_DOCUMENT) and isinstance(document, (str, os.PathLike)):
        lead = f"{os.fsdecode(document)}: "
        if not error.message.startswith(lead):
            reword(error, lead + error.message)
    return error


def reword(error: Error, message: str) -> Error:
    """``error`` with ``message`` as its text (pickled with it too)."""
    error.message = message
    error.args = (message,)
    return error


@contextlib.contextmanager
def about(document: object) -> Iterator[None]:
    """The failures inside the block that are about what a document holds
    name ``document``, the one path (or bytes) the block works on."""
    try:
        yield
    except Error as exc:
        name_document(exc, document)
        raise


# The codecs of workbooks and envelopes put their exit code into the text:
# 3 for a source that is not there, 5 for a destination that is the source,
# else the calling function's kind.
_CODEC = re.compile(r"borelith error \(exit (\d+)\): (.*)", re.DOTALL)
_CODEC_KINDS = {3: "not_found", 5: "bad_args"}

# The fixed beginnings of the messages that the engine raises as ValueError or
# RuntimeError without a kind: option parsers, the custom-dictionary loader,
# the emitters, the certificate class and the streamed compat writer.
_PREFIXES: tuple[tuple[str, str], ...] = (
    ("unknown edition ", "bad_dict"),
    ("cannot read --dict ", "bad_dict"),
    ("bad --dict ", "bad_dict"),
    ("dict_replace cannot be combined", "bad_dict"),
    ("custom dictionary ", "bad_dict"),
    ("unknown encoding ", "bad_args"),
    ("unknown mode ", "bad_args"),
    ("unknown dict_rows ", "bad_args"),
    ("unknown row_order ", "bad_args"),
    ("unknown shape ", "bad_args"),
    ("unknown group code: ", "bad_args"),
    ("incomplete TRAN: ", "bad_args"),
    ("not a parseable AGS4 file: ", "not_ags4"),
    ("AGS edition ", "unsupported_edition"),
    ("ags4 emit: ", "emit_error"),
    ("cannot certify: ", "not_clean"),
    ("cannot index the source: ", "bad_cert"),
    ("schema error: ", "bad_cert"),
    ("compat write: ", "io"),
)


def from_native(
    exc: BaseException, codec_kind: str | None = None, prefixes: tuple[tuple[str, str], ...] = ()
) -> Error | None:
    """The exception for an error the engine raised, or None when it is not
    one of the engine's own failures (a TypeError of a bad argument, say).
    ``codec_kind`` is the kind of a codec failure of the calling function;
    ``prefixes`` are (message beginning, kind) pairs of the calling function,
    tried before the shared ones."""
    if not isinstance(exc, (RuntimeError, ValueError)) or isinstance(exc, UnicodeError) or not exc.args:
        return None
    text = exc.args[0]
    if not isinstance(text, str):
        return None
    codec = _CODEC.fullmatch(text)
    if codec is not None and codec_kind is not None:
        exit_code, message = int(codec.group(1)), codec.group(2)
        return error_for(_CODEC_KINDS.get(exit_code, codec_kind), message, exit_code)
    for prefix, kind in prefixes + _PREFIXES:
        if text.startswith(prefix):
            return error_for(kind, text)
    return None


# The text of the engine's panic exception when an allocation failed.
OUT_OF_MEMORY = "out of memory"
# Running out of memory: its own exit status, beside the engine's 0 to 6.
OUT_OF_MEMORY_EXIT = 7


def out_of_memory() -> Error:
    """The failure of one file of many whose work ran out of memory (a
    MemoryError, whatever library raised it, says nothing more that helps),
    while the run goes on with the others."""
    return Error("out of memory: the work on this file needs more memory than its process could have",
                 error_kind="out_of_memory", exit_code=OUT_OF_MEMORY_EXIT)


def engine_out_of_memory(exc: BaseException) -> bool:
    """Whether ``exc`` is the engine's panic exception for running out of
    memory. The panic derives from BaseException, so that handlers for
    Exception let the engine's internal faults through; running out of
    memory is no such fault of the engine, and is MemoryError here."""
    kind = type(exc)
    return kind.__name__ == "PanicException" and kind.__module__ == "_borelith_native" and exc.args == (OUT_OF_MEMORY,)


@contextlib.contextmanager
def native_errors(codec_kind: str | None = None, prefixes: tuple[tuple[str, str], ...] = ()) -> Iterator[None]:
    """Turns the engine's raised failures inside the block into the tree,
    and its running out of memory into MemoryError; any other exception
    passes unchanged. The arguments are those of ``from_native``."""
    try:
        yield
    except (RuntimeError, ValueError) as exc:
        if isinstance(exc, Error):
            raise
        mapped = from_native(exc, codec_kind, prefixes)
        if mapped is None:
            raise
        raise mapped from exc
    except BaseException as exc:
        if engine_out_of_memory(exc):
            raise MemoryError(OUT_OF_MEMORY) from exc
        raise


def os_error(exc: OSError, message: str | None = None) -> FileError:
    """A FileError (NotFoundError for a missing file) for an OSError met while
    this package read or wrote a file."""
    kind = "not_found" if isinstance(exc, FileNotFoundError) else "io"
    err = error_for(kind, message if message is not None else str(exc))
    assert isinstance(err, FileError)
    return err
