"""Mechanical fixes: ``fix`` and the ledger of what it changed."""
from __future__ import annotations

import json
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import _borelith_native as _native

from ._check import Finding, Findings, findings_from_json, rules
from ._errors import about, error_for, native_errors, succeeded
from ._source import Bytes, PathLike, Source, dictionary_args, source_args, write_file

if TYPE_CHECKING:
    from _borelith_native import _Fixed

__all__ = ["Fix", "SkippedRewrite", "FixResult", "fix"]


@dataclass(frozen=True, slots=True)
class Fix:
    """One fix the engine applied: its ``kind`` ("normalize_crlf",
    "reformat_numeric", ...), a ``label`` saying what changed, the ``rule``
    key it answers, the ``line`` (or None) and its ``risk`` ("safe" or
    "risky").

    Example::

        >>> [f.kind for f in borelith.fix("site.ags").fixes]
        ['reformat_numeric']
    """

    kind: str
    label: str
    rule: str
    line: int | None
    risk: str

    @classmethod
    def _from_engine(cls, entry: Mapping[str, Any]) -> Fix:
        return cls(kind=entry["kind"], label=entry["label"], rule=entry["rule"], line=entry["line"], risk=entry["risk"])


@dataclass(frozen=True, slots=True)
class SkippedRewrite:
    """An abbreviation rewrite that ``fix`` left undone: the codes ``codes``
    under ``heading`` would have become ``target``, giving rows of ``group``
    the same KEY values ``key``.

    Example::

        >>> result.skipped[0].codes
        ('b',)
    """

    heading: str
    codes: tuple[str, ...]
    target: str
    group: str
    key: tuple[str, ...]


class FixResult(Findings):
    """The outcome of ``fix``: the fixed document (``data``), the fixes
    applied (``fixes``), the rewrites set aside (``skipped``), the findings
    left (``findings``), the edition the fixes ran against and the number of
    risky fixes not applied (``risky_available``). ``raw`` is the engine's
    result dictionary.

    Example::

        >>> result = borelith.fix("site.ags", "site.fixed.ags")
        >>> len(result.fixes), result.risky_available
        (3, 0)
    """

    __slots__ = ("raw", "fixes", "skipped", "findings")

    def __init__(self, raw: _Fixed) -> None:
        self.raw = raw
        self.fixes: tuple[Fix, ...] = tuple(Fix._from_engine(e) for e in raw["applied"])
        self.skipped: tuple[SkippedRewrite, ...] = tuple(
            SkippedRewrite(s["heading"], tuple(s["codes"]), s["target"], s["group"], tuple(s["key"]))
            for s in json.loads(raw["skipped_json"])
        )
        self.findings: tuple[Finding, ...] = findings_from_json(raw["findings_json"])

    @property
    def data(self) -> bytes:
        """The fixed document."""
        return bytes(self.raw["fixed"])

    @property
    def edition(self) -> str:
        """The edition the fixes ran against."""
        return str(self.raw["dict_version"])

    @property
    def resolution(self) -> str:
        """How the edition was chosen ("forced", "exact", ...)."""
        return str(self.raw["resolution"])

    @property
    def risky_available(self) -> int:
        """Risky fixes planned but not applied (0 with ``risky=True``)."""
        return int(self.raw["risky_available"])

    def to_json(self) -> str:
        """The engine's JSON of the findings left, byte for byte.

        Example::

            json.loads(result.to_json())
        """
        return str(self.raw["findings_json"])

    def __repr__(self) -> str:
        return (
            f"<FixResult {len(self.fixes)} fixes, {len(self.skipped)} skipped, {len(self.findings)} findings left, "
            f"{self.risky_available} risky available (edition {self.edition})>"
        )


def fix(
    source: Source | None = None,
    dest: PathLike | None = None,
    *,
    text: str | None = None,
    edition: str | None = None,
    encoding: str | None = None,
    risky: bool = False,
    only: Iterable[str] | None = None,
    exclude: Iterable[str] | None = None,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
    on_code_case: str = "keep",
    recode: Mapping[str, Mapping[str, str]] | None = None,
) -> FixResult:
    """Applies the mechanical fixes to a document and returns the fixed bytes
    with the ledger; with ``dest`` the fixed document is also written there
    (a ``dest`` that is the source itself is refused with ``ArgumentError``).

    ``risky`` also applies the fixes that can change meaning; ``only`` and
    ``exclude`` select fixes by rule id ("2a", "8", ...); a rule that no fix
    answers (``[r.rule for r in borelith.rules() if r.fixable]`` lists those
    that do) is refused with ``ArgumentError``. ``on_code_case``
    ("keep" or "standard") and ``recode`` (heading to {old code: new code})
    rewrite abbreviation codes. Source, edition, encoding and dictionary are
    as for ``check``.

    Example::

        >>> result = borelith.fix("site.ags", "site.fixed.ags")
        >>> borelith.check(result.data).valid
        True
    """
    only_ids, exclude_ids = _fix_rules("only", only), _fix_rules("exclude", exclude)
    with about(source), native_errors():
        raw = _native.fix_file(
            **source_args(source, text),
            dict_version=edition,
            encoding=encoding,
            include_risky=risky,
            only=only_ids,
            exclude=exclude_ids,
            **dictionary_args(dictionary),
            dict_replace=replace_dictionary,
            on_code_case=on_code_case,
            recode=None if recode is None else {h: dict(m) for h, m in recode.items()},
        )
        result = FixResult(succeeded(raw))
    if dest is not None:
        write_file(dest, result.data, sources=[source])
    return result


def fixed_rules() -> list[str]:
    """The rules that fixes answer, by id, as ``only`` and ``exclude`` take
    them (the engine's catalogue)."""
    return [r.rule for r in rules() if r.fixable]


def _fix_rules(name: str, ids: Iterable[str] | None) -> list[str] | None:
    """The rule ids of the filter ``name`` as a list for the engine. The
    engine lets a filter name any text and matches it against the rules its
    fixes answer, so that a mistyped or fixless rule would quietly select
    nothing: a run that reads as nothing to fix. Refused here instead,
    naming the rules that do have fixes (the engine's catalogue)."""
    if ids is None:
        return None
    if isinstance(ids, str):
        raise TypeError(f"{name} must be a list of rule ids, not a str")
    listed = list(ids)
    fixed = fixed_rules()
    for rule in listed:
        if isinstance(rule, str) and rule not in fixed:  # any other type is the engine's TypeError
            raise error_for(
                "bad_args",
                f'{name} names rule "{rule}", which no fix answers; the rules with fixes are '
                f"{', '.join(fixed[:-1])} and {fixed[-1]}",
            )
    return listed
