"""Checking a document: ``check``, its result and its findings, and the rule
catalogue."""
from __future__ import annotations

import functools
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import _borelith_native as _native

from ._errors import about, native_errors, succeeded
from ._extras import require
from ._source import Bytes, PathLike, Source, SourceArgs, dictionary_args, engine_path, read_bytes, source_args

if TYPE_CHECKING:
    import pandas
    from _borelith_native import _Checked, _Kept
    import pyarrow

    from ._certificate import Certificate

__all__ = ["Finding", "Findings", "CheckResult", "Rule", "check", "rules"]

SEVERITIES = ("error", "warning", "fyi")


@dataclass(frozen=True, slots=True)
class Finding:
    """One finding of a check: what is wrong (``message``), where (``group``,
    ``heading``, ``line``, ``data_row``, ``field_index``, ``char_span``) and
    under which rule (``rule``, the engine's rule key such as
    ``"AGS Format Rule 8"``), with its tier (``severity``: ``"error"``,
    ``"warning"`` or ``"fyi"``).

    Example::

        >>> f = borelith.check("site.ags").findings[0]
        >>> f.rule, f.group, f.line, f.severity
        ('AGS Format Rule 8', 'GEOL', 54, 'error')
    """

    rule: str
    group: str
    line: int | None
    message: str
    severity: str = "error"
    heading: str | None = None
    target: str = "line"
    field_index: int | None = None
    data_row: int | None = None
    char_span: tuple[int, int] | None = None

    @classmethod
    def _from_engine(cls, rule: str, finding: Mapping[str, Any]) -> Finding:
        """A finding from the engine's form of it (a finding dictionary of a
        check, or an entry of a findings JSON object) under its rule key."""
        span = finding.get("char_span")
        return cls(
            rule=rule,
            group=finding["group"],
            line=finding["line"],
            message=finding["desc"],
            severity=finding.get("severity", "error"),
            heading=finding.get("heading"),
            target=finding.get("target", "line"),
            field_index=finding.get("field_index"),
            data_row=finding.get("data_row"),
            char_span=None if span is None else (span[0], span[1]),
        )

    def __str__(self) -> str:
        where = self.group if self.line is None else f"{self.group} line {self.line}"
        return f"{self.rule} ({self.severity}) {where}: {self.message}"


def findings_from_json(text: str) -> tuple[Finding, ...]:
    """The findings of the engine's findings JSON, an object from rule key to
    the list of findings, in the engine's order."""
    import json  # not at import: a check that finds nothing never needs it

    by_rule: dict[str, list[dict[str, Any]]] = json.loads(text)
    return tuple(Finding._from_engine(rule, f) for rule, found in by_rule.items() for f in found)


def findings_table(findings: tuple[Finding, ...]) -> dict[str, list[Any]]:
    """The findings as columns, one row per finding."""
    return {
        "rule": [f.rule for f in findings],
        "severity": [f.severity for f in findings],
        "group": [f.group for f in findings],
        "heading": [f.heading for f in findings],
        "line": [f.line for f in findings],
        "data_row": [f.data_row for f in findings],
        "field_index": [f.field_index for f in findings],
        "target": [f.target for f in findings],
        "message": [f.message for f in findings],
    }


class Findings:
    """What every result with findings offers (``CheckResult``,
    ``FixResult``, ``WriteResult``): selecting findings and a table of them.

    Example::

        >>> errors = borelith.check("site.ags").filter(severity="error")
        >>> borelith.fix("site.ags").to_arrow().num_rows
        0
    """

    __slots__ = ()
    findings: tuple[Finding, ...]

    def filter(
        self,
        *,
        rule: str | None = None,
        group: str | None = None,
        severity: str | None = None,
        heading: str | None = None,
    ) -> tuple[Finding, ...]:
        """The findings that match every criterion given (exact matches;
        ``rule`` is the rule key, ``severity`` "error", "warning" or "fyi").

        Example::

            >>> result.filter(group="GEOL", severity="error")
            (Finding(rule='AGS Format Rule 8', group='GEOL', ...),)
        """
        if severity is not None and severity not in SEVERITIES:
            raise ValueError(f"severity must be one of {', '.join(SEVERITIES)}, not {severity!r}")
        return tuple(
            f
            for f in self.findings
            if (rule is None or f.rule == rule)
            and (group is None or f.group == group)
            and (severity is None or f.severity == severity)
            and (heading is None or f.heading == heading)
        )

    def to_arrow(self) -> pyarrow.Table:
        """The findings as a pyarrow Table, one row per finding (needs
        pyarrow).

        Example::

            >>> duckdb.sql("select rule, count(*) from t group by rule")  # t = result.to_arrow()
        """
        pa = require("pyarrow", "a table of findings")
        text, count = pa.string(), pa.uint32()
        schema = pa.schema(
            [("rule", text), ("severity", text), ("group", text), ("heading", text), ("line", count),
             ("data_row", count), ("field_index", count), ("target", text), ("message", text)]
        )
        return pa.table(findings_table(self.findings), schema=schema)

    def to_pandas(self) -> pandas.DataFrame:
        """The findings as a pandas DataFrame, one row per finding (needs
        pandas).

        Example::

            >>> result.to_pandas().groupby("group").size()
        """
        pd = require("pandas", "a pandas table of findings")
        frame = pd.DataFrame(findings_table(self.findings))
        for name in ("line", "data_row", "field_index"):
            frame[name] = frame[name].astype("UInt32")
        return frame


