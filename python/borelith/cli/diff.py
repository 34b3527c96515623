"""``bor diff``: what changed from one revision of a file to the next."""
from __future__ import annotations

import click

import borelith

from . import _options
from ._output import Output, plural

MARK = {"added": ("+", "green"), "removed": ("-", "red"), "changed": ("~", "yellow")}


def _cell(text: str | None) -> str:
    return "(none)" if text is None else repr(text) if text == "" else text


def _row(out: Output, row: borelith.RowDelta) -> None:
    mark, style = MARK.get(row.kind, ("?", "bold"))
    key = ", ".join(row.key) if row.key else "row"
    lines = " -> ".join(str(n) for n in (row.line_a, row.line_b) if n is not None)
    cells = "; ".join(f"{c.heading} {_cell(c.a)} -> {_cell(c.b)}" for c in row.cells)
    out.line("  ", (f"{mark} {key}", style), f" (line {lines})", f": {cells}" if cells else "")


@click.command()
@click.argument("a")
@click.argument("b")
@click.option("--format", "fmt", type=click.Choice(["text", "json"]), default="text", show_default=True,
              help="text: the changes by group and row; json: the engine's delta.")
@_options.edition
@_options.encoding
def command(a: str, b: str, fmt: str, edition: str | None, encoding: str | None) -> int:
    """Compare two revisions of an AGS4 file, A the earlier and B the later:
    groups added and removed, and per group the headings and the rows added,
    removed and changed (rows are paired by KEY), with the changed cells.
    The exit status is 0 when the files hold the same data, 1 when they
    differ.

    \b
    Examples:
      bor diff site-rev1.ags site-rev2.ags
      bor diff --format json site-rev1.ags site-rev2.ags > delta.json
    """
    delta = borelith.diff(a, b, edition=edition, encoding=encoding)
    out = Output()
    if fmt == "json":
        out.write_text(delta.to_json() + "\n")
        return 0 if delta.unchanged else 1
    if delta.unchanged:
        out.line((a, "bold"), " and ", (b, "bold"), ": the same data")
        return 0
    out.line(
        (a, "bold"), " -> ", (b, "bold"), f": {plural(delta.total_added, 'row')} added, "
        f"{delta.total_removed} removed, {delta.total_changed} changed",
    )
    if delta.groups_added:
        out.line(("+ groups", "green"), f": {', '.join(delta.groups_added)}")
    if delta.groups_removed:
        out.line(("- groups", "red"), f": {', '.join(delta.groups_removed)}")
    for g in delta.groups:
        heads = [f"headings added {', '.join(g.headings_added)}"] if g.headings_added else []
        heads += [f"headings removed {', '.join(g.headings_removed)}"] if g.headings_removed else []
        extra = f"; {'; '.join(heads)}" if heads else ""
        out.line((g.code, "bold"), f": {g.added} added, {g.removed} removed, {g.changed} changed{extra}")
        for row in g.rows:
            _row(out, row)
    return 1
