"""The strip logs of a report: per location a depth column of its GEOL
strata, with its samples (SAMP), the tests and records of the dictionary's
groups that carry a depth (a ``<group>_TOP`` heading beside LOCA_ID, as ISPT)
and its water strikes (WSTG) marked at their depths. Rows are selected,
sorted and counted on the Arrow columns; only the rows drawn become Python
values."""
from __future__ import annotations

import math
from collections.abc import Callable, Mapping
from dataclasses import dataclass, field
from typing import Any

from ._dictionary import DictGroup
from ._site_plan import numeric_column

# What one page draws at most: enough logs to judge a delivery by, few enough
# that the page of a delivery of thousands of holes stays small. Locations
# with findings come first.
LOG_LIMIT = 10
STRATA_LIMIT = 100
MARKS_PER_LOG = 300
# Colours of legend codes and of test groups (classes c0.. and t0.. of the page).
STRATA_COLOURS = 12
TEST_COLOURS = 8
# Geometry of one log, in pixels: the template puts depth labels left of
# x 40, the strata column at 44 to 88, samples at 92, tests at 104, water
# strikes at 118 and descriptions from 132, in a width of 420. The column
# starts HEAD below the top; a description shows DESC_CHARS characters.
HEAD = 14
DESC_CHARS = 46
MAX_LOG_PX, MAX_SCALE, MIN_SCALE = 560.0, 40.0, 2.0
# Rows deeper (or higher) than this, in metres, are in no borehole: drawn,
# they would make a log millions of pixels tall.
DEEPEST = 20_000.0


@dataclass
class Layer:
    """One stratum drawn: its top and height in pixels (as written in the
    page), colour class, the legend code and description shown in it (when
    it is tall enough), and the whole row as its title."""

    y: str
    h: str
    text_y: str
    colour: int
    code: str
    text: str | None
    title: str


@dataclass
class Log:
    anchor: int
    name: str
    flagged: bool
    height: str
    # Each shape's pixel numbers as written in the page, and its title.
    layers: list[Layer] = field(default_factory=list)
    depths: list[tuple[str, str]] = field(default_factory=list)
    samples: list[tuple[str, str, str]] = field(default_factory=list)
    tests: list[tuple[str, int, str]] = field(default_factory=list)
    water: list[tuple[str, str]] = field(default_factory=list)


@dataclass
class StripLogs:
    logs: list[Log] = field(default_factory=list)
    candidates: int = 0
    scale: float = 0.0
    legend: list[tuple[int, str, str]] = field(default_factory=list)
    test_groups: list[tuple[int, str, str]] = field(default_factory=list)
    samples: bool = False
    water: bool = False
    notes: list[str] = field(default_factory=list)


@dataclass
class Source:
    """The rows of one group that a log draws: location, top depth and the
    group's other columns, as Arrow columns."""

    code: str
    table: Any  # columns loc, top and the group's own
    beyond: int = 0  # rows left out for a depth beyond DEEPEST


def depth_groups(dictionary: Mapping[str, DictGroup], codes: tuple[str, ...]) -> list[tuple[str, str]]:
    """The document's groups that the dictionary gives a LOCA_ID and a
    ``<group>_TOP`` heading, other than GEOL and SAMP (drawn on their own),
    with their dictionary titles."""
    found = []
    for code in codes:
        group = dictionary.get(code)
        if group is None or code in ("GEOL", "SAMP"):
            continue
        names = {h.name for h in group.headings}
        if "LOCA_ID" in names and f"{code}_TOP" in names:
            found.append((code, group.contents))
    return found


def depth_source(pa: Any, pc: Any, table: Any, code: str, top: str, keep: dict[str, str]) -> Source | None:
    """The rows of a table with a location and a finite depth, as columns
    loc, top and ``keep`` (output name -> heading); None when the table lacks
    LOCA_ID or a numeric depth."""
    if table is None or "LOCA_ID" not in table.column_names:
        return None
    depth = numeric_column(pa, table, top)
    if depth is None:
        return None
    columns = {"loc": table["LOCA_ID"].cast(pa.string()), "top": depth}
    for name, heading in keep.items():
        if heading in table.column_names:
            column = table[heading]
            columns[name] = numeric_column(pa, table, heading) if name == "base" else column.cast(pa.string())
        if columns.get(name) is None:
            columns[name] = pa.nulls(table.num_rows, pa.float64() if name == "base" else pa.string())
    rows = pa.table(columns)
    valid = pc.fill_null(pc.and_(pc.is_valid(rows["loc"]), pc.is_finite(rows["top"])), False)
    near = pc.less_equal(pc.abs(rows["top"]), DEEPEST)
    if "base" in columns:
        near = pc.and_(near, pc.fill_null(pc.invert(pc.greater(pc.abs(rows["base"]), DEEPEST)), True))
    near = pc.fill_null(near, False)
    beyond = pc.sum(pc.and_(valid, pc.invert(near))).as_py() or 0
    return Source(code, rows.filter(pc.and_(valid, near)), beyond)


