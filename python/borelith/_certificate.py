"""Validity certificates: the ``.ags.idx`` file kept beside an AGS4 file."""
from __future__ import annotations

from typing import Any

import _borelith_native as _native

from ._errors import about, native_errors
from ._source import Bytes, PathLike, Source, as_bytes, dictionary_args, read_bytes, write_file

__all__ = ["Certificate"]


def _now() -> str:
    import datetime  # only minting needs it

    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds").replace("+00:00", "Z")


class Certificate:
    """A validity certificate with the byte-offset index of one AGS4 file:
    proof that those exact bytes were checked clean, by which engine, against
    which edition. A check given a fresh certificate skips the rules.

    ``Certificate.mint`` certifies a clean document; ``read``/``from_json``
    load one; ``write``/``to_json`` store it; ``is_fresh_for`` tells whether
    it still describes given bytes. ``native`` is the engine's ``Sidecar``.

    Example::

        >>> cert = borelith.Certificate.mint("site.ags")
        >>> cert.write("site.ags.idx")
        >>> cert = borelith.Certificate.read("site.ags.idx")
        >>> borelith.check("site.ags", certificate=cert).certified
        True
    """

    __slots__ = ("native",)

    def __init__(self, native: Any) -> None:
        if not isinstance(native, _native.Sidecar):
            raise TypeError("a Certificate wraps a Sidecar; use Certificate.mint, read or from_json")
        self.native = native

    @classmethod
    def mint(
        cls,
        source: Source | None = None,
        *,
        text: str | None = None,
        checked_at: str | None = None,
        edition: str | None = None,
        encoding: str | None = None,
        compat: str | None = None,
        dictionary: PathLike | Bytes | None = None,
        replace_dictionary: bool = False,
    ) -> Certificate:
        """Validates a document with every tier and certifies it; a document
        with error findings raises ``CertificateError`` ("not_clean").
        ``checked_at`` is the time text recorded (default: now, UTC, RFC
        3339); ``compat`` a free text of the caller.

        Example::

            >>> cert = borelith.Certificate.mint("site.ags", edition="4.1.1")
            >>> cert.edition, cert.errors
            ('4.1.1', 0)
        """
        if (source is None) == (text is None):
            raise TypeError("give one document: a path or bytes as source, or a str as text=")
        request: dict[str, Any] = {
            "data": text.encode() if text is not None else read_bytes(source),  # type: ignore[arg-type]
            "dict_version": edition,
            "encoding": None if text is not None else encoding,
            **dictionary_args(dictionary),
            "dict_replace": replace_dictionary,
        }
        with about(source):
            return cls._mint(request, checked_at, compat)

    @classmethod
    def _mint(cls, request: dict[str, Any], checked_at: str | None, compat: str | None = None) -> Certificate:
        with native_errors():
            sidecar = _native.Sidecar.mint(
                checked_at=checked_at if checked_at is not None else _now(), compat=compat, **request
            )
        return cls(sidecar)

    @classmethod
    def from_json(cls, data: Bytes | str) -> Certificate:
        """A certificate from the JSON of an ``.ags.idx`` file; a text that is
        not one raises ``CertificateError``.

        Example::

            cert = borelith.Certificate.from_json(pathlib.Path("site.ags.idx").read_bytes())
        """
        raw = data.encode() if isinstance(data, str) else as_bytes(data)
        with native_errors():
            return cls(_native.Sidecar.from_json(raw))

    @classmethod
    def read(cls, path: PathLike) -> Certificate:
        """A certificate from an ``.ags.idx`` file.

        Example::

            cert = borelith.Certificate.read("site.ags.idx")
        """
        data = read_bytes(path)
        with about(path):
            return cls.from_json(data)

    def to_json(self) -> bytes:
        """The ``.ags.idx`` JSON, as the engine writes it.

        Example::

            pathlib.Path("site.ags.idx").write_bytes(cert.to_json())
        """
        with native_errors():
            return bytes(self.native.to_json())

    def write(self, path: PathLike) -> None:
        """Writes the certificate to ``path`` (a staged write: the old file
        stays until the new one is complete).

        Example::

            cert.write("site.ags.idx")
        """
        write_file(path, self.to_json())

    def is_fresh_for(self, source: Source) -> bool:
        """Whether the certificate still describes these bytes (a path is
        read): same format version, same size, same SHA-256.

        Example::

            >>> cert.is_fresh_for("site.ags")
            True
        """
        data = read_bytes(source)
        with native_errors():
            return bool(self.native.is_fresh_for(data))

    def index(self) -> dict[str, list[tuple[int, int]]]:
        """Group code to its byte spans ``(start, end)`` in the file, in file
        order; more than one span means the group was declared in several
        sections.

        Example::

            >>> start, end = cert.index()["LOCA"][0]
        """
        with native_errors():
            return dict(self.native.index())

    @property
    def version(self) -> int:
        """The certificate format version (2)."""
        return int(self.native.version)

    @property
    def size(self) -> int:
        """The byte length of the certified file."""
        return int(self.native.size)

    @property
    def sha256(self) -> str:
        """The SHA-256 of the certified file, 64 lower-case hex digits."""
        return str(self.native.sha256)

    @property
    def edition(self) -> str:
        """The AGS edition the rules were run against."""
        return str(self.native.edition)

    @property
    def edition_forced(self) -> bool:
        """Whether the edition was forced rather than read from the file."""
        return bool(self.native.edition_forced)

    @property
    def validator(self) -> str:
        """The validator's name ("borelith_ags4")."""
        return str(self.native.validator)

    @property
    def engine(self) -> str:
        """The fingerprint of the engine that checked the file."""
        return str(self.native.engine)

    @property
    def compat(self) -> str | None:
        """The caller's compat text, or None."""
        value = self.native.compat
        return None if value is None else str(value)

    @property
    def checked_at(self) -> str:
        """The time text recorded at minting."""
        return str(self.native.checked_at)

    @property
    def encoding(self) -> str:
        """The encoding the bytes were read through ("UTF-8", ...)."""
        return str(self.native.encoding)

    @property
    def etag(self) -> str | None:
        """The ETag recorded for the file, or None."""
        value = self.native.etag
        return None if value is None else str(value)

    @property
    def last_modified(self) -> str | None:
        """The modification time recorded for the file, or None."""
        value = self.native.last_modified
        return None if value is None else str(value)

    @property
    def errors(self) -> int | None:
        """Error findings counted (0 for a minted certificate); None when the
        tier was never run."""
        value = self.native.errors
        return None if value is None else int(value)

    @property
    def warnings(self) -> int | None:
        """Warning findings counted; None when the tier was never run."""
        value = self.native.warnings
        return None if value is None else int(value)

    @property
    def fyi(self) -> int | None:
        """FYI findings counted; None when the tier was never run."""
        value = self.native.fyi
        return None if value is None else int(value)

    @property
    def order(self) -> list[str]:
        """The group codes in file order."""
        return list(self.native.order)

    @property
    def defines(self) -> list[str] | None:
        """The groups the file's own DICT group declares, sorted; None when
        not recorded."""
        value = self.native.defines
        return None if value is None else list(value)

    def __reduce__(self) -> tuple[Any, tuple[bytes]]:
        # Pickled as its JSON, so that certificates cross process pools.
        return (Certificate.from_json, (self.to_json(),))

    def __repr__(self) -> str:
        return repr(self.native).replace("<Sidecar", "<Certificate", 1)
