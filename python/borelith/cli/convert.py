"""``bor convert``: AGS4 to an XLSX workbook, and workbooks (XLSX, XLS,
XLSB, ODS) back to AGS4, chosen by the files' extensions."""
from __future__ import annotations

import os

import click

import borelith

from ._output import Output, output_file, plural

WORKBOOKS = (".xlsx", ".xls", ".xlsb", ".ods")


def _suffix(path: str) -> str:
    return os.path.splitext(path)[1].lower()


@click.command()
@click.argument("source", metavar="IN")
@click.argument("dest", metavar="OUT")
@click.option("--group", "groups", multiple=True, metavar="CODE",
              help="AGS4 to XLSX: write only this group; repeatable, in sheet order.")
@click.option("--recover-duplicate-headings", is_flag=True,
              help="AGS4 to XLSX: write a repeated heading as NAME__2, ... instead of refusing the file.")
@click.option("--truncate-excess-fields", is_flag=True,
              help="AGS4 to XLSX: cut DATA rows with more fields than headings instead of refusing the file.")
@click.option("--format-numbers/--keep-numbers", default=True, show_default=True,
              help="Workbook to AGS4: write numbers to the decimals their TYPE asks for, or as the cells hold them.")
def command(
    source: str,
    dest: str,
    groups: tuple[str, ...],
    recover_duplicate_headings: bool,
    truncate_excess_fields: bool,
    format_numbers: bool,
) -> int:
    """Convert between AGS4 and spreadsheets, by extension: an .ags file to
    an .xlsx workbook (one sheet per group), or an .xlsx, .xls, .xlsb or
    .ods workbook (a sheet per group, named after it, with a HEADING column)
    to an .ags file. What the conversion had to leave out is listed as
    warnings.

    \b
    Examples:
      bor convert site.ags site.xlsx
      bor convert --group LOCA --group SAMP site.ags samples.xlsx
      bor convert returned.xlsx site.ags && bor check site.ags
    """
    pair = (_suffix(source), _suffix(dest))
    if pair != (".ags", ".xlsx") and not (pair[0] in WORKBOOKS and pair[1] == ".ags"):
        raise borelith.error_for(
            "bad_args",
            f"cannot convert {source} to {dest}: give an .ags file and an .xlsx file, "
            "or a workbook (.xlsx, .xls, .xlsb, .ods) and an .ags file",
        )
    with output_file(dest):
        if pair == (".ags", ".xlsx"):
            result = borelith.to_xlsx(
                source,
                dest,
                order=groups or None,
                recover_duplicate_headings=recover_duplicate_headings,
                truncate_excess_fields=truncate_excess_fields,
            )
        else:
            result = borelith.from_workbook(source, dest, format_numbers=format_numbers)
    out = Output()
    out.line((source, "bold"), f" -> {dest}: {plural(result.sheets, 'sheet')}, {plural(result.rows, 'DATA row')}")
    for warning in result.warnings:
        out.line("  ", ("warning", "yellow"), f": {warning}")
    return 0