def rows_by_location(pc: Any, source: Source | None, chosen: Any, limit: int) -> dict[str, list[dict[str, Any]]]:
    """The rows of the chosen locations, sorted by depth, at most ``limit``
    of them, grouped by location."""
    grouped: dict[str, list[dict[str, Any]]] = {}
    if source is None:
        return grouped
    rows = source.table.filter(pc.is_in(source.table["loc"], value_set=chosen))
    rows = rows.sort_by([("top", "ascending")]).slice(0, limit)
    for row in rows.to_pylist():
        grouped.setdefault(row["loc"], []).append(row)
    return grouped


def depth(value: float) -> str:
    return f"{value:.2f}"


def px(value: float) -> str:
    """A pixel position to a tenth, without a trailing ".0"."""
    text = f"{value:.1f}"
    return text[:-2] if text.endswith(".0") else text


def strip_logs(
    pa: Any,
    pc: Any,
    table: Callable[[str], Any],
    codes: tuple[str, ...],
    dictionary: Mapping[str, DictGroup],
    legend_names: Callable[[list[str]], dict[str, str]],
    flagged: Any,
) -> StripLogs:
    """The strip logs of a document. ``table`` gives a group's pyarrow
    table (None when absent); ``legend_names`` describes GEOL_LEG codes;
    ``flagged`` holds the LOCA_IDs that have findings."""
    result = StripLogs()
    geol = depth_source(pa, pc, table("GEOL"), "GEOL", "GEOL_TOP",
                        {"base": "GEOL_BASE", "leg": "GEOL_LEG", "desc": "GEOL_DESC"})
    samp = depth_source(pa, pc, table("SAMP"), "SAMP", "SAMP_TOP",
                        {"base": "SAMP_BASE", "type": "SAMP_TYPE", "ref": "SAMP_REF"})
    water = depth_source(pa, pc, table("WSTG"), "WSTG", "WSTG_DPTH", {})
    tests: list[Source] = []
    for code, contents in depth_groups(dictionary, codes):
        source = depth_source(pa, pc, table(code), code, f"{code}_TOP", {})
        if source is not None and source.table.num_rows:
            result.test_groups.append((len(tests) % TEST_COLOURS, code, contents))
            tests.append(source)
    sources = [s for s in (geol, samp, water, *tests) if s is not None]
    beyond = sum(s.beyond for s in sources)
    if beyond:
        result.notes.append(f"Rows with a depth beyond {DEEPEST:,.0f} m are not drawn: {beyond}.")
    if not sources:
        return result

    # The locations with something to draw: LOCA's order first, then any
    # other location named by the drawn groups; those with findings first.
    loca = table("LOCA")
    named = [s.table["loc"] for s in sources]
    if loca is not None and "LOCA_ID" in loca.column_names:
        named.insert(0, loca["LOCA_ID"].cast(pa.string()))
    everyone = pc.unique(pa.chunked_array([c for n in named for c in n.chunks], pa.string()))
    drawn_somewhere = pc.unique(pa.chunked_array([c for s in sources for c in s.table["loc"].chunks], pa.string()))
    candidates = everyone.filter(pc.is_in(everyone, value_set=drawn_somewhere))
    candidates = candidates.filter(pc.is_valid(candidates))
    result.candidates = len(candidates)
    bad = pc.fill_null(pc.is_in(candidates, value_set=flagged), False)
    first = pa.concat_arrays([candidates.filter(bad), candidates.filter(pc.invert(bad))]).slice(0, LOG_LIMIT)
    bad_names = set(first.filter(pc.fill_null(pc.is_in(first, value_set=flagged), False)).to_pylist())
    order = {name: i for i, name in enumerate(candidates.filter(pc.is_in(candidates, value_set=first)).to_pylist())}

    # Keep whole logs while the page's strata budget lasts.
    strata_counts: dict[str, int] = {}
    if geol is not None:
        counted = pc.value_counts(geol.table["loc"].filter(pc.is_in(geol.table["loc"], value_set=first)))
        strata_counts = {entry["values"]: entry["counts"] for entry in counted.to_pylist()}
    names: list[str] = []
    used = 0
    for name in first.to_pylist():
        count = strata_counts.get(name, 0)
        if names and used + count > STRATA_LIMIT:
            continue
        names.append(name)
        used += count
    names.sort(key=order.__getitem__)
    chosen = pa.array(names, pa.string())

    strata = rows_by_location(pc, geol, chosen, STRATA_LIMIT)
    samples = rows_by_location(pc, samp, chosen, MARKS_PER_LOG * len(names))
    strikes = rows_by_location(pc, water, chosen, MARKS_PER_LOG * len(names))
    test_rows = [rows_by_location(pc, s, chosen, MARKS_PER_LOG * len(names)) for s in tests]
    final_depths = final_depth_of(pa, pc, loca, chosen)

    deepest = 1.0
    for name in names:
        for rows in (strata.get(name, ()), samples.get(name, ()), strikes.get(name, ()),
                     *(t.get(name, ()) for t in test_rows)):
            for row in rows:
                deepest = max(deepest, row["top"], row.get("base") or 0.0)
        deepest = max(deepest, final_depths.get(name) or 0.0)
    result.scale = min(MAX_SCALE, max(MIN_SCALE, MAX_LOG_PX / deepest))

    codes_used = sorted({row["leg"] or "" for rows in strata.values() for row in rows})
    colour = {code: i % STRATA_COLOURS for i, code in enumerate(codes_used)}
    descriptions = legend_names([c for c in codes_used if c])
    result.legend = [(colour[c], c, descriptions.get(c, "")) for c in codes_used]
    for anchor, name in enumerate(names):
        log = draw_log(anchor, name, name in bad_names, result.scale, strata.get(name, []), samples.get(name, []),
                       [(i % TEST_COLOURS, s.code, rows.get(name, [])) for i, (s, rows) in enumerate(zip(tests, test_rows))],
                       strikes.get(name, []), colour, final_depths.get(name))
        result.logs.append(log)
    result.samples = any(log.samples for log in result.logs)
    result.water = any(log.water for log in result.logs)
    if result.candidates > len(result.logs):
        result.notes.append(
            f"Strip logs of {len(result.logs)} of the {result.candidates} locations with strata, samples, tests or "
            "water strikes are drawn (locations with findings first, then in file order); the others are left "
            "out to keep the page small."
        )
    if sum(map(len, strata.values())) < sum(strata_counts.get(n, 0) for n in names):
        result.notes.append(f"Only the first {STRATA_LIMIT} strata of the drawn locations are drawn.")
    return result


