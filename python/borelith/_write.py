"""Writing AGS4: ``write`` from typed tables, judged by the validator, and
``write_compat`` from all-text tables, verbatim."""
from __future__ import annotations

from collections.abc import Callable, Iterable, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Union, overload

import _borelith_native as _native

from ._check import Finding, Findings, findings_from_json
from ._document import Table
from ._errors import error_for, native_errors
from ._extras import arrow_stream, is_pandas_frame, require
from ._fix import Fix
from ._source import PathLike, engine_path, write_file

if TYPE_CHECKING:
    from _borelith_native import _AppliedFix

__all__ = ["Tran", "WriteResult", "write", "write_compat"]

# Group code -> table, as a mapping or as (code, table) pairs in order.
Tables = Union[Mapping[str, Any], Iterable[tuple[str, Any]]]


@dataclass(frozen=True, slots=True)
class Tran:
    """The TRAN stamp of a written or merged document: the five required
    values (issue, date, producer, recipient, status) and optional
    description and remarks.

    Example::

        >>> tran = borelith.Tran("1", "2026-11-30", "Example Drilling Ltd", "Example Consulting", "Final")
        >>> borelith.write(tables, tran=tran)
    """

    issue: str
    date: str
    producer: str
    recipient: str
    status: str
    description: str | None = None
    remarks: str | None = None

    def _arguments(self) -> dict[str, str | None]:
        """The engine's ``tran_*`` arguments."""
        return {
            "tran_issue": self.issue,
            "tran_date": self.date,
            "tran_producer": self.producer,
            "tran_recipient": self.recipient,
            "tran_status": self.status,
            "tran_description": self.description,
            "tran_remarks": self.remarks,
        }


def tran_arguments(tran: Tran | Mapping[str, str] | None) -> dict[str, str | None]:
    """The engine's ``tran_*`` arguments from a Tran, a mapping of its field
    names, or None (no stamp)."""
    if tran is None:
        return {}
    if not isinstance(tran, Tran):
        tran = Tran(**tran)
    return tran._arguments()


def table_pairs(
    tables: Tables, what: str, convert: Callable[[Any, str], Any] = arrow_stream
) -> list[tuple[str, Any]]:
    """(code, Arrow stream object) pairs in order."""
    items = tables.items() if isinstance(tables, Mapping) else tables
    pairs = []
    for code, table in items:
        if not isinstance(code, str):
            raise TypeError(f"{what}: a group code must be a str, not {type(code).__name__}")
        pairs.append((code, convert(table, f"{what} of {code}")))
    return pairs


def compat_stream(frame: Any, what: str) -> Any:
    """A frame of python-ags4's layout as the compat writer reads it: a
    pandas frame becomes a table of text, column by column (so a heading
    named twice stays two columns), each cell the text python-ags4's writer
    gives it: text as it is, a missing value (None, NaN, NaT) empty, any
    other value as ``str`` writes it ("35.5", "7", "True", "1e+16"); other
    tables as ``arrow_stream`` hands them on."""
    if not is_pandas_frame(frame):
        return arrow_stream(frame, what)
    pa = require("pyarrow", "writing a pandas DataFrame")
    from pandas.api.types import is_object_dtype, is_string_dtype

    columns = []
    for i, name in enumerate(frame.columns):
        column = frame.iloc[:, i]
        try:
            if is_object_dtype(column) or is_string_dtype(column):
                try:
                    columns.append(pa.array(column, pa.string(), from_pandas=True))
                    continue
                except (pa.ArrowTypeError, pa.ArrowInvalid):
                    pass  # not all text
            columns.append(pa.array(column.astype(str).mask(column.isna(), ""), pa.string()))
        except MemoryError:
            raise
        except Exception as exc:  # a value whose str() fails, say
            raise error_for("bad_args", f"{what}, column {name}: {exc}") from exc
    return pa.Table.from_arrays(columns, names=[str(name) for name in frame.columns])


def own_rows(
    items: list[tuple[str, Any]], given: Mapping[str, Mapping[str, str]] | None, row: str
) -> dict[str, dict[str, str]] | None:
    """The UNIT or TYPE texts (``row`` "units" or "types") per group code
    for the emitter: those of the document each borelith Table was read
    from, under the caller's own, heading by heading."""
    texts: dict[str, dict[str, str]] = {}
    for code, table in items:
        if isinstance(table, Table) and isinstance(code, str):
            texts.setdefault(code, {}).update(zip(table.group.headings, getattr(table.group, row)))
    for code, mapping in (given or {}).items():
        texts.setdefault(code, {}).update(mapping)
    return texts if texts or given is not None else None


