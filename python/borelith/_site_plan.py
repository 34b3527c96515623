"""The site plan of a report: the locations of LOCA drawn to scale from their
national grid coordinates (or their longitude and latitude when only those
are given), with a scale bar, a north arrow and a label per location where
one fits. Positions are computed on the Arrow columns; only what is drawn
becomes Python values."""
from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any

WIDTH = 960
MAX_HEIGHT = 640
MIN_HEIGHT = 240
MARGIN = 44
# A plan of more locations than this labels only those with findings (where
# they fit): thousands of labels are noise. Every mark is named on hover.
LABEL_LIMIT = 200
LABEL_CHARS = 24
# Locations without coordinates listed beside the plan; the rest are counted.
UNLOCATED_LISTED = 500
EARTH_RADIUS = 6_371_008.8  # mean radius in metres, for the scale of a longitude/latitude plan
# A lone location (or all at one point) is drawn in a square this wide, in metres.
LONE_SPAN = 100.0
# Locations closer together than this, in metres, are drawn as at one point:
# a smaller span has no scale a plan can be drawn at.
NEAR = 1e-3
# Grid coordinates farther than this from the origin, in metres, are on no
# site (nor on Earth), and their spans overflow the arithmetic of a plan.
FAR = 1e12


@dataclass
class SitePlan:
    """What the template draws: marks without and with findings, the names
    of the marks in drawing order, labels (x, y, text, anchor), the
    scale bar and the locations without coordinates."""

    headings: tuple[str, str] | None = None
    geographic: bool = False
    width: int = WIDTH
    height: int = MIN_HEIGHT
    located: int = 0
    # The marks as SVG, written here (from whole numbers only), not in the
    # template: thousands of them are the bulk of a plan.
    clean: str = ""
    flagged: str = ""
    names: list[str] = field(default_factory=list)
    labels: list[tuple[float, float, str, str]] = field(default_factory=list)
    scale: tuple[float, float, float, str] | None = None
    extent: str = ""
    unlocated: list[str] = field(default_factory=list)
    unlocated_count: int = 0
    note: str | None = None


def numeric_column(pa: Any, table: Any, name: str) -> Any:
    """The column as float64 when the engine typed it as a number, else
    None (a column typed as text is not read a second way here)."""
    if name not in table.column_names:
        return None
    column = table[name]
    kind = column.type
    if pa.types.is_floating(kind) or pa.types.is_integer(kind) or pa.types.is_decimal(kind):
        return column.cast(pa.float64())
    return None


def finite_pairs(pc: Any, x: Any, y: Any) -> Any:
    return pc.fill_null(pc.and_(pc.is_finite(x), pc.is_finite(y)), False)


def choose_coordinates(pa: Any, pc: Any, loca: Any) -> tuple[Any, Any, tuple[str, str] | None, Any, str, str | None]:
    """(x in metres, y in metres, headings, located mask, extent text,
    note): national grid coordinates when any row has both, else longitude
    and latitude; a mask of None when neither can be drawn."""
    notes = []
    for east, north, geographic in (("LOCA_NATE", "LOCA_NATN", False), ("LOCA_LON", "LOCA_LAT", True)):
        present = east in loca.column_names and north in loca.column_names
        x, y = numeric_column(pa, loca, east), numeric_column(pa, loca, north)
        if present and (x is None or y is None):
            notes.append(f"{east} and {north} are not typed as numbers in this file, so they are not drawn.")
            continue
        if x is None or y is None:
            continue
        located = finite_pairs(pc, x, y)
        if geographic:
            in_range = pc.and_(pc.less_equal(pc.abs(x), 180.0), pc.less_equal(pc.abs(y), 90.0))
            located = pc.and_(located, pc.fill_null(in_range, False))
        else:
            near = pc.fill_null(pc.and_(pc.less_equal(pc.abs(x), FAR), pc.less_equal(pc.abs(y), FAR)), False)
            far = pc.sum(pc.and_(located, pc.invert(near))).as_py() or 0
            if far:
                notes.append(f"{far} of the locations lie more than {FAR:.0e} m from the origin of {east} and "
                             f"{north}, so they are not drawn.")
            located = pc.and_(located, near)
        if not pc.any(located).as_py():
            continue
        xs, ys = pc.min_max(x.filter(located)).as_py(), pc.min_max(y.filter(located)).as_py()
        if not geographic:
            extent = (f"Easting {xs['min']:,.2f} to {xs['max']:,.2f} m, northing {ys['min']:,.2f} to "
                      f"{ys['max']:,.2f} m; north is grid north.")
            return x, y, (east, north), located, extent, " ".join(notes) or None
        # Equirectangular about the middle latitude: true to scale near the site.
        middle = (ys["min"] + ys["max"]) / 2
        metres = math.radians(1.0) * EARTH_RADIUS
        extent = (f"Longitude {xs['min']:.6f} to {xs['max']:.6f}, latitude {ys['min']:.6f} to {ys['max']:.6f}; "
                  f"drawn to scale at latitude {middle:.4f}, north up.")
        x, y = pc.multiply(x, metres * math.cos(math.radians(middle))), pc.multiply(y, metres)
        return x, y, (east, north), located, extent, " ".join(notes) or None
    return None, None, None, None, "", " ".join(notes) or None


def nice_length(target: float) -> float:
    """The largest 1, 2 or 5 times a power of ten not above ``target``."""
    power = 10.0 ** math.floor(math.log10(target))
    return max(step * power for step in (1, 2, 5) if step * power <= target)


