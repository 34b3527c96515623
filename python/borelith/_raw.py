"""A document's cells as plain texts: ``read_raw`` and the engine's CSV and
JSON renderings of a group, the texts ``bor read`` prints."""
from __future__ import annotations

from collections.abc import Iterator, Mapping
from types import MappingProxyType
from typing import Any

import _borelith_native as _native

from ._errors import about, native_errors
from ._source import PathLike, check_readable

__all__ = ["RawGroup", "RawDocument", "read_raw"]

# The raw reader's own refusals of a document: a repeated heading, a row
# longer than its headings, and two group codes it cannot tell apart, which
# it reports as a schema error (the shared table takes those for certificate
# failures). What the parser refuses it words as every reader does.
_RAW_READ_PREFIXES = (
    ("duplicate heading ", "not_ags4"),
    ("row at line ", "not_ags4"),
    ("schema error: open AGS4 file: ", "io"),
    ("schema error: ", "not_ags4"),
)


class RawGroup:
    """One group as plain texts: its ``headings`` (after duplicate-heading
    recovery) and its DATA ``rows``, each a list of one trimmed text per
    heading (a missing cell is ""). ``to_csv()`` and ``to_json()`` are the
    engine's renderings, byte for byte.

    Example::

        >>> loca = borelith.read_raw("site.ags")["LOCA"]
        >>> loca.headings[0], loca.rows[0][0]
        ('LOCA_ID', 'BH00001')
        >>> print(loca.to_csv(), end="")
        LOCA_ID,LOCA_TYPE,...
    """

    __slots__ = ("code", "headings", "rows")

    def __init__(self, code: str, headings: list[str], rows: list[list[str]]) -> None:
        self.code = code
        self.headings: tuple[str, ...] = tuple(headings)
        self.rows = rows

    def to_csv(self) -> str:
        """The group as CSV: a heading line, then one line per row, every
        line ended by LF; a value holding a comma, a double quote or a line
        break is quoted.

        Example::

            pathlib.Path("loca.csv").write_text(group.to_csv(), newline="")
        """
        with native_errors():
            return str(_native.render_read_csv(self.headings, self.rows))

    def to_json(self) -> str:
        """The group as a pretty JSON array of one object per row, heading to
        text, ended by LF.

        Example::

            json.loads(group.to_json())[0]["LOCA_ID"]
        """
        with native_errors():
            return str(_native.render_read_json(self.headings, self.rows))

    def __repr__(self) -> str:
        return f"<RawGroup {self.code}: {len(self.headings)} headings, {len(self.rows)} rows>"


class RawDocument:
    """Every group of a document as plain texts: ``codes`` in file order,
    ``doc[code]`` a ``RawGroup`` (KeyError for a code the file lacks).

    Example::

        >>> doc = borelith.read_raw("site.ags")
        >>> doc.codes[:2], len(doc["LOCA"].rows)
        (('PROJ', 'TRAN'), 7)
    """

    __slots__ = ("codes", "groups")

    def __init__(self, raw: Mapping[str, Any]) -> None:
        self.codes: tuple[str, ...] = tuple(raw["order"])
        self.groups: Mapping[str, RawGroup] = MappingProxyType(
            {code: RawGroup(code, g["headings"], g["rows"]) for code, g in raw["groups"].items()}
        )

    def __getitem__(self, code: str) -> RawGroup:
        return self.groups[code]

    def __contains__(self, code: object) -> bool:
        return code in self.groups

    def __iter__(self) -> Iterator[str]:
        return iter(self.groups)

    def __len__(self) -> int:
        return len(self.groups)

    def __repr__(self) -> str:
        return f"<RawDocument {len(self.groups)} groups: {' '.join(self.codes)}>"


def read_raw(
    source: PathLike, *, recover_duplicate_headings: bool = False, truncate_excess_fields: bool = False
) -> RawDocument:
    """Reads an AGS4 file's cells as trimmed texts, without types: the view
    of ``bor read``. A repeated heading is refused unless
    ``recover_duplicate_headings`` renames it (``NAME__2``, ...); a DATA row
    with more fields than headings is refused unless
    ``truncate_excess_fields`` cuts it. A refused document raises
    ``DocumentError``.

    Example::

        >>> doc = borelith.read_raw("site.ags")
        >>> print(doc["LOCA"].to_json(), end="")
        [
          {
            "LOCA_ID": "BH00001",
        ...
    """
    path = check_readable(source)
    with about(source), native_errors(prefixes=_RAW_READ_PREFIXES):
        raw = _native.read_groups_raw(
            path,
            recover_duplicate_headings=recover_duplicate_headings,
            truncate_excess_fields=truncate_excess_fields,
        )
    return RawDocument(raw)
