"""``bor export``: many deliveries to one Parquet dataset per group."""
from __future__ import annotations

import click

import borelith
from borelith._many import throughput

from . import _cluster, _options
from ._output import Output, file_error, plural, warn


@click.command()
@click.argument("paths", nargs=-1, required=True, metavar="FOLDER|FILE...")
@click.option("-o", "--output", "out", required=True, metavar="OUT", help="The folder to write the datasets to.")
@click.option("--include-invalid", is_flag=True, help="Export deliveries whose check finds errors too.")
@click.option("--overwrite", is_flag=True, help="Replace OUT when it already holds files.")
@click.option(
    "--uniform", is_flag=True,
    help="Give every part every column of its group (nulls where a delivery lacks one), so that readers "
    "need no union by name.",
)
@click.option(
    "--compression", default="snappy", show_default=True, metavar="CODEC",
    help="The Parquet codec: snappy, zstd (smaller, slower), lz4, gzip, brotli or none.",
)
@click.option("-w", "--warnings", is_flag=True, help="Count warnings too.")
@click.option("--fyi", is_flag=True, help="Count FYI findings too.")
@click.option("--warnings-as-errors", is_flag=True, help="Warnings make a delivery invalid.")
@_options.edition
@_options.encoding
@_options.dictionary
@click.option(
    "--cert", is_flag=True,
    help="Trust the certificate beside each file (site.ags.idx, written by bor check --cert): an unchanged "
    "file's check costs one hash.",
)
@click.option(
    "-j", "--jobs", type=click.IntRange(min=1), default=None, metavar="N",
    help="Processes reading and writing deliveries in parallel; default: the number of cores.",
)
@_cluster.scheduler
def command(
    paths: tuple[str, ...],
    out: str,
    include_invalid: bool,
    overwrite: bool,
    uniform: bool,
    compression: str,
    warnings: bool,
    fyi: bool,
    warnings_as_errors: bool,
    edition: str | None,
    encoding: str | None,
    dictionary: str | None,
    replace_dict: bool,
    cert: bool,
    jobs: int | None,
    scheduler: str | None,
) -> int:
    """Export AGS4 deliveries to Parquet: one dataset per group (OUT/LOCA/,
    OUT/SAMP/, ...) with the typed columns, row identities that join a
    child to its parent across the archive (_parent_id = _id), and the
    delivery each row came from (_source, _line, _sha256, _edition).

    FOLDER|FILE... are files, or folders standing for every .ags file below
    them. Every delivery is checked; invalid ones are left out unless
    --include-invalid. Those and the files that cannot be read are listed
    in OUT/_errors.parquet. OUT appears only once complete. The exit status
    is the worst of the deliveries': 0 all valid, 1 some invalid, 3 to 5
    when a file cannot be read, 7 when one ran out of memory, 70 when its
    worker process died.

    \b
    Examples:
      bor export archive/ -o parquet/
      bor export --jobs 8 --cert --overwrite archive/ -o parquet/
      bor export --scheduler tcp://scheduler:8786 /shared/archive -o /shared/parquet
      duckdb -c "select count(*) from read_parquet('parquet/SAMP/*.parquet', union_by_name=true)"
    """
    from ._progress import Progress, file_count

    with (
        _cluster.executor_for(scheduler, jobs) as (executor, threads, where),
        Progress(file_count(paths), "exporting") as progress,
        _options.spelled_as_options({"overwrite=True": "--overwrite"}),
    ):

        def report(item: borelith.DeliveryExport) -> None:
            progress.advance()
            if item.error is not None:
                file_error(item.source, item.error)
            elif item.status == "invalid":
                kept = "exported all the same" if item.included else "not exported"
                warn(f"{item.source}: invalid ({plural(item.errors or 0, 'error')}), {kept}")
            for code, why in item.skipped_groups:
                warn(f"{item.source}: group {code} not exported: {why}")

        result = borelith.export(
            paths, out, executor=executor, jobs=jobs if threads is None else threads, include_invalid=include_invalid,
            overwrite=overwrite, uniform=uniform, compression=compression, certificates=cert, on_delivery=report,
            edition=edition, encoding=encoding, warnings=warnings, fyi=fyi, warnings_as_errors=warnings_as_errors,
            dictionary=dictionary, replace_dictionary=replace_dict,
        )
    if result.deliveries == 0:
        warn(f"no .ags files in {', '.join(paths)}")
    _summary(Output(), result, where)
    return result.exit_code


def _summary(out: Output, r: borelith.ExportResult, where: str) -> None:
    out.table(
        ["deliveries", "exported", "invalid", "left out", "not read", "groups", "rows"],
        [[r.deliveries, r.exported, r.invalid, r.skipped, r.failed, len(r.groups), r.rows]],
        title="Export",
    )
    out.line(f"{throughput(r.bytes, r.seconds)}, {where}; written to {r.out}")
    widened = [f"{code}.{name}" for code, g in r.groups.items() for name in g.widened]
    if widened:
        out.line(f"columns of several types, now the wider one (see the datasets' metadata): {', '.join(widened)}")