def metres_text(length: float) -> str:
    return f"{length / 1000:g} km" if length >= 1000 else f"{length:g} m"


def place_labels(marks: list[tuple[str, int, int]]) -> list[tuple[float, float, str, str]]:
    """Labels (x, y, text, anchor) for as many marks as fit beside them
    without covering another label or mark, in the order given."""
    cell = 24.0
    boxes: dict[tuple[int, int], list[tuple[float, float, float, float]]] = {}

    def cells(box: tuple[float, float, float, float]) -> list[tuple[int, int]]:
        return [(i, j) for i in range(int(box[0] // cell), int(box[2] // cell) + 1)
                for j in range(int(box[1] // cell), int(box[3] // cell) + 1)]

    def free(box: tuple[float, float, float, float]) -> bool:
        return not any(box[0] < b[2] and b[0] < box[2] and box[1] < b[3] and b[1] < box[3]
                       for c in cells(box) for b in boxes.get(c, ()))

    def take(box: tuple[float, float, float, float]) -> None:
        for c in cells(box):
            boxes.setdefault(c, []).append(box)

    for _, x, y in marks:
        take((x - 4, y - 4, x + 4, y + 4))
    labels: list[tuple[float, float, str, str]] = []
    for name, x, y in marks:
        if len(labels) >= LABEL_LIMIT:
            break
        text = name if len(name) <= LABEL_CHARS else name[: LABEL_CHARS - 1] + "\u2026"
        width = 6.2 * len(text) + 2
        for x0, anchor, at in ((x + 6, "start", x + 6), (x - 6 - width, "end", x - 6)):
            box = (x0, y - 9, x0 + width, y + 3)
            if x0 >= 0 and x0 + width <= WIDTH and free(box):
                take(box)
                labels.append((at, y + 3, text, anchor))
                break
    return labels


def dots(marks: list[tuple[str, int, int]]) -> str:
    """Marks as SVG dots: round-capped strokes of no length, the shortest
    shape to write thousands of."""
    return "".join([f'<path d="M{x} {y}h0"/>' for _, x, y in marks])


def site_plan(pa: Any, pc: Any, loca: Any, flagged: Any) -> SitePlan:
    """The site plan of a LOCA table (None when the document has none);
    ``flagged`` holds the LOCA_IDs that have findings."""
    if loca is None or "LOCA_ID" not in loca.column_names:
        return SitePlan(note="The file has no LOCA group with LOCA_ID, so there is nothing to place.")
    ids = loca["LOCA_ID"].cast(pa.string())
    x, y, headings, located, extent, note = choose_coordinates(pa, pc, loca)
    plan = SitePlan(note=note, extent=extent)
    if located is None:
        located = pc.fill_null(pa.nulls(len(ids), pa.bool_()), False)
    missing = ids.filter(pc.invert(located))
    plan.unlocated_count = len(missing)
    plan.unlocated = [name or "(no LOCA_ID)" for name in missing.slice(0, UNLOCATED_LISTED).to_pylist()]
    if headings is None:
        return plan
    plan.headings, plan.geographic = headings, headings[0] == "LOCA_LON"

    ids, x, y = ids.filter(located), x.filter(located), y.filter(located)
    xs, ys = pc.min_max(x).as_py(), pc.min_max(y).as_py()
    min_x, max_x, min_y, max_y = xs["min"], xs["max"], ys["min"], ys["max"]
    if max_x - min_x < NEAR and max_y - min_y < NEAR:
        min_x, max_x = min_x - LONE_SPAN / 2, max_x + LONE_SPAN / 2
        min_y, max_y = min_y - LONE_SPAN / 2, max_y + LONE_SPAN / 2
    room_w, room_h = WIDTH - 2 * MARGIN, MAX_HEIGHT - 2 * MARGIN
    scale = min(room_w / (max_x - min_x) if max_x > min_x else math.inf,
                room_h / (max_y - min_y) if max_y > min_y else math.inf)
    drawn_w, drawn_h = (max_x - min_x) * scale, (max_y - min_y) * scale
    plan.height = int(max(MIN_HEIGHT, math.ceil(drawn_h + 2 * MARGIN)))
    left, top = MARGIN + (room_w - drawn_w) / 2, (plan.height - drawn_h) / 2
    # Whole pixels: a plan 960 wide places a mark to a thousandth of the site.
    px = pc.round(pc.add(pc.multiply(pc.subtract(x, min_x), scale), left)).cast(pa.int32())
    py = pc.round(pc.add(pc.multiply(pc.subtract(max_y, y), scale), top)).cast(pa.int32())

    has_findings = pc.is_in(ids, value_set=flagged)
    marks: dict[bool, list[tuple[str, int, int]]] = {False: [], True: []}
    for name, mx, my, bad in zip(ids.to_pylist(), px.to_pylist(), py.to_pylist(), has_findings.to_pylist()):
        marks[bool(bad)].append((name or "(no LOCA_ID)", mx, my))
    # Marks with findings are drawn last, over the others, and labelled first.
    plan.located = len(marks[False]) + len(marks[True])
    plan.clean, plan.flagged = dots(marks[False]), dots(marks[True])
    plan.names = [name for name, _, _ in marks[False] + marks[True]]
    plan.labels = place_labels(marks[True] + marks[False] if plan.located <= LABEL_LIMIT else marks[True])
    length = nice_length(room_w / scale / 5)
    plan.scale = (MARGIN, plan.height - 18, round(length * scale, 1), metres_text(length))
    return plan
