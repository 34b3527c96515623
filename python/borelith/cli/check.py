"""``bor check``: the verdict and findings of one file, or of many files
checked in parallel with a summary."""
from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any

import click

import borelith
from borelith._errors import about
from borelith._many import CLUSTER_BATCH, throughput

from . import _cluster, _findings, _options
from ._output import Output, file_error, warn

if TYPE_CHECKING:
    from concurrent.futures import Executor

# The name standard input goes by in the report and its failures.
STDIN = "<stdin>"


@click.command()
@click.argument("paths", nargs=-1, required=True, metavar="FILE|FOLDER...")
@click.option(
    "--format", "fmt", type=click.Choice(["text", "json", "ndjson"]), default="text", show_default=True,
    help="text: a report grouped by rule and group; json, ndjson: the engine's findings texts.",
)
@click.option("-w", "--warnings", is_flag=True, help="Report warnings too.")
@click.option("--fyi", is_flag=True, help="Report FYI findings too.")
@click.option("--warnings-as-errors", is_flag=True, help="Warnings make a file invalid.")
@click.option("--check-files", is_flag=True, help="Also check the FILE/ folder beside each file.")
@_options.edition
@_options.encoding
@_options.dictionary
@click.option(
    "--cert", is_flag=True,
    help="Trust the certificate beside each file (site.ags.idx), so an unchanged file costs one hash, "
    "and write one after a check without errors.",
)
@click.option(
    "-j", "--jobs", type=click.IntRange(min=1), default=None, metavar="N",
    help="Processes checking files in parallel; default: the number of cores.",
)
@_cluster.scheduler
def command(
    paths: tuple[str, ...],
    fmt: str,
    warnings: bool,
    fyi: bool,
    warnings_as_errors: bool,
    check_files: bool,
    edition: str | None,
    encoding: str | None,
    dictionary: str | None,
    replace_dict: bool,
    cert: bool,
    jobs: int | None,
    scheduler: str | None,
) -> int:
    """Check AGS4 files against the rules of their edition.

    FILE|FOLDER... are files, or folders standing for every .ags file below
    them; only regular files are read (a FIFO or a device is a file that
    cannot be read), and a single - checks the document on standard input.
    Many files are checked in parallel, with a progress bar on a terminal
    and a summary at the end; the report lists the files with findings. The
    exit status is the worst of the files': 0 valid, 1 invalid, 3 to 5 when
    a file cannot be checked, 7 when one ran out of memory, 70 when its
    worker process died.

    \b
    Examples:
      bor check site.ags
      bor check --warnings --fyi --edition 4.1.1 site.ags
      bor check --format json site.ags > findings.json
      bor check --jobs 8 --cert archive/
      bor check --scheduler tcp://scheduler:8786 /shared/archive/
    """
    with _cluster.executor_for(scheduler, jobs) as (executor, threads, where):
        # Two tasks for each of the cluster's threads, so that none waits
        # for the next.
        window = None if threads is None else 2 * threads * CLUSTER_BATCH
        return _check(paths, fmt, executor, window, where, jobs, certificates=cert, edition=edition,
                      encoding=encoding, warnings=warnings, fyi=fyi, warnings_as_errors=warnings_as_errors,
                      check_files=check_files, dictionary=dictionary, replace_dictionary=replace_dict)


def _check(
    paths: tuple[str, ...],
    fmt: str,
    executor: Executor | None,
    window: int | None,
    where: str,
    jobs: int | None,
    **options: Any,
) -> int:
    if paths == ("-",):
        return _standard_input(fmt, **options)
    single = len(paths) == 1 and not os.path.isdir(paths[0]) and executor is None
    run = borelith.check_many(
        paths,
        executor=executor,
        window=window,
        jobs=1 if single else jobs,
        ordered=True,
        **options,
    )
    if single:
        return _one(next(iter(run)), fmt)
    return _many(run, paths, fmt, where)


def _standard_input(fmt: str, certificates: bool, **options: Any) -> int:
    """The document on standard input, for a pipeline: the path /dev/stdin
    names the pipe, which is not a file and is refused as one."""
    import sys

    if certificates:
        raise borelith.error_for("bad_args", "--cert keeps a certificate beside each file; standard input has none")
    if sys.stdin is None:  # started with descriptor 0 closed
        raise borelith.error_for("io", f"{STDIN}: standard input is not open")
    with about(STDIN):
        result = borelith.check(sys.stdin.buffer.read(), **options)
    return _one(borelith.FileCheck(STDIN, result), fmt)


def _one(item: borelith.FileCheck, fmt: str) -> int:
    if item.error is not None:
        raise item.error
    result = item.result
    assert result is not None
    out = Output()
    if fmt == "json":
        out.write_text(result.to_json() + "\n")
    elif fmt == "ndjson":
        out.write_text(result.to_ndjson())
    else:
        _findings.verdict(out, item.path, result, item.certificate)
        _findings.findings(out, result.findings)
    _certificate_warning(item)
    return result.exit_code


def _many(run: borelith.CheckRun, paths: tuple[str, ...], fmt: str, where: str) -> int:
    from ._progress import Progress, file_count

    out = Output()
    first = True
    if fmt == "json":
        out.write_text("[")
    with Progress(file_count(paths), "checking") as progress:
        for item in run:
            progress.advance()
            _certificate_warning(item)
            if item.error is not None:
                file_error(item.path, item.error)
                continue
            result = item.result
            assert result is not None
            if fmt == "json":
                out.write_text(("\n" if first else ",\n") + result.to_json())
            elif fmt == "ndjson":
                out.write_text(_with_file(item.path, result.to_ndjson()))
            elif result.count or not result.valid:
                if not first:
                    out.line()
                _findings.verdict(out, item.path, result, item.certificate)
                _findings.findings(out, result.findings)
            else:
                continue
            first = False
    if run.summary.files == 0:
        warn(f"no .ags files in {', '.join(paths)}")
    if fmt == "json":
        out.write_text("\n]\n" if not first else "]\n")
    elif fmt == "text":
        if not first:
            out.line()
        # A run too small for a pool was checked here, whatever --jobs said.
        _summary(out, run.summary, "1 process" if run._here else where)
    return run.summary.exit_code


def _with_file(path: str, ndjson: str) -> str:
    """The engine's NDJSON lines of one file, each led by its "file" member:
    with many files, every line says which file it is about."""
    import json

    lead = '{"file":' + json.dumps(path, ensure_ascii=False) + ","
    return "".join(lead + line[1:] for line in ndjson.splitlines(keepends=True))


def _summary(out: Output, s: borelith.CheckSummary, where: str) -> None:
    out.table(
        ["files", "valid", "invalid", "not checked", "errors", "warnings", "FYI"],
        [[s.files, s.valid, s.invalid, s.failed, s.errors, s.warnings, s.fyi]],
        title="Summary",
    )
    certificates = f"; certificates: {s.answered} answered, {s.written} written" if s.answered or s.written else ""
    out.line(f"{throughput(s.bytes, s.seconds)}, {where}{certificates}")


def _certificate_warning(item: borelith.FileCheck) -> None:
    if item.certificate_error is not None:
        warn(f"certificate not written for {item.path}: {item.certificate_error}")
