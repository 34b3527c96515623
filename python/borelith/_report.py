"""One self-contained HTML page per delivery: ``report``. The verdict and the
findings are the engine's; the site plan and the strip logs are drawn as SVG
from the document's typed Arrow tables; the page is put together from the
Jinja2 templates beside this module, with its style, script and data inline,
so that it opens offline and asks for nothing over the network. pyarrow and
Jinja2 are imported only when a report is made (``borelith[report]``)."""
from __future__ import annotations

import base64
import collections
import datetime
import functools
import hashlib
import json
import os
import re
from dataclasses import dataclass
from typing import Any

import _borelith_native as _native

from ._check import SEVERITIES, CheckResult, check, rules
from ._dictionary import DictGroup, abbreviations, groups
from ._document import Document, Group, read
from ._errors import DictionaryError, about, native_errors
from ._extras import require
from ._site_plan import site_plan
from ._source import Bytes, PathLike, Source, read_bytes, source_args, write_file
from ._strip_log import strip_logs

__all__ = ["Report", "report"]

# Rows of PROJ and TRAN shown in the summary (each should hold one).
DETAIL_ROWS = 5


@dataclass(frozen=True, slots=True)
class Report:
    """A report written by ``report``: the page (``data``, UTF-8 HTML), the
    check it shows (``result``) and what its pictures hold: locations placed
    on the site plan and listed without coordinates, strip logs drawn.

    Example::

        >>> r = borelith.report("site.ags", "site.html")
        >>> r.result.valid, r.located, r.strip_logs
        (True, 7, 7)
    """

    name: str
    data: bytes
    result: CheckResult
    located: int
    unlocated: int
    strip_logs: int

    def __repr__(self) -> str:
        verdict = "valid" if self.result.valid else "invalid"
        return (
            f"<Report {self.name} {verdict}: {self.result.count} findings, {self.located} located, "
            f"{self.unlocated} without coordinates, {self.strip_logs} strip logs, {len(self.data):,} bytes>"
        )


def rule_id(key: str) -> str:
    """The catalogue id of a findings key: its last word ("AGS Format Rule
    10a" -> "10a", "Warning (Related to Rule 7)" -> "7", "DICT")."""
    match = re.search(r"(\w+)\)?$", key)
    return match.group(1) if match else key


def script_json(text: str) -> Any:
    """JSON text made safe inside a <script> element: ``<``, ``>`` and ``&``
    occur in JSON only inside strings, where their escapes mean the same, so
    no cell text can close the element or open a comment."""
    from markupsafe import Markup

    return Markup(text.replace("&", "\\u0026").replace("<", "\\u003c").replace(">", "\\u003e"))


def csp_hash(text: str) -> str:
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


@functools.cache
def environment() -> Any:
    jinja2 = require("jinja2", "report()", "report")
    return jinja2.Environment(
        loader=jinja2.PackageLoader("borelith", "templates"),
        autoescape=True,
        trim_blocks=True,
        lstrip_blocks=True,
        undefined=jinja2.StrictUndefined,
        keep_trailing_newline=True,
    )


@functools.cache
def inline_sources() -> tuple[Any, Any]:
    """The page's style sheet and script, as they go inline."""
    from markupsafe import Markup

    env = environment()
    return Markup(env.loader.get_source(env, "report.css")[0]), Markup(env.loader.get_source(env, "report.js")[0])


class Tables:
    """The document's typed tables as pyarrow tables, each built once.
    Called with a code, a table as the drawings read it, by heading: a
    heading named more than once keeps only its last column (the one the
    row keys read) and an empty heading none; ``whole`` keeps every
    column."""

    def __init__(self, pa: Any, doc: Document) -> None:
        self.pa, self.doc = pa, doc
        self.built: dict[str, Any] = {}
        self.drawn: dict[str, Any] = {}

    def whole(self, code: str) -> Any:
        if code not in self.doc.groups:
            return None
        if code not in self.built:
            with native_errors():
                self.built[code] = self.pa.table(self.doc.table(code, keys=False).native)
        return self.built[code]

    def __call__(self, code: str) -> Any:
        if code not in self.drawn:
            table = self.whole(code)
            if table is not None:
                last = {name: i for i, name in enumerate(table.column_names) if name}
                if len(last) < table.num_columns:
                    table = table.select(sorted(last.values()))
            self.drawn[code] = table
        return self.drawn[code]


