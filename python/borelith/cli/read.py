"""``bor read``: one group of a file as CSV or JSON, the engine's renderings
byte for byte."""
from __future__ import annotations

import click

import borelith

from ._output import Output


@click.command()
@click.argument("file")
@click.argument("group")
@click.option("--csv", "fmt", flag_value="csv", default=True, help="CSV, one line per DATA row (the default).")
@click.option("--json", "fmt", flag_value="json", help="A JSON array of one object per DATA row.")
@click.option(
    "--recover-duplicate-headings", is_flag=True,
    help="Read a repeated heading as NAME__2, NAME__3, ... instead of refusing the file.",
)
@click.option(
    "--truncate-excess-fields", is_flag=True,
    help="Cut DATA rows with more fields than headings instead of refusing the file.",
)
def command(file: str, group: str, fmt: str, recover_duplicate_headings: bool, truncate_excess_fields: bool) -> int:
    """Print one group of an AGS4 file as CSV or JSON: its headings and the
    text of every DATA row, trimmed, without types.

    \b
    Examples:
      bor read site.ags LOCA --csv > loca.csv
      bor read site.ags SAMP --json | jq '.[0]'
    """
    doc = borelith.read_raw(
        file, recover_duplicate_headings=recover_duplicate_headings, truncate_excess_fields=truncate_excess_fields
    )
    if group not in doc:  # a document read holds a group at least
        raise borelith.error_for("bad_args", f"{file} has no group {group}; it holds {', '.join(doc.codes)}")
    raw = doc[group]
    Output().write_text(raw.to_csv() if fmt == "csv" else raw.to_json())
    return 0
