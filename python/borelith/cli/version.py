"""``bor version``: which engine answers."""
from __future__ import annotations

import click

import borelith

from ._output import Output


@click.command()
def command() -> int:
    """Print the engine's version and build fingerprint (the fingerprint is
    recorded in every certificate the engine writes).

    \b
    Example:
      bor version
    """
    out = Output()
    out.line(f"borelith {borelith.engine_version()}")
    out.line(f"engine fingerprint {borelith.engine_fingerprint()}")
    return 0
