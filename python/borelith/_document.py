"""Reading a document: ``read`` and its typed Arrow tables, ``read_compat``
and its all-text tables in python-ags4's layout."""
from __future__ import annotations

from collections.abc import Iterable, Iterator, Mapping
from dataclasses import dataclass
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, overload

import _borelith_native as _native

from ._errors import about, native_errors, succeeded
from ._extras import require
from ._source import Source, source_args

if TYPE_CHECKING:
    import pandas
    from _borelith_native import _CompatParsed, _Parsed
    import polars
    import pyarrow

    from ._check import CheckResult

__all__ = ["Group", "Table", "Document", "read", "CompatGroup", "CompatDocument", "read_compat"]


@dataclass(frozen=True, slots=True)
class Group:
    """What a document says about one group, without its cells: headings,
    units and types as written, the number of DATA rows and the lines of its
    GROUP, HEADING, UNIT, TYPE and DATA rows.

    Example::

        >>> g = borelith.read("site.ags").groups["LOCA"]
        >>> g.headings[:2], g.num_rows
        (('LOCA_ID', 'LOCA_TYPE'), 2)
    """

    code: str
    headings: tuple[str, ...]
    units: tuple[str, ...]
    types: tuple[str, ...]
    line: int
    heading_line: int | None
    unit_line: int | None
    type_line: int | None
    line_numbers: tuple[int, ...]

    @property
    def num_rows(self) -> int:
        """The number of DATA rows."""
        return len(self.line_numbers)

    @classmethod
    def _from_engine(cls, code: str, group: Mapping[str, Any]) -> Group:
        return cls(
            code=code,
            headings=tuple(group["headings"]),
            units=tuple(group["units"]),
            types=tuple(group["types"]),
            line=group["group_line"],
            heading_line=group["heading_line"],
            unit_line=group["unit_line"],
            type_line=group["type_line"],
            line_numbers=tuple(group["line_numbers"]),
        )

    def __repr__(self) -> str:
        return f"<Group {self.code}: {len(self.headings)} headings, {self.num_rows} rows, line {self.line}>"


class Table:
    """The typed Arrow table of one group, built by the engine. pyarrow,
    polars and DuckDB take it directly through the Arrow PyCapsule interface
    (``__arrow_c_stream__``); ``to_arrow``, ``to_pandas`` and ``to_polars``
    convert it. With keys, the first two columns are ``_id`` and
    ``_parent_id`` (row identities that join a child to its parent); with a
    content hash, ``_content_hash`` is the last. ``native`` is the engine's
    table object.

    Example::

        >>> loca = borelith.read("site.ags")["LOCA"]
        >>> pyarrow.table(loca).column_names[:3]
        ['_id', '_parent_id', 'LOCA_ID']
        >>> duckdb.sql("select count(*) from loca").fetchall()
        [(2,)]
    """

    __slots__ = ("native", "group")

    def __init__(self, native: Any, group: Group) -> None:
        self.native = native
        self.group = group

    @property
    def code(self) -> str:
        """The group code."""
        return self.group.code

    @property
    def num_rows(self) -> int:
        """The number of rows (DATA rows of the group)."""
        return self.group.num_rows

    def __arrow_c_stream__(self, requested_schema: object = None) -> object:
        with native_errors():
            return self.native.__arrow_c_stream__(requested_schema)

    def __arrow_c_schema__(self) -> object:
        with native_errors():
            return self.native.__arrow_c_schema__()

    def to_arrow(self) -> pyarrow.Table:
        """A pyarrow Table (needs pyarrow; no copy of the columns).

        Example::

            >>> doc["LOCA"].to_arrow().num_rows
            2
        """
        pa = require("pyarrow", "Table.to_arrow()")
        with native_errors():
            return pa.table(self.native)

    def to_pandas(self) -> pandas.DataFrame:
        """A pandas DataFrame (needs pandas and pyarrow).

        Example::

            >>> doc["LOCA"].to_pandas()["LOCA_GL"].mean()
        """
        require("pandas", "Table.to_pandas()")
        pa = require("pyarrow", "Table.to_pandas()")
        with native_errors():
            frame: pandas.DataFrame = pa.table(self.native).to_pandas()
        return frame

    def to_polars(self) -> polars.DataFrame:
        """A polars DataFrame (needs polars).

        Example::

            >>> doc["LOCA"].to_polars().filter(pl.col("LOCA_FDEP") > 10)
        """
        pl = require("polars", "Table.to_polars()")
        with native_errors():
            frame: polars.DataFrame = pl.DataFrame(self.native)
        return frame

    def __repr__(self) -> str:
        return f"<borelith.Table {self.code}: {self.num_rows} rows, {len(self.group.headings)} headings>"


