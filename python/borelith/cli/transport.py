"""``bor pack``, ``unpack``, ``lock`` and ``unlock``: zstd frames and age
passphrase envelopes of any file.

A passphrase is never a command-line argument (other users of the machine
can read those): it comes from a prompt without echo, an environment
variable named by --passphrase-env, or the first line of a file.
"""
from __future__ import annotations

import os
import sys
from collections.abc import Callable
from contextlib import AbstractContextManager
from typing import Any

import click

import borelith
from borelith._source import read_bytes

from . import _options
from ._output import Output, output_file


def _output(source: str, output: str | None, suffix: str, packing: bool, force: bool) -> AbstractContextManager[str]:
    """The output file: as given, or the source with the suffix added
    (packing) or removed."""
    if output is not None:
        return output_file(output)
    if packing:
        derived = source + suffix
    elif source.endswith(suffix) and len(source) > len(suffix):
        derived = source[: -len(suffix)]
    else:
        raise borelith.error_for("bad_args", f"{source} does not end in {suffix}; give the output with -o OUT")
    return output_file(None, derived, force=force)


def _passphrase(env: str | None, path: str | None, confirm: bool) -> str:
    if env is not None and path is not None:
        raise borelith.error_for("bad_args", "give --passphrase-env or --passphrase-file, not both")
    if env is not None:
        value = os.environ.get(env)
        if value is None:
            raise borelith.error_for("bad_args", f"the environment variable {env} is not set")
    elif path is not None:
        try:
            text = read_bytes(path).decode("utf-8")
        except UnicodeDecodeError:
            raise borelith.error_for("bad_args", f"the passphrase file {path} is not UTF-8 text") from None
        value = text.split("\n", 1)[0].removesuffix("\r")
    elif sys.stdin is not None and sys.stdin.isatty():  # None: started with standard input closed
        value = click.prompt("Passphrase", hide_input=True, confirmation_prompt=confirm, err=True)
    else:
        raise borelith.error_for(
            "bad_args",
            "no passphrase: run on a terminal to be asked for it, or give --passphrase-env NAME or "
            "--passphrase-file PATH",
        )
    if not value:
        raise borelith.error_for("bad_args", "the passphrase is empty")
    return value


def _report(source: str, dest: str, stats: borelith.TransportStats) -> int:
    ratio = f" ({stats.ratio:.0%} of the input)" if stats.ratio is not None else ""
    Output().line((source, "bold"), f" -> {dest}: {stats.bytes} bytes{ratio}")
    return 0


def _transport_command(
    name: str, suffix: str, packing: bool, sealed: bool, doc: str
) -> Callable[[Callable[..., Any]], click.Command]:
    """The shared arguments of the four commands."""

    def decorate(f: Callable[..., Any]) -> click.Command:
        f.__doc__ = doc
        f = _options.force(f)
        f = click.option("-o", "--output", metavar="OUT",
                         help=f"Where to write; default: IN {'with' if packing else 'without'} {suffix}.")(f)
        if sealed:
            f = click.option("--passphrase-file", metavar="PATH",
                             help="Read the passphrase from the first line of this file.")(f)
            f = click.option("--passphrase-env", metavar="NAME",
                             help="Read the passphrase from this environment variable.")(f)
        f = click.argument("source", metavar="IN")(f)
        return click.command(name)(f)

    return decorate


@_transport_command("pack", ".zst", True, False, """Compress a file into a zstd frame.

    \b
    Examples:
      bor pack site.ags                 # writes site.ags.zst
      bor pack --level 19 site.ags -o archive/site.ags.zst
    """)
@click.option("--level", type=int, default=9, show_default=True, help="The zstd level.")
def pack(source: str, output: str | None, force: bool, level: int) -> int:
    with _output(source, output, ".zst", True, force) as dest:
        return _report(source, dest, borelith.pack(source, dest, level=level))


@_transport_command("unpack", ".zst", False, False, """Restore a file from its zstd frame.

    \b
    Examples:
      bor unpack site.ags.zst           # writes site.ags
      bor unpack site.ags.zst -o copy.ags
    """)
def unpack(source: str, output: str | None, force: bool) -> int:
    with _output(source, output, ".zst", False, force) as dest:
        return _report(source, dest, borelith.unpack(source, dest))


@_transport_command("lock", ".age", True, True, """Compress a file and seal it in an age passphrase
    envelope, which any age implementation opens.

    The passphrase is asked for (twice, without echo) unless
    --passphrase-env or --passphrase-file gives it.

    \b
    Examples:
      bor lock site.ags                 # asks for the passphrase, writes site.ags.age
      BOR_KEY=... bor lock --passphrase-env BOR_KEY site.ags
    """)
@click.option("--level", type=int, default=9, show_default=True, help="The zstd level.")
@click.option("--work-factor", type=int, default=None, metavar="N",
              help="The scrypt cost, as a power of two (default 18).")
def lock(
    source: str, passphrase_env: str | None, passphrase_file: str | None, output: str | None, force: bool,
    level: int, work_factor: int | None,
) -> int:
    with _output(source, output, ".age", True, force) as dest:
        password = _passphrase(passphrase_env, passphrase_file, confirm=True)
        return _report(source, dest, borelith.lock(source, dest, password=password, level=level,
                                                   work_factor=work_factor))


@_transport_command("unlock", ".age", False, True, """Open an age passphrase envelope written by lock and
    restore the file.

    \b
    Examples:
      bor unlock site.ags.age           # asks for the passphrase, writes site.ags
      bor unlock --passphrase-file key.txt site.ags.age -o copy.ags
    """)
def unlock(
    source: str, passphrase_env: str | None, passphrase_file: str | None, output: str | None, force: bool
) -> int:
    with _output(source, output, ".age", False, force) as dest:
        password = _passphrase(passphrase_env, passphrase_file, confirm=False)
        return _report(source, dest, borelith.unlock(source, dest, password=password))