def malformations(group: Group) -> list[str]:
    """What keeps a group from the shape the page reads it by: a HEADING,
    UNIT and TYPE row, one field of each per heading, every heading named
    once."""
    problems = []
    count = len(group.headings)
    for row, line, fields in (("HEADING", group.heading_line, None), ("UNIT", group.unit_line, group.units),
                              ("TYPE", group.type_line, group.types)):
        if line is None:
            problems.append(f"no {row} row")
        elif fields is not None and len(fields) != count:
            problems.append(f"its {row} row has {len(fields)} fields for {count} headings")
    named = collections.Counter(group.headings)
    empty = named.pop("", 0)
    if empty:
        problems.append("an empty heading" if empty == 1 else f"{empty} empty headings")
    problems.extend(f"heading {name} is named {times} times" for name, times in named.items() if times > 1)
    return problems


def summarise_findings(result: CheckResult) -> tuple[list[dict[str, Any]], dict[str, int], dict[str, list[int]]]:
    """Per rule key (in tier, then catalogue order): its tier, count and the
    catalogue's title; the count per group; the data rows (0-based) with
    findings per group."""
    per_rule: dict[str, list[Any]] = {}
    per_group: dict[str, int] = {}
    rows: dict[str, list[int]] = {}
    for finding in result.raw["findings"]:
        key = finding["rule"]
        entry = per_rule.get(key)
        if entry is None:
            entry = per_rule[key] = [finding.get("severity", "error"), 0]
        entry[1] += 1
        group = finding["group"]
        per_group[group] = per_group.get(group, 0) + 1
        row = finding.get("data_row")
        if row is not None:
            rows.setdefault(group, []).append(row - 1)
    catalogue = {r.rule: (i, r.title) for i, r in enumerate(rules())}
    summary = []
    for key, (severity, count) in per_rule.items():
        position, title = catalogue.get(rule_id(key), (len(catalogue), ""))
        tier = SEVERITIES.index(severity) if severity in SEVERITIES else len(SEVERITIES)
        summary.append({"key": key, "severity": severity, "count": count, "title": title, "order": (tier, position, key)})
    summary.sort(key=lambda r: r["order"])
    for rule in summary:
        del rule["order"]
    return summary, per_group, rows


def flagged_locations(pa: Any, pc: Any, tables: Tables, rows: dict[str, list[int]]) -> Any:
    """The LOCA_IDs of the rows that findings point at, in every group that
    has a LOCA_ID column."""
    found = []
    for code, indices in rows.items():
        table = tables(code)
        if table is None or "LOCA_ID" not in table.column_names:
            continue
        at = pa.array(indices, pa.int64())
        at = at.filter(pc.and_(pc.greater_equal(at, 0), pc.less(at, table.num_rows)))
        found.extend(pc.take(table["LOCA_ID"], at).cast(pa.string()).chunks)
    return pc.unique(pa.chunked_array(found, pa.string()))


def shown_value(value: Any) -> str:
    """A typed value of PROJ or TRAN as text: dates without a time of day
    as dates."""
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        if value.time() == datetime.time():
            return value.date().isoformat()
        return value.isoformat(timespec="seconds" if value.second else "minutes")
    return str(value)


def details(tables: Tables, dictionary: dict[str, DictGroup]) -> list[dict[str, Any]]:
    """PROJ and TRAN: per group its headings (every column, repeats
    included) with the dictionary's description and the values of its
    first rows."""
    shown = []
    for code in ("PROJ", "TRAN"):
        table = tables.whole(code)
        if table is None:
            continue
        first = table.slice(0, DETAIL_ROWS)
        described = {h.name: h.description for h in dictionary[code].headings} if code in dictionary else {}
        shown.append({
            "code": code,
            "contents": dictionary[code].contents if code in dictionary else "",
            "rows": [(h, described.get(h, ""), [shown_value(v) for v in first.column(i).to_pylist()])
                     for i, h in enumerate(table.column_names)],
            "count": table.num_rows,
            "shown": first.num_rows,
        })
    return shown


def legend_describer(pa: Any, pc: Any, tables: Tables, edition: str) -> Any:
    """A function from GEOL_LEG codes to their descriptions: the file's ABBR
    rows first, then the standard abbreviations."""

    def describe(codes: list[str]) -> dict[str, str]:
        found = {a.code: a.description for a in abbreviations(edition, heading="GEOL_LEG") if a.code in codes}
        abbr = tables("ABBR")
        if abbr is not None and {"ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"} <= set(abbr.column_names):
            # As text, whatever TYPE the file gives them.
            heading, abbreviation, description = (
                abbr[h].cast(pa.string()) for h in ("ABBR_HDNG", "ABBR_CODE", "ABBR_DESC"))
            mine = pc.fill_null(pc.and_(pc.equal(heading, "GEOL_LEG"),
                                        pc.is_in(abbreviation, value_set=pa.array(codes, pa.string()))), False)
            found.update(zip(abbreviation.filter(mine).to_pylist(), description.filter(mine).to_pylist()))
        return {code: text or "" for code, text in found.items()}

    return describe