class Document:
    """A parsed AGS4 document, held by the engine. It knows its groups
    (codes in file order, each group's metadata) at once and builds a group's
    typed Arrow table only when asked: ``doc["LOCA"]`` or
    ``doc.table("LOCA", keys=False, content_hash=True)``.

    ``emit()`` writes the document back as AGS4 text; ``validate()`` checks
    its source. ``native`` is the engine's ``Reading``, ``raw`` the engine's
    result dictionary.

    Example::

        >>> doc = borelith.read("site.ags")
        >>> doc.codes
        ('PROJ', 'TRAN', 'UNIT', 'TYPE', 'ABBR', 'LOCA', 'GEOL', 'SAMP', 'ISPT')
        >>> doc.groups["LOCA"].num_rows
        2
        >>> frames = doc.to_pandas()  # every group
    """

    __slots__ = ("raw", "native", "codes", "groups", "tran_ags", "_source")

    def __init__(self, raw: _Parsed, source: dict[str, Any]) -> None:
        self.raw = raw
        self.native = raw["_handle"]
        self.codes: tuple[str, ...] = tuple(raw["group_order"])
        self.groups: Mapping[str, Group] = MappingProxyType(
            {code: Group._from_engine(code, group) for code, group in raw["groups"].items()}
        )
        self.tran_ags: str | None = raw["tran_ags"]
        self._source = source

    def __len__(self) -> int:
        return len(self.groups)

    def __iter__(self) -> Iterator[str]:
        return iter(self.groups)

    def __contains__(self, code: object) -> bool:
        return code in self.groups

    def __getitem__(self, code: str) -> Table:
        return self.table(code)

    def table(self, code: str, *, keys: bool = True, content_hash: bool = False) -> Table:
        """The typed Arrow table of a group, built now. ``keys`` adds the row
        identity columns ``_id`` and ``_parent_id``; ``content_hash`` adds a
        fingerprint of each row's values. A code the document lacks raises
        KeyError.

        Example::

            >>> doc.table("SAMP", keys=False).to_arrow().column_names[0]
            'LOCA_ID'
        """
        group = self.groups[code]
        with native_errors():
            native = self.native.table_for(code, content_hash=content_hash, with_keys=keys)
        return Table(native, group)

    @overload
    def to_arrow(self, code: str, *, keys: bool = ..., content_hash: bool = ...) -> pyarrow.Table: ...
    @overload
    def to_arrow(
        self, code: None = ..., *, keys: bool = ..., content_hash: bool = ...
    ) -> dict[str, pyarrow.Table]: ...

    def to_arrow(
        self, code: str | None = None, *, keys: bool = True, content_hash: bool = False
    ) -> pyarrow.Table | dict[str, pyarrow.Table]:
        """One group as a pyarrow Table, or every group as a dict of them
        (needs pyarrow).

        Example::

            >>> tables = doc.to_arrow()
            >>> tables["GEOL"].num_rows
            4
        """
        if code is not None:
            return self.table(code, keys=keys, content_hash=content_hash).to_arrow()
        return {c: self.table(c, keys=keys, content_hash=content_hash).to_arrow() for c in self.groups}

    @overload
    def to_pandas(self, code: str, *, keys: bool = ..., content_hash: bool = ...) -> pandas.DataFrame: ...
    @overload
    def to_pandas(
        self, code: None = ..., *, keys: bool = ..., content_hash: bool = ...
    ) -> dict[str, pandas.DataFrame]: ...

    def to_pandas(
        self, code: str | None = None, *, keys: bool = True, content_hash: bool = False
    ) -> pandas.DataFrame | dict[str, pandas.DataFrame]:
        """One group as a pandas DataFrame, or every group as a dict of them
        (needs pandas and pyarrow).

        Example::

            >>> frames = borelith.read("site.ags").to_pandas(keys=False)
            >>> frames["LOCA"]["LOCA_ID"].tolist()
            ['BH00001', 'BH00002']
        """
        if code is not None:
            return self.table(code, keys=keys, content_hash=content_hash).to_pandas()
        return {c: self.table(c, keys=keys, content_hash=content_hash).to_pandas() for c in self.groups}

    @overload
    def to_polars(self, code: str, *, keys: bool = ..., content_hash: bool = ...) -> polars.DataFrame: ...
    @overload
    def to_polars(
        self, code: None = ..., *, keys: bool = ..., content_hash: bool = ...
    ) -> dict[str, polars.DataFrame]: ...

    def to_polars(
        self, code: str | None = None, *, keys: bool = True, content_hash: bool = False
    ) -> polars.DataFrame | dict[str, polars.DataFrame]:
        """One group as a polars DataFrame, or every group as a dict of them
        (needs polars).

        Example::

            >>> doc.to_polars("LOCA").height
            2
        """
        if code is not None:
            return self.table(code, keys=keys, content_hash=content_hash).to_polars()
        return {c: self.table(c, keys=keys, content_hash=content_hash).to_polars() for c in self.groups}

    def emit(self) -> str:
        """The document written back as AGS4 text: every group once, in file
        order, each record quoted, the DATA values exactly as read.

        Example::

            pathlib.Path("copy.ags").write_text(doc.emit(), newline="")
        """
        with native_errors():
            return str(self.native.emit())

    def validate(self, **options: Any) -> CheckResult:
        """Checks the document's source; the keywords are those of
        ``borelith.check`` (the encoding of ``read`` applies unless given).

        Example::

            >>> borelith.read("site.ags").validate(warnings=True).valid
            True
        """
        from ._check import check

        source = self._source
        options.setdefault("encoding", source.get("encoding"))
        if "path" in source:
            return check(source["path"], **options)
        if "text" in source:
            return check(text=source["text"], **options)
        return check(source["data"], **options)

    def __repr__(self) -> str:
        groups = " ".join(f"{g.code}({g.num_rows})" for g in self.groups.values())
        return f"<Document {len(self.groups)} groups: {groups}>"