class CheckResult(Findings):
    """The outcome of one check: the verdict, the edition the rules ran
    against, the counts per tier and the findings.

    Iterating gives the findings; ``filter`` selects some of them;
    ``to_json()`` and ``to_ndjson()`` give the engine's own texts;
    ``to_arrow()`` and ``to_pandas()`` give a table of the findings.
    ``raw`` is the engine's result dictionary.

    Example::

        >>> result = borelith.check("site.ags", warnings=True)
        >>> result.valid, result.errors, result.warnings
        (True, 0, 2)
        >>> [f.rule for f in result.filter(severity="warning")]
        ['Warning (Related to Rule 7)', ...]
    """

    __slots__ = ("raw", "_findings", "_request")

    def __init__(self, raw: _Checked, request: dict[str, Any] | None = None) -> None:
        self.raw = raw
        self._findings: tuple[Finding, ...] | None = None
        self._request = request

    @property
    def findings(self) -> tuple[Finding, ...]:  # type: ignore[override]
        """Every finding, in the engine's order (by rule key, then as found);
        built on first use."""
        if self._findings is None:
            self._findings = tuple(Finding._from_engine(f["rule"], f) for f in self.raw["findings"])
        return self._findings

    @property
    def valid(self) -> bool:
        """Whether the document passed: no error finding (and no warning
        under ``warnings_as_errors``)."""
        return bool(self.raw["valid"])

    @property
    def exit_code(self) -> int:
        """0 for a valid document, 1 for an invalid one."""
        return int(self.raw["exit_code"])

    @property
    def source(self) -> str:
        """The name of what was checked: the path as given, ``"<text>"`` or
        ``"<bytes>"``."""
        return str(self.raw["file"])

    @property
    def edition(self) -> str:
        """The AGS4 edition the rules ran against ("4.1.1", ...)."""
        return str(self.raw["dict_version"])

    @property
    def resolution(self) -> str:
        """How the edition was chosen: "forced", "exact", "guessed",
        "fallback", "structural" or "replacement"."""
        return str(self.raw["resolution"])

    @property
    def certified(self) -> bool:
        """Whether a given certificate answered the check without running the
        rules again."""
        return bool(self.raw["certified"])

    @property
    def revalidate_reason(self) -> str | None:
        """Why a given certificate did not answer ("size_changed", ...), or
        None."""
        reason = self.raw["revalidate_reason"]
        return None if reason is None else str(reason)

    @property
    def errors(self) -> int:
        """The number of error findings."""
        return int(self.raw["errors"])

    @property
    def warnings(self) -> int:
        """The number of warning findings (0 unless asked for)."""
        return int(self.raw["warnings"])

    @property
    def fyi(self) -> int:
        """The number of FYI findings (0 unless asked for)."""
        return int(self.raw["fyi"])

    @property
    def count(self) -> int:
        """The number of findings of every tier."""
        return int(self.raw["count"])

    def __iter__(self) -> Iterator[Finding]:
        return iter(self.findings)

    def to_json(self) -> str:
        """The engine's findings report as JSON text, byte for byte.

        Example::

            pathlib.Path("site.json").write_text(result.to_json())
        """
        return str(self.raw["json"])

    def to_ndjson(self) -> str:
        """The engine's findings as newline-delimited JSON, byte for byte.

        Example::

            for line in result.to_ndjson().splitlines(): ...
        """
        return str(self.raw["ndjson"])

    def certify(self, checked_at: str | None = None) -> Certificate:
        """A certificate for the document this result checked, minted with the
        same edition, encoding and dictionary (the document is validated
        again with every tier; a document with error findings is refused).

        Example::

            borelith.read("site.ags").validate().certify().write("site.ags.idx")
        """
        from ._certificate import Certificate

        if self._request is None:
            raise ValueError("this result does not know its document")
        request = dict(self._request)
        if "path" in request:
            request["data"] = read_bytes(request.pop("path"))
        elif "text" in request:
            request["data"] = request.pop("text").encode()
            request.pop("encoding", None)
        return Certificate._mint(request, checked_at)

    def __repr__(self) -> str:
        verdict = "valid" if self.valid else "invalid"
        head = (
            f"<CheckResult {self.source} {verdict}: {self.errors} errors, {self.warnings} warnings, "
            f"{self.fyi} fyi (edition {self.edition})"
        )
        shown = "".join(f"\n  {f}" for f in self.findings[:3])
        more = f"\n  ... {len(self.findings) - 3} more" if len(self.findings) > 3 else ""
        return head + shown + more + ">"


