"""``bor merge``: two or more files into one, with the merge's warnings and
the rows a later file revised."""
from __future__ import annotations

import click

import borelith

from . import _options
from ._output import Output, output_file, plural

TRAN_FIELDS = ("issue", "date", "producer", "recipient", "status", "description", "remarks")
# The package's mode parameters that a refused merge advises, as bor's options.
OPTIONS = {f"{parameter}={value}": f"{option} {value}"
           for parameter, option, modes in (("on_type_clash", "--on-type-clash", "type_clash"),
                                            ("on_missing_tran", "--on-missing-tran", "missing_tran"),
                                            ("on_code_case", "--code-case", "code_case"))
           for value in _options.mode_values(modes)}
TRAN_REQUIRED = TRAN_FIELDS[:5]


def _tran(values: tuple[str, ...]) -> borelith.Tran | None:
    if not values:
        return None
    fields: dict[str, str] = {}
    for value in values:
        name, sep, text = value.partition("=")
        if not sep or name not in TRAN_FIELDS:
            raise borelith.error_for(
                "bad_args", f"--tran takes FIELD=VALUE with FIELD one of {', '.join(TRAN_FIELDS)}, not {value!r}"
            )
        fields[name] = text
    missing = [name for name in TRAN_REQUIRED if name not in fields]
    if missing:
        raise borelith.error_for(
            "bad_args", f"incomplete TRAN: --tran needs {', '.join(TRAN_REQUIRED)}; missing {', '.join(missing)}"
        )
    return borelith.Tran(**fields)


@click.command()
@click.argument("sources", nargs=-1, required=True, metavar="A B...")
@click.option("-o", "--output", required=True, metavar="OUT", help="Where to write the merged document.")
@click.option("--on-type-clash", default="error", show_default=True, metavar="MODE",
              help=f"Inputs that disagree on a TYPE: {_options.modes('type_clash')}.")
@click.option("--on-missing-tran", default="reconcile", show_default=True, metavar="MODE",
              help=f"An input without TRAN: {_options.modes('missing_tran')}.")
@click.option("--tran", multiple=True, metavar="FIELD=VALUE",
              help="Stamp the merged TRAN row: issue, date, producer, recipient and status, optionally "
              "description and remarks; repeatable.")
@click.option("--dict-rows", default="keep", show_default=True, metavar="MODE",
              help=f"DICT rows no group uses: {_options.modes('dict_rows')}.")
@click.option("--row-order", default="input", show_default=True, metavar="MODE",
              help=f"Order of the merged rows: {_options.modes('row_order')}.")
@_options.code_case
@_options.edition
@_options.encoding
def command(
    sources: tuple[str, ...],
    output: str,
    on_type_clash: str,
    on_missing_tran: str,
    tran: tuple[str, ...],
    dict_rows: str,
    row_order: str,
    code_case: str,
    edition: str | None,
    encoding: str | None,
) -> int:
    """Merge AGS4 files in order into one: a row of a later file replaces
    the row of an earlier one with the same KEY. The report lists what the
    merge settled on its own and every row a later file revised. The exit
    status is 0 when the merged document is valid and 1 when it fails a
    rule: it is written all the same, and the warning merged_invalid names
    the rules (two daily files, each with its own TRAN row, need --tran to
    stamp one).

    \b
    Examples:
      bor merge day1.ags day2.ags -o site.ags
      bor merge a.ags b.ags -o site.ags --on-type-clash promote \\
        --tran issue=3 --tran date=2026-03-01 --tran producer="Example Drilling" \\
        --tran recipient="Example Consulting" --tran status=Final
    """
    with output_file(output) as dest, _options.spelled_as_options(OPTIONS):
        result = borelith.merge(
            sources,
            dest,
            edition=edition,
            encoding=encoding,
            on_type_clash=on_type_clash,
            on_missing_tran=on_missing_tran,
            tran=_tran(tran),
            dict_rows=dict_rows,
            row_order=row_order,
            on_code_case=code_case,
        )
    out = Output()
    out.line(f"{', '.join(sources)} -> ", (output, "bold"), f": {plural(len(result.data), 'byte')}")
    if result.warnings:
        out.line(("Warnings", "bold yellow"), f": {len(result.warnings)}")
    for w in result.warnings:
        where = ".".join(p for p in (w.group, w.heading) if p)
        out.line("  ", (w.kind, "yellow"), f" {where}: " if where else ": ", w.message)
    if result.revisions:
        out.line(("Revised rows", "bold"), f": {len(result.revisions)}")
    for r in result.revisions:
        out.line("  ", (r.group, "bold"), f" {', '.join(r.key)}: {', '.join(r.changed)} from ",
                 (sources[r.winner], "cyan"))
    return 0 if result.valid else 1