def final_depth_of(pa: Any, pc: Any, loca: Any, chosen: Any) -> dict[str, float]:
    """LOCA_FDEP of the chosen locations, where numeric."""
    if loca is None or "LOCA_ID" not in loca.column_names:
        return {}
    fdep = numeric_column(pa, loca, "LOCA_FDEP")
    if fdep is None:
        return {}
    ids = loca["LOCA_ID"].cast(pa.string())
    keep = pc.fill_null(pc.and_(pc.is_in(ids, value_set=chosen), pc.is_finite(fdep)), False)
    return dict(zip(ids.filter(keep).to_pylist(), fdep.filter(keep).to_pylist()))


def draw_log(
    anchor: int,
    name: str,
    flagged: bool,
    scale: float,
    strata: list[dict[str, Any]],
    samples: list[dict[str, Any]],
    tests: list[tuple[int, str, list[dict[str, Any]]]],
    strikes: list[dict[str, Any]],
    colour: dict[str, int],
    final_depth: float | None,
) -> Log:
    """One log's shapes, in pixels, from its rows sorted by depth."""
    top_depth = min([0.0] + [float(row["top"]) for row in strata])

    def y(value: float) -> float:
        return round(HEAD + (float(value) - top_depth) * scale, 1)

    bottom = max([final_depth or 0.0] + [row.get("base") or row["top"] for rows in
                                          (strata, samples, strikes, *(r for _, _, r in tests)) for row in rows])
    log = Log(anchor=anchor, name=name, flagged=flagged, height=px(y(bottom) + 12))
    last_label = -math.inf
    for i, row in enumerate(strata):
        top = row["top"]
        base = row["base"] if row["base"] is not None and math.isfinite(row["base"]) else None
        if base is None:
            base = strata[i + 1]["top"] if i + 1 < len(strata) else top
        code, desc = row["leg"] or "", row["desc"] or ""
        y0 = y(top)
        height = max(1.0, round(y(max(base, top)) - y0, 1))
        tall = height >= 12
        text = (desc if len(desc) <= DESC_CHARS else desc[: DESC_CHARS - 1] + "\u2026") if tall else None
        title = f"{depth(top)} to {depth(base)} m  {code}  {desc}".rstrip()
        log.layers.append(Layer(px(y0), px(height), px(y0 + 10), colour.get(code, 0), code if tall else "", text, title))
        for value, at in ((top, y0), (base, y0 + height)):
            if at - last_label >= 10:
                log.depths.append((px(at + 3), depth(value)))
                last_label = at
    for row in samples[:MARKS_PER_LOG]:
        y0 = y(row["top"])
        base, height, where = row.get("base"), 2.0, depth(row["top"])
        if base is not None and math.isfinite(base) and base > row["top"]:
            height, where = max(2.0, round(y(base) - y0, 1)), f"{where} to {depth(base)}"
        kind = " ".join(filter(None, (row.get("type"), row.get("ref"))))
        log.samples.append((px(y0), px(height), f"Sample {kind} at {where} m".replace("  ", " ")))
    for index, code, rows in tests:
        for row in rows[:MARKS_PER_LOG]:
            log.tests.append((px(y(row["top"]) - 4), index, f"{code} at {depth(row['top'])} m"))
    for row in strikes[:MARKS_PER_LOG]:
        log.water.append((px(y(row["top"]) - 8), f"Water strike at {depth(row['top'])} m"))
    return log
