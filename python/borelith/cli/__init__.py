"""``bor``, the command line of borelith.

Every command is a click command in a module of this package, listed in
``COMMANDS`` and imported only when it runs (or when ``bor --help`` lists
them), so that ``bor check`` loads neither the other commands nor rich on a
pipe. Adding a command is one module with a click command and one line in
``COMMANDS``.

Failures are the package's exceptions: ``run`` turns a ``borelith.Error``
into the one line "bor: error: <message>" on stderr and its ``exit_code``; a
usage error (an unknown flag, a missing argument) exits 2; a library the
command needs that is not installed exits 5; running out of memory,
wherever it happens, exits 7.
"""
from __future__ import annotations

import importlib
import os
import sys
from typing import NoReturn

import click

import borelith
from borelith._errors import OUT_OF_MEMORY_EXIT, engine_out_of_memory
from borelith._extras import lean, unmappable

from ._output import shown, standard_streams, writing

# Command name -> "module:attribute" under this package.
COMMANDS = {
    "check": "check:command",
    "fix": "fix:command",
    "read": "read:command",
    "convert": "convert:command",
    "merge": "merge:command",
    "diff": "diff:command",
    "report": "report:command",
    "export": "export:command",
    "pack": "transport:pack",
    "unpack": "transport:unpack",
    "lock": "transport:lock",
    "unlock": "transport:unlock",
    "dict": "dictionary:command",
    "version": "version:command",
}

# click 8.2 and later report a group called without a command as this error.
_NO_COMMAND = getattr(click.exceptions, "NoArgsIsHelpError", ())

# Every command's context inherits these from the group's: -h, and the width
# of help texts.
CONTEXT = {"help_option_names": ["-h", "--help"], "max_content_width": 100}


class _Commands(click.Group):
    """The command group, importing each command's module on first use."""

    def list_commands(self, ctx: click.Context) -> list[str]:
        return list(COMMANDS)

    def get_command(self, ctx: click.Context, name: str) -> click.Command | None:
        target = COMMANDS.get(name)
        if target is None:
            return None
        module, attribute = target.split(":")
        command: click.Command = getattr(importlib.import_module(f"{__name__}.{module}"), attribute)
        return command


@click.group(cls=_Commands, context_settings=CONTEXT)
@click.version_option(borelith.__version__, "--version", prog_name="bor", message="%(prog)s %(version)s")
def bor() -> None:
    """Check, read, fix, convert, merge and compare AGS4 site-investigation
    data.

    \b
    Examples:
      bor check site.ags
      bor check --jobs 8 archive/
      bor export archive/ -o parquet/
      bor fix site.ags -o site.fixed.ags
      bor read site.ags LOCA --csv > loca.csv

    Exit status: 0 valid, 1 invalid, 2 bad usage, 3 a file that cannot be
    read, 4 a document that cannot be accepted, 5 an option or dictionary
    that cannot be used, 6 an operation refused, 7 out of memory.
    """

OUT_OF_MEMORY = "out of memory: the work needs more memory than this process could have"


def _fail(message: str, code: int) -> int:
    click.echo(f"bor: error: {shown(message)}", err=True)
    return code


def run(argv: list[str] | None = None) -> int:
    """Runs ``bor`` with ``argv`` (default: the process's arguments) and
    returns the exit status, printing any failure as one line on stderr."""
    short_of_memory = False
    try:
        code = bor.main(args=argv, prog_name="bor", standalone_mode=False)
    except _NO_COMMAND as exc:
        try:
            with writing():
                click.echo(exc.ctx.get_help())
        except borelith.Error as failed:  # a standard output that cannot take it
            return _fail(str(failed), failed.exit_code)
        return 0
    except click.UsageError as exc:
        hint = f" (try '{exc.ctx.command_path} --help')" if exc.ctx is not None else ""
        return _fail(exc.format_message() + hint, exc.exit_code)
    except click.ClickException as exc:
        return _fail(exc.format_message(), exc.exit_code)
    except click.Abort as exc:  # click's form of Ctrl-C, and of end of input at a prompt
        return _fail("interrupted" if isinstance(exc.__cause__, KeyboardInterrupt) else "aborted", 130)
    except borelith.Error as exc:
        return _fail(str(exc), exc.exit_code)
    except KeyboardInterrupt:
        return _fail("interrupted", 130)
    except ModuleNotFoundError as exc:
        # A library the command needs is not installed (the package's text
        # names the extra that brings it): refused as --scheduler refuses
        # without dask, not a traceback ending in 1, which says "invalid".
        return _fail(str(exc), borelith.ArgumentError.exit_code)
    except BaseException as exc:  # the engine's out-of-memory panic is no Exception
        # A module whose library the loader could not map (a command's, or
        # one of the standard library's) is out of memory too.
        if not isinstance(exc, MemoryError) and not engine_out_of_memory(exc) and not (
                isinstance(exc, ImportError) and unmappable(exc)):
            raise
        short_of_memory = True
    if short_of_memory:
        # Said here, once the failed work's frames and what they held are gone.
        return _fail(OUT_OF_MEMORY, OUT_OF_MEMORY_EXIT)
    return code if isinstance(code, int) else 0


def main() -> NoReturn:
    """The ``bor`` console script."""
    standard_streams()
    # bor hands no array to anyone: pyarrow goes without numpy, and with the
    # C library's allocator (see lean). Where a pyarrow too old for that
    # loads numpy all the same, its OpenBLAS starts a thread per core, each
    # with its own buffers, for linear algebra bor never does; short of
    # memory it cannot start them, and raises SIGINT at its own process. Set
    # before anything imports numpy; the pool's workers inherit it.
    lean()
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    try:
        code = run()
        try:
            with writing():
                sys.stdout.flush()
        except borelith.Error as exc:  # what stdout still held (a full disk)
            code = _fail(str(exc), exc.exit_code)
    except BrokenPipeError:
        # The reader went away (``bor read ... | head``): nothing more to say,
        # and nothing to flush at exit either.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        code = 1
    if code == OUT_OF_MEMORY_EXIT:
        # The interpreter's teardown, with memory still short, can end the
        # process with a signal in some library's finaliser after the line
        # was said. The exit handlers still run; the rest of the teardown,
        # which only frees memory, is left to the system.
        import atexit

        atexit._run_exitfuncs()
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (OSError, ValueError):  # the line was said, or cannot be
                pass
        os._exit(code)
    sys.exit(code)