def report(
    source: Source | None = None,
    dest: PathLike | None = None,
    *,
    text: str | None = None,
    name: str | None = None,
    edition: str | None = None,
    encoding: str | None = None,
    warnings: bool = True,
    fyi: bool = True,
    check_files: bool = False,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
) -> Report:
    """Writes the report of one AGS4 delivery: a single HTML page that
    needs no network (style, script and pictures inline), opens in any
    current browser and prints. It shows the summary (file, size, SHA-256,
    edition, verdict, counts per tier, engine, PROJ and TRAN), every finding
    (grouped by rule with the catalogue's title; filterable by severity,
    rule and group; searchable), the groups with their headings, units and
    types, a site plan of LOCA drawn to scale, and strip logs of GEOL with
    samples, in-situ tests and water strikes at their depths.

    ``source`` is a path or the document's bytes (or ``text`` a str);
    ``dest`` is where the page is written (None: only returned in
    ``data``; never the source itself); ``name`` is the file name shown (default: the path's base
    name). The check options are those of ``borelith.check``; warnings and
    FYI findings are included unless switched off. Needs pyarrow and Jinja2
    (``pip install 'borelith[report]'``).

    Example::

        >>> r = borelith.report("site.ags", "site.html")
        >>> r
        <Report site.ags valid: 0 findings, 7 located, 0 without coordinates, 7 strip logs, ...>
    """
    pa = require("pyarrow", "report()", "report")
    pc = require("pyarrow.compute", "report()", "report")
    env = environment()
    given = source_args(source, text)  # refuses what is not one document
    path = str(given["path"]) if "path" in given else None
    if text is not None:
        data, encoding, shown = text.encode("utf-8"), None, "<text>"
    else:
        assert source is not None
        data, shown = read_bytes(source), "<bytes>" if path is None else os.path.basename(path)
    shown = name if name is not None else shown

    options: dict[str, Any] = dict(edition=edition, encoding=encoding, warnings=warnings, fyi=fyi,
                                   dictionary=dictionary, replace_dictionary=replace_dictionary)
    # The check reads the path only when it must look beside it (FILE/).
    checked = path if check_files and path is not None else data
    with about(source):
        result = check(checked, check_files=check_files, **options)
        doc = read(data, encoding=encoding)
    try:
        standard = dict(groups(result.edition))
    except (DictionaryError, KeyError):
        standard = dict(groups())
    tables = Tables(pa, doc)

    rule_summary, per_group, finding_rows = summarise_findings(result)
    flagged = flagged_locations(pa, pc, tables, finding_rows)
    plan = site_plan(pa, pc, tables("LOCA"), flagged)
    logs = strip_logs(pa, pc, tables, doc.codes, standard, legend_describer(pa, pc, tables, result.edition), flagged)

    group_rows = []
    for index, code in enumerate(doc.codes):
        group, known = doc.groups[code], standard.get(code)
        missing = ("",) * len(group.headings)
        named = [h for h in group.headings if h]
        group_rows.append({
            "code": code, "anchor": index, "line": group.line, "rows": group.num_rows,
            "contents": known.contents if known else None, "parent": known.parent if known else None,
            "columns": list(zip(group.headings, group.units + missing, group.types + missing)),
            "findings": per_group.get(code, 0), "malformed": malformations(group),
            "repeats": len(set(named)) < len(named),
        })
    page_data = {
        "groups": {row["code"]: row["anchor"] for row in group_rows},
        "rules": rule_summary,
        "plan": {"names": plan.names, "logs": {log.name: log.anchor for log in logs.logs}},
    }
    ndjson = result.to_ndjson()
    findings_json = "[" + ndjson.rstrip("\n").replace("\n", ",") + "]"

    style, script = inline_sources()

    html = env.get_template("report.html").render(
        name=shown,
        size=len(data),
        sha256=hashlib.sha256(data).hexdigest(),
        result=result,
        tiers={"warning": warnings, "fyi": fyi},
        engine_version=_native.engine_version(),
        engine_fingerprint=_native.engine_fingerprint(),
        details=details(tables, standard),
        rules=rule_summary,
        groups=group_rows,
        group_codes=sorted(per_group),
        known_groups=page_data["groups"],
        plan=plan,
        logs=logs,
        style=style,
        script=script,
        csp=f"default-src 'none'; img-src data:; style-src '{csp_hash(style)}'; script-src '{csp_hash(script)}'",
        findings_json=script_json(findings_json),
        page_json=script_json(json.dumps(page_data, ensure_ascii=False, separators=(",", ":"))),
    )
    page = html.encode("utf-8")
    if dest is not None:
        write_file(dest, page, sources=[source])
    return Report(name=shown, data=page, result=result, located=plan.located,
                  unlocated=plan.unlocated_count, strip_logs=len(logs.logs))
