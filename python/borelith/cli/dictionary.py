"""``bor dict``: the standard AGS4 dictionary built into the engine:
editions, groups, a group's headings and the abbreviations."""
from __future__ import annotations

import click

import borelith

from ._options import EDITIONS
from ._output import Output

edition = click.option("--edition", metavar="EDITION", help=f"The edition ({EDITIONS}); default 4.1.1.")


@click.group("dict")
def command() -> None:
    """Look things up in the standard AGS4 dictionary.

    \b
    Examples:
      bor dict editions
      bor dict groups --edition 4.2
      bor dict headings LOCA
      bor dict abbr SAMP_TYPE
    """


@command.command()
def editions() -> int:
    """The editions built in, oldest first.

    \b
    Example:
      bor dict editions
    """
    out = Output()
    for name in borelith.editions():
        out.line(name)
    return 0


@command.command()
@edition
def groups(edition: str | None) -> int:
    """The groups of an edition, with their parent groups.

    \b
    Example:
      bor dict groups --edition 4.2
    """
    found = borelith.groups(edition)
    Output().table(["group", "parent", "contents"], [[g.code, g.parent, g.contents] for g in found.values()])
    return 0


@command.command()
@click.argument("group")
@edition
def headings(group: str, edition: str | None) -> int:
    """The headings of a group, in dictionary order.

    \b
    Example:
      bor dict headings SAMP --edition 4.1.1
    """
    found = borelith.groups(edition)
    if group not in found:
        raise borelith.error_for("bad_args", f"the {edition or '4.1.1'} dictionary has no group {group}")
    Output().table(
        ["heading", "status", "type", "unit", "description"],
        [[h.name, h.status, h.type, h.unit, h.description] for h in found[group].headings],
    )
    return 0


@command.command("abbr")
@click.argument("heading", required=False)
@edition
def abbreviations(heading: str | None, edition: str | None) -> int:
    """The standard abbreviations, of one heading or of all.

    \b
    Example:
      bor dict abbr LOCA_TYPE
    """
    found = borelith.abbreviations(edition, heading)
    if heading is not None and not found:
        raise borelith.error_for("bad_args", f"the {edition or '4.1.1'} dictionary has no abbreviations for {heading}")
    Output().table(["heading", "code", "description"], [[a.heading, a.code, a.description] for a in found])
    return 0
