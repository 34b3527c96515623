"""borelith: check, read, fix, merge, diff and convert AGS4 site-investigation data.

The work is done by the native engine ``_borelith_native``; this package turns
its arguments into the engine's, its results into objects and its failures
into exceptions (all under ``borelith.Error``). Importing it loads nothing
beyond the standard library and the engine: pyarrow, pandas and polars are
imported only when a conversion to them is called.

Example::

    >>> import borelith
    >>> result = borelith.check("site.ags", warnings=True)
    >>> result.valid, result.errors, result.edition
    (True, 0, '4.1.1')
    >>> doc = borelith.read("site.ags")
    >>> doc["LOCA"].to_pandas()  # the typed table of one group
    >>> borelith.write({code: doc[code] for code in doc}, "copy.ags")  # the row keys are not written
    >>> borelith.report("site.ags", "site.html")  # one HTML page: findings, plan, logs
"""
from __future__ import annotations

import importlib
from typing import TYPE_CHECKING, Any

# The exceptions are always loaded: every part of the package raises them.
from ._errors import (
    ArgumentError,
    CertificateError,
    DictionaryError,
    DocumentError,
    EmitError,
    Error,
    FileError,
    KeyCollisionError,
    MergeError,
    MissingTranError,
    NotAGS4Error,
    NotFoundError,
    StaleCertificateError,
    TransportError,
    TypeConflictError,
    UnitConflictError,
    UnsupportedEditionError,
    WorkbookError,
    error_for,
)
from ._errors import engine_out_of_memory as _engine_out_of_memory

try:
    import _borelith_native as _native
except BaseException as exc:  # the engine's panic is no Exception
    if _engine_out_of_memory(exc):
        raise MemoryError("out of memory while loading the engine") from exc
    raise

if TYPE_CHECKING:
    from ._certificate import Certificate
    from ._check import CheckResult, Finding, Findings, Rule, check, rules
    from ._diff import CellDelta, Delta, GroupDelta, RowDelta, diff
    from ._dictionary import Abbreviation, DictGroup, DictHeading, abbreviations, editions, groups, headings
    from ._document import CompatDocument, CompatGroup, Document, Group, Table, read, read_compat
    from ._export import DeliveryExport, ExportedGroup, ExportResult, export
    from ._fix import Fix, FixResult, SkippedRewrite, fix
    from ._many import CheckRun, CheckSummary, FileCheck, ags_files, check_many, default_jobs
    from ._merge import CodeCaseNote, CodeSpelling, MergeResult, MergeWarning, Revision, merge
    from ._raw import RawDocument, RawGroup, read_raw
    from ._report import Report, report
    from ._transport import TransportStats, lock, pack, unlock, unpack
    from ._workbook import Conversion, from_workbook, to_xlsx
    from ._write import Tran, WriteResult, write, write_compat

# The module of each public name above. A module is imported when one of its
# names is first used, so that importing borelith (and a command such as
# ``bor check``) loads only what it runs.
_MODULES = {
    "_certificate": ("Certificate",),
    "_check": ("CheckResult", "Finding", "Findings", "Rule", "check", "rules"),
    "_diff": ("CellDelta", "Delta", "GroupDelta", "RowDelta", "diff"),
    "_dictionary": ("Abbreviation", "DictGroup", "DictHeading", "abbreviations", "editions", "groups", "headings"),
    "_document": ("CompatDocument", "CompatGroup", "Document", "Group", "Table", "read", "read_compat"),
    "_export": ("DeliveryExport", "ExportedGroup", "ExportResult", "export"),
    "_fix": ("Fix", "FixResult", "SkippedRewrite", "fix"),
    "_many": ("CheckRun", "CheckSummary", "FileCheck", "ags_files", "check_many", "default_jobs"),
    "_merge": ("CodeCaseNote", "CodeSpelling", "MergeResult", "MergeWarning", "Revision", "merge"),
    "_raw": ("RawDocument", "RawGroup", "read_raw"),
    "_report": ("Report", "report"),
    "_transport": ("TransportStats", "lock", "pack", "unlock", "unpack"),
    "_workbook": ("Conversion", "from_workbook", "to_xlsx"),
    "_write": ("Tran", "WriteResult", "write", "write_compat"),
}
_HOME = {name: module for module, names in _MODULES.items() for name in names}


def __getattr__(name: str) -> Any:
    module = _HOME.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(f".{module}", __name__), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_HOME))


# The package and the engine are one release.
__version__: str = _native.engine_version()


def engine_version() -> str:
    """The engine's version text (the same as ``borelith.__version__``).

    Example::

        >>> borelith.engine_version()
        '0.20.1'
    """
    return str(_native.engine_version())


def engine_fingerprint() -> str:
    """The engine's build fingerprint: 16 hexadecimal digits, a hash of the
    rules and the built-in dictionary, recorded in every certificate.

    Example::

        >>> len(borelith.engine_fingerprint())
        16
    """
    return str(_native.engine_fingerprint())


__all__ = [
    # check
    "check", "CheckResult", "Finding", "Findings", "rules", "Rule",
    # many files
    "check_many", "CheckRun", "FileCheck", "CheckSummary", "ags_files", "default_jobs",
    "export", "ExportResult", "ExportedGroup", "DeliveryExport",
    # read
    "read", "Document", "Group", "Table", "read_compat", "CompatDocument", "CompatGroup",
    "read_raw", "RawDocument", "RawGroup",
    # write, fix, merge, diff
    "write", "WriteResult", "Tran", "write_compat",
    "fix", "FixResult", "Fix", "SkippedRewrite",
    "merge", "MergeResult", "MergeWarning", "CodeCaseNote", "CodeSpelling", "Revision",
    "diff", "Delta", "GroupDelta", "RowDelta", "CellDelta",
    # the report of a delivery
    "report", "Report",
    # workbooks, transport, certificates
    "to_xlsx", "from_workbook", "Conversion",
    "pack", "unpack", "lock", "unlock", "TransportStats",
    "Certificate",
    # dictionary and engine
    "editions", "groups", "headings", "abbreviations", "DictGroup", "DictHeading", "Abbreviation",
    "engine_version", "engine_fingerprint",
    # exceptions
    "Error", "FileError", "NotFoundError", "DocumentError", "NotAGS4Error", "UnsupportedEditionError",
    "CertificateError", "StaleCertificateError", "ArgumentError", "DictionaryError", "MergeError",
    "TypeConflictError", "UnitConflictError", "MissingTranError", "KeyCollisionError", "EmitError",
    "WorkbookError", "TransportError", "error_for",
]  # fmt: skip