def read(source: Source | None = None, *, text: str | None = None, encoding: str | None = None) -> Document:
    """Reads an AGS4 document: a path (str or os.PathLike) or bytes as
    ``source``, or a str as ``text``; ``encoding`` labels the bytes of a path
    or bytes (None: UTF-8). Bytes that do not decode read as U+FFFD; a
    document without any GROUP row raises ``NotAGS4Error``.

    Example::

        >>> doc = borelith.read("site.ags")
        >>> doc["LOCA"].to_arrow().num_rows
        2
    """
    args = source_args(source, text)
    with about(source), native_errors():
        raw = succeeded(_native.parse_arrow(**args, encoding=encoding))
    return Document(raw, {**args, "encoding": encoding})


@dataclass(frozen=True, slots=True)
class CompatGroup:
    """One group of ``read_compat``: its headings, the lines of its rows, the
    DATA rows whose field count differs from the headings (``ragged``:
    pairs of line and field count) and its all-text table (``table``, or
    None for a group not selected). The table's columns are positional:
    ``HEADING`` (the tags "UNIT", "TYPE", then "DATA" for every row) and
    ``c0``, ``c1``, ... for the headings in order.

    Example::

        >>> g = borelith.read_compat("site.ags").groups["LOCA"]
        >>> g.headings[0], g.ragged
        ('LOCA_ID', ())
    """

    code: str
    headings: tuple[str, ...]
    line: int
    heading_line: int | None
    unit_line: int | None
    type_line: int | None
    line_numbers: tuple[int, ...]
    ragged: tuple[tuple[int, int], ...]
    table: Any

    @property
    def columns(self) -> tuple[str, ...]:
        """The column names of the frame, python-ags4's: "HEADING" and the
        headings, a name met again taking "_1", "_2", ... as it does
        (``LOCA_ID``, ``LOCA_ID_1``), so that every column has a name of
        its own.

        Example::

            >>> borelith.read_compat("twice.ags")["LOCA"].columns[:3]
            ('HEADING', 'LOCA_ID', 'LOCA_ID_1')
        """
        names: list[str] = []
        taken: set[str] = set()
        repeats: dict[str, int] = {}
        for name in ("HEADING", *self.headings):
            unique = name
            while unique in taken:
                repeats[name] = repeats.get(name, 0) + 1
                unique = f"{name}_{repeats[name]}"
            names.append(unique)
            taken.add(unique)
        return tuple(names)

    def to_arrow(self) -> pyarrow.Table:
        """The table with python-ags4's column names (``columns``) (needs
        pyarrow).

        Example::

            >>> g.to_arrow().column_names[:2]
            ['HEADING', 'LOCA_ID']
        """
        if self.table is None:
            raise KeyError(f"{self.code} was not among the groups read")
        pa = require("pyarrow", "CompatGroup.to_arrow()")
        with native_errors():
            return pa.table(self.table).rename_columns(list(self.columns))

    def to_pandas(self) -> pandas.DataFrame:
        """The table as a pandas DataFrame of text in python-ags4's layout:
        columns "HEADING" and the headings, first rows UNIT and TYPE (needs
        pandas and pyarrow).

        Example::

            >>> g.to_pandas().iloc[0]["HEADING"]
            'UNIT'
        """
        require("pandas", "CompatGroup.to_pandas()")
        return self.to_arrow().to_pandas()


