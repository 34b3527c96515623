"""``bor version``: which engine answers."""
from __future__ import annotations

import click

import borelith


@click.command()
def command() -> int:
    """Print the engine's version and build fingerprint (the fingerprint is
    recorded in every certificate the engine writes).

    \b
    Example:
      bor version
    """
    click.echo(f"borelith {borelith.engine_version()}")
    click.echo(f"engine fingerprint {borelith.engine_fingerprint()}")
    return 0
