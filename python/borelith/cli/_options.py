"""Options several commands share: the edition, the encoding, a custom
dictionary and --force. Their values go to the engine unchanged; what it
refuses comes back as its own message and exit code (5)."""
from __future__ import annotations

from collections.abc import Callable
from typing import Any, TypeVar

import _borelith_native
import click

F = TypeVar("F", bound=Callable[..., Any])

# The editions as help text (the engine's list, without loading the package's
# dictionary module).
EDITIONS = ", ".join(_borelith_native.registry_editions())


def edition(f: F) -> F:
    return click.option(
        "--edition",
        metavar="EDITION",
        help=f"The AGS4 edition to work to ({EDITIONS}); default: the file's TRAN_AGS.",
    )(f)


def encoding(f: F) -> F:
    return click.option(
        "--encoding",
        metavar="LABEL",
        help="The encoding of the input (a WHATWG label such as windows-1252); default UTF-8.",
    )(f)


def dictionary(f: F) -> F:
    f = click.option(
        "--replace-dict",
        is_flag=True,
        help="The custom dictionary replaces the standard one instead of extending it.",
    )(f)
    return click.option(
        "--dict",
        "dictionary",
        metavar="PATH",
        help="A custom dictionary (JSON, or an AGS4 file with a DICT group) over the standard one.",
    )(f)


def force(f: F) -> F:
    return click.option("--force", is_flag=True, help="Replace an existing output whose name was derived.")(f)


def code_case(f: F) -> F:
    return click.option(
        "--code-case",
        metavar="MODE",
        default="keep",
        show_default=True,
        help=f"Abbreviation codes that differ only by letter case ({modes('code_case')}): keep them, "
        "or rewrite them to the standard spelling.",
    )(f)


def modes(name: str) -> str:
    """The values the engine accepts for a mode option, default first, as
    help text ("error, widen or promote")."""
    values = [str(v) for v in getattr(_borelith_native, f"registry_{name}_modes")()]
    return ", ".join(values[:-1]) + " or " + values[-1]
