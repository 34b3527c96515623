"""Merging documents: ``merge``, its warnings and its revisions."""
from __future__ import annotations

import json
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import _borelith_native as _native

from ._errors import native_errors, succeeded
from ._source import PathLike, Source, is_path, path_text, read_bytes, shown_text, write_file
from ._write import Tran, tran_arguments

if TYPE_CHECKING:
    from _borelith_native import _Merged

__all__ = ["CodeSpelling", "CodeCaseNote", "MergeWarning", "Revision", "MergeResult", "merge"]


@dataclass(frozen=True, slots=True)
class CodeSpelling:
    """One spelling of an abbreviation code and the inputs (0-based, in
    argument order) that use it.

    Example::

        >>> note.spellings[0].code, note.spellings[0].inputs
        ('cp', (1,))
    """

    code: str
    inputs: tuple[int, ...]


@dataclass(frozen=True, slots=True)
class CodeCaseNote:
    """ABBR codes under one heading that differ only by letter case: the
    spellings met, the standard spelling if one matches (``suggested``) and
    the spelling they were rewritten to (``resolved``, None when left).

    Example::

        >>> w.case.heading, w.case.resolved
        ('LOCA_TYPE', 'CP')
    """

    heading: str
    spellings: tuple[CodeSpelling, ...]
    suggested: str | None
    resolved: str | None


@dataclass(frozen=True, slots=True)
class MergeWarning:
    """Something a merge settled on its own: a ``kind`` ("type_promoted",
    "tran_not_stamped", "abbr_code_case", ...), the group and heading it is
    about, the ``message``, and for "abbr_code_case" the ``case`` note.

    Example::

        >>> [w.kind for w in borelith.merge(["a.ags", "b.ags"]).warnings]
        ['tran_not_stamped']
    """

    kind: str
    group: str | None
    heading: str | None
    message: str
    case: CodeCaseNote | None = None

    @classmethod
    def _from_engine(cls, w: Mapping[str, Any]) -> MergeWarning:
        case = w.get("case")
        note = None
        if case is not None:
            note = CodeCaseNote(
                heading=case["heading"],
                spellings=tuple(CodeSpelling(s["code"], tuple(s["inputs"])) for s in case["spellings"]),
                suggested=case["suggested"],
                resolved=case["resolved"],
            )
        return cls(kind=w["kind"], group=w["group"], heading=w["heading"], message=w["message"], case=note)


@dataclass(frozen=True, slots=True)
class Revision:
    """A keyed row of an earlier input that a later one replaced with other
    values: the group, the row's KEY values, the headings that changed and
    the index (0-based, argument order) of the input that won.

    Example::

        >>> r = result.revisions[0]
        >>> r.group, r.key, r.changed, r.winner
        ('LOCA', ('BH00001',), ('LOCA_FDEP',), 1)
    """

    group: str
    key: tuple[str, ...]
    changed: tuple[str, ...]
    winner: int


class MergeResult:
    """The outcome of ``merge``: the merged document (``data``), the
    warnings and the revisions. ``raw`` is the engine's result dictionary;
    ``warnings_json()`` and ``revisions_json()`` give its texts.

    Example::

        >>> result = borelith.merge(["a.ags", "b.ags"], "merged.ags")
        >>> len(result.revisions)
        1
    """

    __slots__ = ("raw", "warnings", "revisions")

    def __init__(self, raw: _Merged) -> None:
        self.raw = raw
        self.warnings: tuple[MergeWarning, ...] = tuple(
            MergeWarning._from_engine(w) for w in json.loads(raw["warnings_json"])
        )
        self.revisions: tuple[Revision, ...] = tuple(
            Revision(r["group"], tuple(r["key"]), tuple(r["changed"]), r["winner_filename"])
            for r in json.loads(raw["revisions_json"])
        )

    @property
    def data(self) -> bytes:
        """The merged AGS4 document."""
        return bytes(self.raw["merged"])

    @property
    def valid(self) -> bool:
        """Whether the merged document passes the rules: the engine checks
        what it writes, and an error it finds there is the warning
        "merged_invalid", which names the rules. A merge does what it is
        asked even so; ``check(result.data)`` gives the findings.

        Example::

            >>> borelith.merge(["day1.ags", "day2.ags"]).valid  # two TRAN rows
            False
        """
        return not any(w.kind == "merged_invalid" for w in self.warnings)

    def warnings_json(self) -> str:
        """The engine's JSON of the warnings, byte for byte.

        Example::

            json.loads(result.warnings_json())[0]["kind"]
        """
        return str(self.raw["warnings_json"])

    def revisions_json(self) -> str:
        """The engine's JSON of the revisions, byte for byte.

        Example::

            json.loads(result.revisions_json())[0]["winner_filename"]
        """
        return str(self.raw["revisions_json"])

    def __repr__(self) -> str:
        return f"<MergeResult {len(self.data)} bytes, {len(self.warnings)} warnings, {len(self.revisions)} revisions>"


def merge(
    sources: Iterable[Source],
    dest: PathLike | None = None,
    *,
    edition: str | None = None,
    encoding: str | None = None,
    on_type_clash: str = "error",
    on_missing_tran: str = "reconcile",
    tran: Tran | Mapping[str, str] | None = None,
    dict_rows: str = "keep",
    row_order: str = "input",
    on_code_case: str = "keep",
    recode: Mapping[str, Mapping[str, str]] | None = None,
) -> MergeResult:
    """Merges two or more AGS4 documents (paths or bytes) in order: a later
    input's keyed row replaces an earlier one. With ``dest`` the merged
    document is also written there (never onto one of the inputs: that is
    an ``ArgumentError``).

    ``on_type_clash`` ("error", "widen", "promote") settles inputs that
    disagree on a TYPE; ``on_missing_tran`` ("reconcile", "error") an input
    without TRAN; ``tran`` stamps the merged TRAN group; ``dict_rows``,
    ``row_order``, ``on_code_case`` and ``recode`` are as for ``write`` and
    ``fix``. A refused merge raises a ``MergeError``; one for a TYPE or
    UNIT clash names the inputs that declared each (a path as given, bytes
    by their place in ``sources``: "input 1").

    Example::

        >>> result = borelith.merge(["a.ags", "b.ags"], on_type_clash="promote")
        >>> [w.kind for w in result.warnings]
        ['tran_not_stamped', 'type_promoted']
    """
    if isinstance(sources, (str, bytes)):
        raise TypeError("sources must be a list of paths or bytes")
    sources = list(sources)
    files = [read_bytes(s) for s in sources]
    with native_errors():
        raw = _native.merge_files(
            files,
            on_type_clash=on_type_clash,
            on_missing_tran=on_missing_tran,
            dict_version=edition,
            encoding=encoding,
            **tran_arguments(tran),
            dict_rows=dict_rows,
            row_order=row_order,
            on_code_case=on_code_case,
            recode=None if recode is None else {h: dict(m) for h, m in recode.items()},
            # A TYPE or UNIT clash names the inputs that declared each text:
            # a path as given, bytes by their place ("input 1").
            names=[shown_text(path_text(s)) if is_path(s) else "" for s in sources],
        )
    result = MergeResult(succeeded(raw, sources))
    if dest is not None:
        write_file(dest, result.data, sources=sources)
    return result