def check(
    source: Source | None = None,
    *,
    text: str | None = None,
    edition: str | None = None,
    encoding: str | None = None,
    warnings: bool = False,
    fyi: bool = False,
    warnings_as_errors: bool = False,
    check_files: bool = False,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
    certificate: Certificate | None = None,
    strict_certificate: bool = False,
) -> CheckResult:
    """Checks one AGS4 document against the rules of its edition.

    ``source`` is a path (str or os.PathLike) or the document's bytes; a
    document held in a str is given as ``text``. ``edition`` forces an
    edition ("4.0.3" ... "4.2"; None or "auto" reads TRAN_AGS);
    ``encoding`` is the label of the source bytes (None: UTF-8).
    ``warnings`` and ``fyi`` add those tiers; ``warnings_as_errors`` makes
    warnings fail the document; ``check_files`` checks the FILE/ folder
    beside a path. ``dictionary`` is a custom dictionary (a path or bytes)
    layered over the standard one, or replacing it with
    ``replace_dictionary``. ``certificate`` may answer the check without
    running the rules; ``strict_certificate`` refuses one that does not
    match the source.

    An invalid document is a result (``valid`` False), not an exception; a
    source that cannot be checked raises a ``borelith.Error``.

    Example::

        >>> result = borelith.check("site.ags", warnings=True)
        >>> result.valid, result.edition
        (True, '4.1.1')
        >>> borelith.check(text=ags_text).errors
        0
    """
    request = _request(source_args(source, text), edition, encoding, dictionary, replace_dictionary)
    with about(source):
        raw = _run_check(request, warnings, fyi, warnings_as_errors, check_files, certificate, strict_certificate)
    return CheckResult(raw, request)


def check_and_keep(
    path: str,
    *,
    certificate: Certificate | None = None,
    edition: str | None = None,
    encoding: str | None = None,
    warnings: bool = False,
    fyi: bool = False,
    warnings_as_errors: bool = False,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
) -> tuple[CheckResult, _Kept]:
    """``check`` of a file that also hands back the document the engine
    parsed for it, so that a caller who checks and then reads parses once:
    the engine's kept reading (group metadata and the ``Reading``) and, in
    the result's ``raw["sha256"]``, the SHA-256 of exactly the bytes checked
    and kept."""
    request = _request({"path": engine_path(path)}, edition, encoding, dictionary, replace_dictionary)
    with about(path):
        raw = _run_check(request, warnings, fyi, warnings_as_errors, False, certificate, False, keep_reading=True)
    reading = raw.pop("reading")
    return CheckResult(raw, request), reading


def _request(
    source: SourceArgs, edition: str | None, encoding: str | None, dictionary: PathLike | Bytes | None,
    replace_dictionary: bool,
) -> dict[str, Any]:
    """The engine's arguments naming the document and its dictionary (what
    a certificate minted from the result needs again)."""
    return {**source, "dict_version": edition, "encoding": encoding, **dictionary_args(dictionary),
            "dict_replace": replace_dictionary}


def _run_check(
    request: dict[str, Any], warnings: bool, fyi: bool, warnings_as_errors: bool, check_files: bool,
    certificate: Certificate | None, strict_certificate: bool, keep_reading: bool = False,
) -> _Checked:
    with native_errors():
        raw = _native.run_check(
            **request,
            include_warnings=warnings,
            include_fyi=fyi,
            warnings_as_errors=warnings_as_errors,
            check_files=check_files,
            cert=None if certificate is None else certificate.native,
            strict_cert=strict_certificate,
            keep_reading=keep_reading,
        )
    return succeeded(raw)


@dataclass(frozen=True, slots=True)
class Rule:
    """One rule of the engine's catalogue: its id ("1" ... "20", "DICT"), a
    title, what is checked, the tiers it reports, whether a mechanical fix
    exists, and notes.

    Example::

        >>> borelith.rules()[0].title
        'Character set: the file shall be composed entirely of ASCII characters'
    """

    rule: str
    title: str
    checks: tuple[str, ...]
    severity: tuple[str, ...]
    fixable: bool
    observations: tuple[str, ...]


@functools.cache
def rules() -> tuple[Rule, ...]:
    """The rule catalogue, in the engine's order.

    Example::

        >>> [r.rule for r in borelith.rules() if r.fixable]
        ['1', ...]
    """
    import json

    with native_errors():
        catalogue = json.loads(_native.list_rules())
    return tuple(
        Rule(
            rule=r["rule"],
            title=r["title"],
            checks=tuple(r.get("checks", ())),
            severity=tuple(r.get("severity", ())),
            fixable=bool(r.get("fixable", False)),
            observations=tuple(r.get("observations", ())),
        )
        for r in catalogue["rules"]
    )

