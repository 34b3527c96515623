"""The built-in AGS4 standard dictionary: editions, groups, headings and
abbreviations."""
from __future__ import annotations

import functools
import json
from collections.abc import Mapping
from dataclasses import dataclass
from types import MappingProxyType

import _borelith_native as _native

from ._errors import native_errors

__all__ = ["DictHeading", "DictGroup", "Abbreviation", "editions", "groups", "headings", "abbreviations"]


@dataclass(frozen=True, slots=True)
class DictHeading:
    """A heading of the standard dictionary: ``name``, ``status`` ("KEY",
    "REQUIRED", "OTHER", "DEPRECATED", or "KEY+REQUIRED"), ``type``,
    ``unit`` (None when it has none) and ``description``.

    Example::

        >>> borelith.headings("LOCA")[0]
        DictHeading(name='LOCA_ID', status='KEY', type='ID', unit=None, description='Location identifier')
    """

    name: str
    status: str
    type: str
    unit: str | None
    description: str


@dataclass(frozen=True, slots=True)
class DictGroup:
    """A group of the standard dictionary: ``code``, ``contents``, its
    ``parent`` group (None for a root) and its headings in dictionary order.

    Example::

        >>> borelith.groups()["SAMP"].parent
        'LOCA'
    """

    code: str
    contents: str
    parent: str | None
    headings: tuple[DictHeading, ...]


@dataclass(frozen=True, slots=True)
class Abbreviation:
    """A standard abbreviation: the ``heading`` it belongs to, the ``code``
    and its ``description``.

    Example::

        >>> borelith.abbreviations(heading="LOCA_TYPE")[0].code
        'ABS'
    """

    heading: str
    code: str
    description: str


def editions() -> tuple[str, ...]:
    """The built-in editions, oldest first.

    Example::

        >>> borelith.editions()
        ('4.0.3', '4.0.4', '4.1', '4.1.1', '4.2')
    """
    return tuple(_native.registry_editions())


@functools.lru_cache(maxsize=None)
def groups(edition: str | None = None) -> Mapping[str, DictGroup]:
    """The groups of one edition (default "4.1.1"), by code in code order.

    Example::

        >>> g = borelith.groups("4.2")["LOCA"]
        >>> g.contents, [h.name for h in g.headings if "KEY" in h.status]
        ('Location Details', ['LOCA_ID'])
    """
    with native_errors():
        view = json.loads(_native.registry_dictionary_json(edition))
    return MappingProxyType(
        {
            g["code"]: DictGroup(
                code=g["code"],
                contents=g["contents"],
                parent=g.get("parent"),
                headings=tuple(
                    DictHeading(h["name"], h["status"], h["type"], h.get("unit"), h["description"])
                    for h in g["headings"]
                ),
            )
            for g in view["groups"]
        }
    )


def headings(group: str, edition: str | None = None) -> tuple[DictHeading, ...]:
    """The headings of one group in one edition (default "4.1.1"); a code the
    edition does not define raises KeyError.

    Example::

        >>> [h.name for h in borelith.headings("PROJ")][:2]
        ['PROJ_ID', 'PROJ_NAME']
    """
    return groups(edition)[group].headings


@functools.lru_cache(maxsize=None)
def _abbreviations(edition: str | None) -> tuple[Abbreviation, ...]:
    with native_errors():
        flat = json.loads(_native.registry_abbreviations_json(edition, "flat"))
    return tuple(Abbreviation(a["heading"], a["code"], a["description"]) for a in flat)


def abbreviations(edition: str | None = None, heading: str | None = None) -> tuple[Abbreviation, ...]:
    """The standard abbreviations of one edition (default "4.1.1"), sorted by
    heading then code; ``heading`` keeps those of one heading.

    Example::

        >>> [a.code for a in borelith.abbreviations(heading="SAMP_TYPE")][:3]
        ['AMAL', 'B', 'BLK']
    """
    found = _abbreviations(edition)
    return found if heading is None else tuple(a for a in found if a.heading == heading)