class WriteResult(Findings):
    """The outcome of ``write``: the AGS4 bytes (``data``), the validator's
    findings on them (``findings``) and the safe fixes autofix mode applied
    (``fixes``). ``raw`` is the engine's result tuple.

    Example::

        >>> result = borelith.write({"LOCA": loca})
        >>> result.valid, len(result.fixes)
        (False, 0)
    """

    __slots__ = ("raw", "findings", "fixes")

    def __init__(self, raw: tuple[bytes, str, list[_AppliedFix], int]) -> None:
        self.raw = raw
        self.findings: tuple[Finding, ...] = findings_from_json(raw[1])
        self.fixes: tuple[Fix, ...] = tuple(Fix._from_engine(e) for e in raw[2])

    @property
    def data(self) -> bytes:
        """The AGS4 output."""
        return self.raw[0]

    @property
    def valid(self) -> bool:
        """Whether the output has no error finding."""
        return not any(f.severity == "error" for f in self.findings)

    def to_json(self) -> str:
        """The engine's JSON of the findings, byte for byte.

        Example::

            json.loads(result.to_json())
        """
        return self.raw[1]

    def __repr__(self) -> str:
        verdict = "valid" if self.valid else "invalid"
        return f"<WriteResult {len(self.data)} bytes {verdict}: {len(self.findings)} findings, {len(self.fixes)} fixes>"


def write(
    tables: Tables,
    dest: PathLike | None = None,
    *,
    mode: str = "autofix",
    edition: str | None = None,
    units: Mapping[str, Mapping[str, str]] | None = None,
    types: Mapping[str, Mapping[str, str]] | None = None,
    metadata: bool = False,
    tran: Tran | Mapping[str, str] | None = None,
    dict_rows: str = "keep",
    row_order: str = "input",
) -> WriteResult:
    """Writes AGS4 from tables: a mapping of group code to any Arrow-capable
    table (pyarrow Table, polars DataFrame, pandas DataFrame, a borelith
    Table), or (code, table) pairs. Columns are the headings; the row keys a
    read adds (``_id``, ``_parent_id``, ``_content_hash``) are not written.
    The output is validated: ``mode``
    "autofix" applies the safe fixes, "report" only reports, "strict" raises
    ``EmitError`` on any finding. With ``dest`` the output is also written
    there.

    ``edition`` is the dictionary edition (default "4.1.1"); ``units`` and
    ``types`` (group code to {heading: text}) override the dictionary's
    UNIT and TYPE. A borelith Table (``doc["LOCA"]``) brings the UNIT and
    TYPE rows of the document it was read from, under the caller's
    ``units`` and ``types``; a table converted from it (to pyarrow, polars
    or pandas) carries only its columns. ``metadata`` synthesises the
    UNIT, TYPE, ABBR and DICT groups; ``tran`` stamps the TRAN group;
    ``dict_rows`` ("keep" or "prune") and ``row_order`` ("input" or "key")
    order the output.

    Example::

        >>> doc = borelith.read("site.ags")
        >>> result = borelith.write({c: doc[c] for c in doc})
        >>> result.valid
        True
    """
    items = list(tables.items() if isinstance(tables, Mapping) else tables)
    pairs = table_pairs(items, "write")
    with native_errors():
        raw = _native.emit_ags4_from_arrow(
            pairs,
            edition=edition,
            mode=mode,
            units=own_rows(items, units, "units"),
            types=own_rows(items, types, "types"),
            synthesise_metadata=metadata,
            **tran_arguments(tran),
            dict_rows=dict_rows,
            row_order=row_order,
        )
    result = WriteResult(raw)
    if dest is not None:
        write_file(dest, result.data)
    return result


@overload
def write_compat(frames: Tables, dest: None = ...) -> bytes: ...
@overload
def write_compat(frames: Tables, dest: PathLike) -> None: ...


def write_compat(frames: Tables, dest: PathLike | None = None) -> bytes | None:
    """Writes all-text tables in python-ags4's layout back as AGS4, verbatim
    and in order, with no validation: each frame's columns are the HEADING
    record ("HEADING", then the headings) and each row is a record whose
    first cell is its tag (UNIT, TYPE or DATA). A pandas frame is written
    as python-ags4's ``dataframe_to_AGS4`` writes it: its column names as
    they are (``LOCA_ID_1`` for a heading ``read_compat`` found twice), a
    missing value as an empty cell and any other value that is not text as
    ``str`` gives it. Returns the bytes, or writes
    them to ``dest`` (streamed; the old file stays until the new one is
    complete) and returns None.

    Example::

        >>> frames = borelith.read_compat("site.ags").to_pandas()
        >>> borelith.write_compat(frames, "copy.ags")
    """
    pairs = table_pairs(frames, "write_compat", compat_stream)
    with native_errors():
        if dest is None:
            return bytes(_native.emit_ags4_compat(pairs))
        _native.emit_ags4_compat_to_path(pairs, engine_path(dest))
    return None
