"""``bor report``: one self-contained HTML page of a delivery, with its
verdict, findings, groups, site plan and strip logs."""
from __future__ import annotations

import os

import click

import borelith

from . import _options
from ._output import Output, output_file, plural


@click.command()
@click.argument("source", metavar="FILE")
@click.option("-o", "--output", "dest", metavar="OUT", default=None,
              help="The page to write; default: FILE with .html in place of its extension.")
@click.option("--no-warnings", is_flag=True, help="Leave warnings out of the findings.")
@click.option("--no-fyi", is_flag=True, help="Leave FYI findings out.")
@click.option("--check-files", is_flag=True, help="Also check the FILE/ folder beside the file.")
@_options.force
@_options.edition
@_options.encoding
@_options.dictionary
def command(
    source: str,
    dest: str | None,
    no_warnings: bool,
    no_fyi: bool,
    check_files: bool,
    force: bool,
    edition: str | None,
    encoding: str | None,
    dictionary: str | None,
    replace_dict: bool,
) -> int:
    """Write the report of one AGS4 file: a single HTML page that needs no
    network and prints well, showing the verdict, every finding (filterable
    and searchable), the groups, a site plan of the locations and strip logs
    of the strata with samples, in-situ tests and water strikes.

    The exit status is the check's: 0 valid, 1 invalid.

    \b
    Examples:
      bor report site.ags
      bor report site.ags -o review/site.html
    """
    with output_file(dest, os.path.splitext(source)[0] + ".html", force=force) as page:
        r = borelith.report(
            source,
            page,
            edition=edition,
            encoding=encoding,
            warnings=not no_warnings,
            fyi=not no_fyi,
            check_files=check_files,
            dictionary=dictionary,
            replace_dictionary=replace_dict,
        )
    verdict = ("valid", "green") if r.result.valid else ("invalid", "red")
    Output().line((source, "bold"), ": ", verdict, f", {plural(r.result.count, 'finding')} -> {page}")
    return r.result.exit_code
