"""Options several commands share: the edition, the encoding, a custom
dictionary and --force. Their values go to the engine unchanged; what it
refuses comes back as its own message and exit code (5), its advice spelled
as bor's options (``spelled_as_options``)."""
from __future__ import annotations

from collections.abc import Callable, Iterator, Mapping
from contextlib import contextmanager
from typing import Any, TypeVar

import _borelith_native
import click

import borelith
from borelith._errors import reword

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


def mode_values(name: str) -> list[str]:
    """The values the engine accepts for a mode option, default first."""
    return [str(v) for v in getattr(_borelith_native, f"registry_{name}_modes")()]


def modes(name: str) -> str:
    """The values the engine accepts for a mode option, default first, as
    help text ("error, widen or promote")."""
    values = mode_values(name)
    return ", ".join(values[:-1]) + " or " + values[-1]


@contextmanager
def spelled_as_options(spellings: Mapping[str, str]) -> Iterator[None]:
    """The failures inside the block advise bor's options where the package
    names its parameters: ``spellings`` maps each parameter as the package
    writes it to bor's option (``"on_type_clash=widen"`` to
    ``"--on-type-clash widen"``). Advice ends a message, after whatever it
    quotes of the user's files, so only the last mention of each is the
    advice's."""
    try:
        yield
    except borelith.Error as exc:
        message = exc.message
        for parameter, option in spellings.items():
            head, found, tail = message.rpartition(parameter)
            if found:
                message = head + option + tail
        reword(exc, message)
        raise
