"""Comparing two revisions of a document: ``diff`` and its delta."""
from __future__ import annotations

import json
from dataclasses import dataclass
from typing import TYPE_CHECKING

import _borelith_native as _native

from ._errors import native_errors, succeeded
from ._source import Source, read_bytes

if TYPE_CHECKING:
    from _borelith_native import _Diffed

__all__ = ["CellDelta", "RowDelta", "GroupDelta", "Delta", "diff"]


@dataclass(frozen=True, slots=True)
class CellDelta:
    """One changed cell: its heading, its TYPE, and its text in ``a`` and in
    ``b`` (None where the row has no such cell).

    Example::

        >>> cell.heading, cell.a, cell.b
        ('LOCA_FDEP', '14.74', '15.00')
    """

    heading: str
    type: str
    a: str | None
    b: str | None


@dataclass(frozen=True, slots=True)
class RowDelta:
    """One DATA row added, removed or changed (``kind``), by its KEY values,
    with its lines in ``a`` and ``b`` and its changed cells.

    Example::

        >>> row.kind, row.key, row.line_a, row.line_b
        ('changed', ('BH00001',), 52, 52)
    """

    kind: str
    key: tuple[str, ...]
    line_a: int | None
    line_b: int | None
    cells: tuple[CellDelta, ...]


@dataclass(frozen=True, slots=True)
class GroupDelta:
    """The changes of one group held by both documents: counts of rows
    added, removed and changed, headings added and removed, whether rows were
    matched by KEY (``keyed``, ``key_headings``) and the rows.

    Example::

        >>> g = delta.groups[0]
        >>> g.code, g.changed
        ('LOCA', 1)
    """

    code: str
    added: int
    removed: int
    changed: int
    headings_added: tuple[str, ...]
    headings_removed: tuple[str, ...]
    keyed: bool
    key_headings: tuple[str, ...]
    rows: tuple[RowDelta, ...]


class Delta:
    """The revision delta from document ``a`` to document ``b``: the groups
    that appeared or disappeared, the per-group changes and the totals.
    ``to_json()`` is the engine's text, ``raw`` its result dictionary.

    Example::

        >>> delta = borelith.diff("rev1.ags", "rev2.ags")
        >>> delta.total_changed, delta.groups_added
        (1, ())
    """

    __slots__ = ("raw", "groups", "groups_added", "groups_removed", "total_added", "total_removed", "total_changed")

    def __init__(self, raw: _Diffed) -> None:
        self.raw = raw
        d = json.loads(raw["delta_json"])
        self.groups: tuple[GroupDelta, ...] = tuple(
            GroupDelta(
                code=g["code"],
                added=g["added"],
                removed=g["removed"],
                changed=g["changed"],
                headings_added=tuple(g["headings_added"]),
                headings_removed=tuple(g["headings_removed"]),
                keyed=g["keyed"],
                key_headings=tuple(g["key_headings"]),
                rows=tuple(
                    RowDelta(
                        kind=r["kind"],
                        key=tuple(r["key"]),
                        line_a=r["line_a"],
                        line_b=r["line_b"],
                        cells=tuple(CellDelta(c["heading"], c["type"], c["a"], c["b"]) for c in r["cells"]),
                    )
                    for r in g["rows"]
                ),
            )
            for g in d["groups"]
        )
        self.groups_added: tuple[str, ...] = tuple(d["groups_added"])
        self.groups_removed: tuple[str, ...] = tuple(d["groups_removed"])
        self.total_added: int = d["total_added"]
        self.total_removed: int = d["total_removed"]
        self.total_changed: int = d["total_changed"]

    @property
    def unchanged(self) -> bool:
        """Whether the two documents hold the same groups and rows."""
        return not (
            self.groups_added or self.groups_removed or self.total_added or self.total_removed or self.total_changed
            or any(g.headings_added or g.headings_removed for g in self.groups)
        )

    def to_json(self) -> str:
        """The engine's delta JSON, byte for byte.

        Example::

            pathlib.Path("delta.json").write_text(delta.to_json())
        """
        return str(self.raw["delta_json"])

    def __repr__(self) -> str:
        return (
            f"<Delta +{self.total_added} -{self.total_removed} ~{self.total_changed} rows in {len(self.groups)} groups, "
            f"groups +{len(self.groups_added)} -{len(self.groups_removed)}>"
        )


def diff(a: Source, b: Source, *, edition: str | None = None, encoding: str | None = None) -> Delta:
    """Compares two revisions of a document (paths or bytes), ``a`` the
    earlier and ``b`` the later. ``edition`` is the dictionary edition for
    TYPE fallbacks (default: from b's TRAN_AGS).

    Example::

        >>> delta = borelith.diff("rev1.ags", "rev2.ags")
        >>> [(r.kind, r.key) for g in delta.groups for r in g.rows]
        [('changed', ('BH00001',))]
    """
    data_a, data_b = read_bytes(a), read_bytes(b)
    with native_errors():
        raw = _native.diff_files(data_a, data_b, dict_version=edition, encoding=encoding)
    return Delta(succeeded(raw, [a, b]))