class CompatDocument:
    """An AGS4 document as all-text tables in python-ags4's layout, read by
    ``read_compat``: ``groups`` maps each code to a ``CompatGroup``;
    ``group_records`` lists every GROUP row (code, line), repeats included.
    ``to_pandas()`` gives the dict of DataFrames that python-ags4's
    ``AGS4_to_dataframe`` gives. ``raw`` is the engine's result dictionary.

    Example::

        >>> frames = borelith.read_compat("site.ags").to_pandas()
        >>> frames["LOCA"].columns[:2].tolist()
        ['HEADING', 'LOCA_ID']
    """

    __slots__ = ("raw", "codes", "groups", "group_records", "tran_ags")

    def __init__(self, raw: _CompatParsed) -> None:
        self.raw = raw
        self.codes: tuple[str, ...] = tuple(raw["group_order"])
        self.tran_ags: str | None = raw["tran_ags"]
        self.group_records: tuple[tuple[str, int], ...] = tuple(raw["group_records"])
        self.groups: Mapping[str, CompatGroup] = MappingProxyType(
            {
                code: CompatGroup(
                    code=code,
                    headings=tuple(g["headings"]),
                    line=g["group_line"],
                    heading_line=g["heading_line"],
                    unit_line=g["unit_line"],
                    type_line=g["type_line"],
                    line_numbers=tuple(g["line_numbers"]),
                    ragged=tuple(g["ragged"]),
                    table=g.get("table"),
                )
                for code, g in raw["groups"].items()
            }
        )

    def __len__(self) -> int:
        return len(self.groups)

    def __iter__(self) -> Iterator[str]:
        return iter(self.groups)

    def __contains__(self, code: object) -> bool:
        return code in self.groups

    def __getitem__(self, code: str) -> CompatGroup:
        return self.groups[code]

    @overload
    def to_pandas(self, code: str) -> pandas.DataFrame: ...
    @overload
    def to_pandas(self, code: None = ...) -> dict[str, pandas.DataFrame]: ...

    def to_pandas(self, code: str | None = None) -> pandas.DataFrame | dict[str, pandas.DataFrame]:
        """One group's DataFrame, or a dict of every group read with a table.

        Example::

            >>> borelith.read_compat("site.ags").to_pandas("LOCA").shape
            (4, 9)
        """
        if code is not None:
            return self.groups[code].to_pandas()
        return {c: g.to_pandas() for c, g in self.groups.items() if g.table is not None}

    def __repr__(self) -> str:
        return f"<CompatDocument {len(self.groups)} groups: {' '.join(self.codes)}>"


def read_compat(
    source: Source | None = None,
    *,
    text: str | None = None,
    encoding: str | None = None,
    groups: Iterable[str] | None = None,
) -> CompatDocument:
    """Reads an AGS4 document as all-text tables in python-ags4's layout,
    every cell as written (source, text and encoding as for ``read``).
    ``groups`` limits the tables built to those codes (None or an empty list:
    every group); every group's metadata is read either way.

    Example::

        >>> doc = borelith.read_compat("site.ags", groups=["LOCA"])
        >>> doc.to_pandas("LOCA").iloc[2]["LOCA_ID"]
        'BH00001'
    """
    if isinstance(groups, str):
        raise TypeError("groups must be a list of group codes, not a str")
    only = None if groups is None else list(groups)
    with about(source), native_errors():
        raw = succeeded(_native.parse_compat_arrow(**source_args(source, text), encoding=encoding, only_groups=only))
    return CompatDocument(raw)
