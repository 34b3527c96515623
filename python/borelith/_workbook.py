"""Spreadsheets: AGS4 to an XLSX workbook and workbooks back to AGS4. A
``dest`` that is the source file itself is refused with ``ArgumentError``."""
from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass
from typing import TYPE_CHECKING

import _borelith_native as _native

from ._errors import about, native_errors
from ._source import PathLike, Source, read_bytes, write_file

if TYPE_CHECKING:
    from _borelith_native import _WorkbookStats

__all__ = ["Conversion", "to_xlsx", "from_workbook"]


@dataclass(frozen=True, slots=True)
class Conversion:
    """The outcome of a workbook conversion: the output (``data``), the
    worksheets and DATA rows converted, and the warnings (dropped sheets,
    columns, rows). ``raw`` is the engine's statistics dictionary.

    Example::

        >>> c = borelith.to_xlsx("site.ags", "site.xlsx")
        >>> c.sheets, c.warnings
        (9, ())
    """

    data: bytes
    sheets: int
    rows: int
    warnings: tuple[str, ...]
    raw: _WorkbookStats

    @classmethod
    def _from_engine(cls, data: bytes, stats: _WorkbookStats) -> Conversion:
        return cls(bytes(data), stats["sheets_written"], stats["rows_written"], tuple(stats["warnings"]), stats)

    def __repr__(self) -> str:
        return f"<Conversion {len(self.data)} bytes: {self.sheets} sheets, {self.rows} rows, {len(self.warnings)} warnings>"


def to_xlsx(
    source: Source,
    dest: PathLike | None = None,
    *,
    order: Iterable[str] | None = None,
    recover_duplicate_headings: bool = False,
    truncate_excess_fields: bool = False,
) -> Conversion:
    """Converts an AGS4 document (a path or bytes) to an XLSX workbook with
    one worksheet per group; with ``dest`` the workbook is also written
    there. ``order`` lists the groups to write, in order (default: every
    group in file order); ``recover_duplicate_headings`` renames a repeated
    heading instead of refusing it, ``truncate_excess_fields`` drops DATA
    fields beyond the headings.

    Example::

        >>> borelith.to_xlsx("site.ags", "site.xlsx").sheets
        9
    """
    if isinstance(order, str):
        raise TypeError("order must be a list of group codes, not a str")
    data = read_bytes(source)
    with about(source), native_errors("workbook_error"):
        xlsx, stats = _native.ags4_bytes_to_xlsx(
            data,
            ordered_keys=None if order is None else list(order),
            recover_duplicate_headings=recover_duplicate_headings,
            truncate_excess_fields=truncate_excess_fields,
        )
    result = Conversion._from_engine(xlsx, stats)
    if dest is not None:
        write_file(dest, result.data, sources=[source])
    return result


def from_workbook(source: Source, dest: PathLike | None = None, *, format_numbers: bool = True) -> Conversion:
    """Converts a workbook (XLSX, XLS, XLSB or ODS; a path or bytes) to AGS4:
    every sheet with a HEADING tag column becomes the group it is named
    after. ``format_numbers`` renders numeric columns to their TYPE's
    precision. With ``dest`` the AGS4 document is also written there.

    Example::

        >>> c = borelith.from_workbook("site.xlsx", "site.ags")
        >>> borelith.check(c.data).valid
        True
    """
    data = read_bytes(source)
    with about(source), native_errors("workbook_error"):
        ags, stats = _native.xlsx_bytes_to_ags4(data, format_numeric_columns=format_numbers)
    result = Conversion._from_engine(ags, stats)
    if dest is not None:
        write_file(dest, result.data, sources=[source])
    return result
