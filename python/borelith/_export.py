"""Exporting an archive of deliveries to Parquet: ``export`` reads every
delivery on any ``concurrent.futures.Executor`` and writes one Parquet
dataset per group, which DuckDB, pyarrow, polars and Spark query as one
table across the archive.

The output folder::

    OUT/LOCA/part-00000000-schema.parquet   no rows: the group's unified schema and metadata
    OUT/LOCA/part-00000001-0001.parquet     the LOCA rows of the 1st batch of deliveries
    OUT/LOCA/part-00000002-0005.parquet     ... of the 2nd (a part per batch and group)
    OUT/SAMP/...
    OUT/_errors.parquet                     deliveries invalid, unreadable or partly exported

Where the work happens, and why. A worker reads a batch of deliveries,
checks each, converts their groups and writes the batch's parts itself: a
delivery's rows never travel back to the caller, so the calling process
stays small whatever the archive holds, and the writing scales with the
workers (on a cluster the output folder must be on storage the workers
share, as the inputs are). A part holds a batch's rows of a group, not a
delivery's: a part costs a writer, a footer and a rename, and every reader
opens every part. Each worker sends back only a summary per delivery: per
group the row count, the Arrow schema and the AGS types and units. The
caller merges the schemas into one per group; when a heading came with
different types, it rewrites the parts whose column has another type (again
on the executor), so every part agrees on every column's type. Parts may
lack columns (a heading some deliveries leave out): readers fill those with
nulls by name, and with ``uniform`` the export pads every part to the full
set of columns instead.

The whole output is built in a hidden folder beside OUT and renamed into
place at the end, so OUT either does not exist yet or is complete; every
file in it is first written under a hidden temporary name and renamed. Part
names are generated (a batch's number), never taken from a delivery's name;
group codes become folder names only when they are upper-case letters and
digits.
"""
from __future__ import annotations

import contextlib
import errno
import functools
import hashlib
import itertools
import json
import os
import re
import secrets
import shutil
import signal
import time
from collections.abc import Callable, Iterable, Iterator, Mapping
from dataclasses import dataclass, field
from types import MappingProxyType
from typing import TYPE_CHECKING, Any

import _borelith_native as _native

from ._check import check_and_keep
from ._errors import OUT_OF_MEMORY, Error, error_for, os_error, out_of_memory, reword
from ._extras import require
from ._many import Workers, ags_files, certificate_beside, default_jobs, judge_options, worker_failure
from ._source import Bytes, PathLike, nul_free, open_file, path_text, read_failure, refuse_nul, shown_text

if TYPE_CHECKING:
    from concurrent.futures import Executor

    import pyarrow
    import pyarrow.dataset

__all__ = ["export", "ExportResult", "ExportedGroup", "DeliveryExport"]

SCHEMA_PART = "part-00000000-schema.parquet"
COMPRESSIONS = ("snappy", "zstd", "lz4", "gzip", "brotli", "none")
ERRORS = "_errors.parquet"
# The key of the export's own entry in a schema's metadata (JSON).
METADATA_KEY = b"borelith"

# The columns the export adds to the engine's (``_id`` and ``_parent_id``
# first, then the headings): which delivery and which line a row came from,
# the delivery's SHA-256 and the edition its check ran against.
SOURCE, LINE, SHA256, EDITION = "_source", "_line", "_sha256", "_edition"
KEYS = ("_id", "_parent_id")
ADDED = (SOURCE, LINE, SHA256, EDITION)

# A group code that may name a folder: what AGS4 allows and no more, so that
# no delivery can reach outside OUT or collide with a reader's hidden names.
FOLDER_CODE = re.compile(r"[A-Z0-9]{1,32}")
PART_NAME = re.compile(r"part-(\d{8,})-(\d{4,})\.parquet")


@functools.cache
def _arrow() -> tuple[Any, Any, Any]:
    """pyarrow, its compute functions and its Parquet module, imported on
    first use."""
    return (require("pyarrow", "export"), require("pyarrow.compute", "export", "arrow"),
            require("pyarrow.parquet", "export", "arrow"))


def part_name(batch: int, n: int) -> str:
    """The file name of the ``n``-th part the ``batch``-th batch (from 1)
    wrote."""
    return f"part-{batch:08d}-{n:04d}.parquet"


# What a task carries: a batch of deliveries, never one, since every part
# costs a writer, a footer, a rename and, for every reader, an open; a batch
# writes one part per group (another only where a group's columns change
# between its deliveries), so that 1,000 deliveries make tens of parts per
# group rather than 1,000. A batch holds deliveries up to BATCH_BYTES of
# input or BATCH_FILES of them; an archive too small to give every process
# several full batches is cut finer, so that no process waits for another.
BATCH_BYTES = 32 * 2**20
BATCH_FILES = 256
# How far the caller looks ahead to learn whether the archive is small: in
# batches per process.
BATCHES_AHEAD = 4
# A group's rows are converted and written a slice at a time, each slice a
# row group of about ROW_GROUP_BYTES of Arrow data, so that a delivery's
# large group is never held whole: what a delivery costs in memory is its
# parsed document and one slice. The first slice of a group has
# FIRST_SLICE_ROWS rows; the next ones are sized from the bytes a row took.
ROW_GROUP_BYTES = 1 * 2**20
FIRST_SLICE_ROWS = 4096
# The rows of small deliveries wait to be written together (a row group per
# delivery and group would cost time to write and to read, and every row
# group's description stays in its writer's memory until the part is
# complete), until a group has ROW_GROUP_BYTES waiting, or all a batch's
# groups PENDING_BYTES. Every PENDING_TABLES tables of a group that wait are
# copied into one (a table of a few rows costs its columns' objects, some
# ten kilobytes, whatever its rows). What waits is written out before a
# delivery of LARGE_DELIVERY bytes or more, whose parsed document then comes
# alone.
PENDING_BYTES = 4 * 2**20
PENDING_TABLES = 8
LARGE_DELIVERY = 1 * 2**20


# ---------------------------------------------------------------------------
# What a worker sends back


@dataclass(frozen=True, slots=True)
class GroupPart:
    """One group of one delivery, as exported: its rows, the Arrow schema
    its rows have in the dataset and, per heading, the AGS type and unit the
    delivery gave."""

    code: str
    rows: int
    schema: Any  # pyarrow.Schema
    ags_types: tuple[str, ...]
    units: tuple[str, ...]
    # The integer columns holding a value that a double cannot hold exactly.
    inexact: frozenset[str] = frozenset()


@dataclass(frozen=True, slots=True)
class DeliveryExport:
    """What the export did with one delivery. ``status`` is ``"valid"``,
    ``"invalid"`` (its check found errors) or ``"failed"`` (it could not be
    read or checked: ``error`` says why); ``included`` tells whether its rows
    are in the datasets. ``errors``, ``warnings`` and ``fyi`` are the
    check's counts (None when it was not checked); ``rows`` maps each group
    exported to its row count; ``skipped_groups`` lists groups left out, each
    with the reason (a code that cannot name a folder, headings that cannot
    name columns).

    Example::

        >>> result = borelith.export(["archive"], "out", on_delivery=print)
        <DeliveryExport archive/a.ags valid: 4 groups, 1520 rows>
    """

    source: str
    seq: int
    status: str
    included: bool = False
    sha256: str | None = None
    size: int | None = None
    edition: str | None = None
    errors: int | None = None
    warnings: int | None = None
    fyi: int | None = None
    error: Error | None = None
    skipped_groups: tuple[tuple[str, str], ...] = ()
    parts: tuple[GroupPart, ...] = field(default=(), repr=False)

    @property
    def rows(self) -> Mapping[str, int]:
        """Rows exported per group code."""
        return {p.code: p.rows for p in self.parts}

    @property
    def exit_code(self) -> int:
        """0 for a valid delivery, 1 for an invalid one, else the error's."""
        if self.error is not None:
            return self.error.exit_code
        return 0 if self.status == "valid" else 1

    def __repr__(self) -> str:
        if self.error is not None:
            return f"<DeliveryExport {self.source} failed: {self.error.error_kind}: {self.error}>"
        rows = sum(p.rows for p in self.parts)
        left = "" if self.included else " (not exported)"
        return f"<DeliveryExport {self.source} {self.status}{left}: {len(self.parts)} groups, {rows} rows>"


@dataclass(frozen=True, slots=True)
class BatchExport:
    """What a worker did with a batch: each delivery's ``DeliveryExport``;
    or ``redo``, when a delivery failed after some of its rows were written
    (its batch's parts are then gone, and the caller exports the batch's
    deliveries again one by one, so that only the one at fault fails)."""

    items: tuple[DeliveryExport, ...] = ()
    redo: bool = False


# ---------------------------------------------------------------------------
# The worker: a batch of deliveries in, its parts written


class _Undo(Exception):
    """A delivery failed after rows of it went to the batch's parts."""

    def __init__(self, item: DeliveryExport) -> None:
        super().__init__(item.error)
        self.item = item


def _export_batch(task: dict[str, Any]) -> BatchExport:
    """Reads, checks and converts a batch of deliveries and writes their
    rows, one part per group; what a worker runs. A delivery that cannot be
    read or checked is an item with its ``error``; one that fails while its
    rows are written takes the batch's parts with it (see ``BatchExport``)."""
    parts = _Parts(task["staging"], task["batch"], task["compression"])
    items = []
    try:
        for source, seq, path in task["deliveries"]:
            items.append(_export_delivery(source, seq, path, task, parts))
            # What a delivery took goes back to the system at once, before
            # the next is read.
            _arrow()[0].default_memory_pool().release_unused()
        parts.close()
    except _Undo as undo:
        parts.discard()
        if len(task["deliveries"]) > 1:
            return BatchExport(redo=True)
        return BatchExport((undo.item,))
    except BaseException:
        parts.discard()
        raise
    return BatchExport(tuple(items))


def _export_delivery(source: str, seq: int, path: str, task: dict[str, Any], parts: _Parts) -> DeliveryExport:
    """Exports one delivery, named ``source`` as the caller gave it and
    opened at its absolute ``path``; its failures name it as given."""
    try:
        before = os.stat(refuse_nul(path))
    except OSError as exc:
        return DeliveryExport(source, seq, "failed", error=read_failure(source, exc))
    if before.st_size >= LARGE_DELIVERY:
        parts.flush()
    cert = certificate_beside(path) if task["certificates"] else None
    # One reading of the file: the engine checks the bytes, digests them and
    # keeps the document it parsed, so that the digest is the digest of what
    # was exported, and the file is parsed once.
    try:
        result, reading = check_and_keep(path, certificate=cert, **task["options"])
    except (Error, MemoryError) as exc:
        error = _as_given(exc, path, source) if isinstance(exc, Error) else out_of_memory()
        return DeliveryExport(source, seq, "failed", error=error, sha256=_digest(path), size=before.st_size)
    digest = result.raw["sha256"]
    known: dict[str, Any] = dict(sha256=digest, size=before.st_size, edition=result.edition, errors=result.errors,
                                 warnings=result.warnings, fyi=result.fyi)
    status = "valid" if result.valid else "invalid"
    if not result.valid and not task["include_invalid"]:
        return DeliveryExport(source, seq, status, **known)
    try:
        if _changed(before, path):
            raise error_for("io", f"{shown_text(source)}: the file changed while it was exported; export it again")
    except OSError as exc:
        error = exc if isinstance(exc, Error) else read_failure(source, exc)
        return DeliveryExport(source, seq, "failed", error=error, **known)
    try:
        written, skipped = _add_groups(reading, parts, source, digest, result.edition)
    except Exception as exc:
        if isinstance(exc, MemoryError):  # pyarrow's own included
            exc = out_of_memory()
        elif isinstance(exc, OSError) and not isinstance(exc, Error):
            exc = os_error(exc)
        elif not isinstance(exc, Error):
            exc = Error(f"{type(exc).__name__}: {exc}", error_kind="export_failed", exit_code=EXPORT_FAILED_EXIT)
        raise _Undo(DeliveryExport(source, seq, "failed", error=exc, **known)) from exc
    return DeliveryExport(source, seq, status, True, skipped_groups=skipped, parts=written, **known)


def _as_given(error: Error, path: str, source: str) -> Error:
    """``error``, naming the delivery as the caller gave it where it names
    the absolute path the worker opened (the engine names what it opens)."""
    lead = f"{shown_text(path)}: "
    if source != path and error.message.startswith(lead):
        reword(error, f"{shown_text(source)}: {error.message[len(lead):]}")
    return error


def _digest(path: str) -> str | None:
    """The SHA-256 of a file the engine could not check, which the list of
    errors names all the same; None when it cannot be read either."""
    try:
        with open_file(path) as f:
            return hashlib.file_digest(f, "sha256").hexdigest()
    except OSError:
        return None


def _changed(before: os.stat_result, path: str) -> bool:
    """Whether the file is not the one stat gave ``before``: its size is a
    delivery's, and must be the size of the bytes exported."""
    after = os.stat(path)
    return (after.st_size, after.st_mtime_ns, after.st_ino, after.st_dev) != (
        before.st_size, before.st_mtime_ns, before.st_ino, before.st_dev)


# A part that could not be converted or written for a reason that is not
# the engine's (an Arrow failure): the exit status of an internal error.
EXPORT_FAILED_EXIT = 70


def _add_groups(
    reading: Any, parts: _Parts, source: str, digest: str, edition: str
) -> tuple[tuple[GroupPart, ...], tuple[tuple[str, str], ...]]:
    """Converts every group of a delivery (the engine's kept reading of it)
    and hands its rows to the batch's parts."""
    pa, pc, _ = _arrow()
    # Row identities of the engine are unique within a document: a borehole
    # BH01 has the same _id in every delivery that names one. Prefixed with
    # the delivery's own fingerprint (its name and its bytes), children join
    # to their parents across the archive without meeting another
    # delivery's rows.
    scope = hashlib.sha256(f"{source}\n{digest}".encode()).hexdigest()[:16] + ":"
    # One value for every row, kept once: a column of indices, all 0, into a
    # dictionary of one value (the three columns share the indices). The
    # file holds the value once, in the column's dictionary page, and every
    # reader reads it as plain text.
    constants = [pa.array([value], pa.string()) for value in (source, digest, edition)]
    written: list[GroupPart] = []
    skipped: list[tuple[str, str]] = []
    for code in reading["group_order"]:
        group = reading["groups"][code]
        why = _unexportable(code, group["headings"])
        if why is not None:
            skipped.append((code, why))
            continue
        n = group["rows"]
        first, rows, schema = 0, FIRST_SLICE_ROWS, None
        inexact: set[str] = set()
        while first < n:
            table = pa.table(reading["_handle"].table_for(code, key_prefix=scope, with_lines=True, first_row=first,
                                                          row_count=min(rows, n - first)))
            zeros = pa.repeat(pa.scalar(0, pa.int32()), table.num_rows)
            source_, digest_, edition_ = (pa.DictionaryArray.from_arrays(zeros, c) for c in constants)
            table = (table.add_column(table.schema.get_field_index(LINE), SOURCE, source_)
                     .append_column(SHA256, digest_).append_column(EDITION, edition_))
            for f in table.schema:
                if f.type == pa.int64() and f.name not in ADDED and f.name not in inexact:
                    low, high = pc.min_max(table.column(f.name)).values()
                    if low.is_valid and max(-low.as_py(), high.as_py()) > EXACT_INTEGERS:
                        inexact.add(f.name)
            # A slice of a group that takes several goes alone to the file.
            parts.add(code, table, alone=table.num_rows < n)
            schema = table.schema
            first += table.num_rows
            rows = _row_group_rows(table)
            del table, zeros, source_, digest_, edition_
        if schema is not None:
            written.append(GroupPart(code, n, _as_read(schema), tuple(group["types"]), tuple(group["units"]),
                                     frozenset(inexact)))
    return tuple(written), tuple(skipped)


def _unexportable(code: str, headings: Iterable[str]) -> str | None:
    """Why a group cannot be exported as it is, or None. Only invalid
    deliveries reach these: valid ones have AGS4's codes and headings."""
    if not FOLDER_CODE.fullmatch(code):
        return "its code is not upper-case letters and digits"
    seen: set[str] = set()
    for h in headings:
        if not h or h.startswith("_"):
            return f"heading {h!r} is empty or starts with '_', as the export's own columns do"
        if h in seen:
            return f"heading {h} is named twice"
        seen.add(h)
    return None


def _as_read(schema: Any) -> Any:
    """A part's schema as readers see it: the dictionary-encoded columns of
    one value a delivery are plain text. Its fields are shared with every
    other schema of the process that has them (a batch's summaries hold a
    schema per delivery and group; fields of their own would add up)."""
    pa, _, _ = _arrow()
    fields = []
    for f in schema:
        key = (f.name, f.type.value_type if pa.types.is_dictionary(f.type) else f.type, f.nullable)
        known = _FIELDS.get(key)
        if known is None:
            known = _FIELDS[key] = pa.field(*key)
        fields.append(known)
    return pa.schema(fields)


# The fields _as_read has made, by name, type and nullability: one per
# heading and type met (their number follows the dictionary, not the
# archive).
_FIELDS: dict[tuple[str, Any, bool], Any] = {}


def _writer_options(schema: Any, compression: str) -> dict[str, Any]:
    """How every part is written (through pyarrow's default memory pool,
    which the Parquet writer uses for its pages in any case; see
    ``_pool._serve``).

    Dictionary pages for text, where values repeat (descriptions, codes,
    parent identities, the one value a delivery of the provenance columns);
    not for numbers, whose values rarely do and whose dictionary would only
    cost time before the writer gave it up. A row's own identity, unique
    text that shares its first 17 characters (the delivery's scope) with
    the rows around it, is written as the difference to the value before
    (DELTA_BYTE_ARRAY), and not compressed again by a fast codec: that
    takes a third of the time of compressing it, for the same size, and its
    writing was a third of all the writing. Statistics (minimum and maximum
    per row group, which let readers skip row groups) for the columns that
    range queries filter on, numbers, dates and yes/no, and for the
    provenance columns (a value or two a row group, so nearly free); not for
    the other text, whose minimum and maximum cost a quarter of all the
    writing and, over the rows of many deliveries, skip next to nothing. No
    Arrow schema in the file: every type the engine builds is one of
    Parquet's own, so readers need none, and without it the provenance
    columns, written from dictionaries, read as the plain text they are."""
    pa, _, _ = _arrow()
    text = [f.name for f in schema if f.name != "_id" and (pa.types.is_string(f.type) or pa.types.is_dictionary(f.type))]
    statistics = [f.name for f in schema if f.name in ADDED or not pa.types.is_string(f.type)]
    options: dict[str, Any] = {"use_dictionary": text, "store_schema": False, "write_statistics": statistics}
    if "_id" in schema.names:
        options["column_encoding"] = {"_id": "DELTA_BYTE_ARRAY"}
        if compression in FAST_CODECS:
            options["compression"] = {name: "none" if name == "_id" else compression for name in schema.names}
    options.setdefault("compression", compression)
    return options


# Codecs that gain next to nothing on a row identity written as differences.
FAST_CODECS = ("snappy", "lz4")


class _Part:
    """One part being written: a Parquet file under a hidden temporary name
    in its group's folder, and the tables waiting to become its next row
    group."""

    def __init__(self, path: str, schema: Any, compression: str) -> None:
        _, _, pq = _arrow()
        self.path = path
        self.temp = _temporary(path)
        self.schema = schema
        self.pending: list[Any] = []
        self.pending_bytes = 0
        self.writer = pq.ParquetWriter(self.temp, schema, **_writer_options(schema, compression))

    def add(self, table: Any, alone: bool) -> None:
        if alone or _size(table) >= ROW_GROUP_BYTES:
            self.flush()
            self.writer.write_table(table, row_group_size=_row_group_rows(table))
            return
        self.pending.append(table)
        self.pending_bytes += _size(table)
        if self.pending_bytes >= ROW_GROUP_BYTES:
            self.flush()
        elif len(self.pending) >= PENDING_TABLES:
            self.pending = [self._waiting().combine_chunks()]

    def _waiting(self) -> Any:
        """The tables waiting as one, their one-value dictionaries merged
        into one (so that the writer writes the indices as they are)."""
        pa, _, _ = _arrow()
        table = pa.concat_tables(self.pending)
        return table.unify_dictionaries() if len(self.pending) > 1 else table

    def flush(self) -> None:
        """Writes the tables waiting as one row group."""
        if self.pending:
            table = self._waiting()
            self.pending = []
            self.pending_bytes = 0
            self.writer.write_table(table, row_group_size=table.num_rows)

    def close(self) -> None:
        """Writes what waits, completes the file and puts it in place."""
        self.flush()
        self.writer.close()
        os.replace(self.temp, self.path)

    def discard(self) -> None:
        try:
            self.writer.close()
        finally:
            _remove(self.temp)


def _row_group_rows(table: Any) -> int:
    """The rows of a row group of about ROW_GROUP_BYTES of the table."""
    return max(1, int(table.num_rows) * ROW_GROUP_BYTES // max(1, _size(table)))


def _size(table: Any) -> int:
    """The bytes of a table's buffers: what it holds in memory, taken from
    the buffers' sizes alone (``nbytes`` walks every array's offsets to
    count only the bytes its rows use, which costs time and, for a table
    built here, gives the same)."""
    return int(table.get_total_buffer_size())


class _Parts:
    """The parts a batch writes: per group one open part, until a
    delivery's columns of the group cannot join it (a type differs, or a
    column it lacks): that part is completed, and a new one opened. A
    delivery's table that lacks some of the part's columns joins it with
    nulls there, which is what readers give for a column a part lacks."""

    def __init__(self, staging: str, batch: int, compression: str) -> None:
        self.staging = staging
        self.batch = batch
        self.compression = compression
        self.open: dict[str, _Part] = {}
        self.done: list[str] = []
        self.count = 0

    def add(self, code: str, table: Any, alone: bool = False) -> None:
        """Hands a table of a group to its part: one that goes ``alone`` is
        written at once, as a row group of its own."""
        part = self.open.get(code)
        if part is not None:
            joined = _joinable(table, part.schema)
            if joined is None:
                del self.open[code]
                part.close()
                self.done.append(part.path)
                part = None
            else:
                table = joined
        if part is None:
            folder = os.path.join(self.staging, code)
            # The group's folder only, never the staging folder: a task that
            # runs on after the export stopped and removed it fails here
            # instead of bringing it back.
            try:
                os.mkdir(folder)
            except FileExistsError:
                pass
            self.count += 1
            part = self.open[code] = _Part(os.path.join(folder, part_name(self.batch, self.count)), table.schema,
                                           self.compression)
        part.add(table, alone)
        if sum(p.pending_bytes for p in self.open.values()) > PENDING_BYTES:
            max(self.open.values(), key=lambda p: p.pending_bytes).flush()

    def flush(self) -> None:
        """Writes out everything that waits."""
        for part in self.open.values():
            part.flush()

    def close(self) -> None:
        for code in list(self.open):
            part = self.open.pop(code)
            part.close()
            self.done.append(part.path)

    def discard(self) -> None:
        """Removes every part of the batch, complete or not."""
        for part in self.open.values():
            part.discard()
        self.open.clear()
        for path in self.done:
            _remove(path)


def _joinable(table: Any, schema: Any) -> Any:
    """The table with the columns of ``schema`` in its order (nulls for
    those it lacks), or None when it has a column the schema lacks or of
    another type."""
    pa, _, _ = _arrow()
    if len(table.schema) > len(schema):
        return None
    if table.schema.equals(schema):
        return table
    columns = []
    for f in schema:
        i = table.schema.get_field_index(f.name)
        if i < 0:
            columns.append(pa.nulls(table.num_rows, f.type))
        elif table.schema.field(i).type != f.type:
            return None
        else:
            columns.append(table.column(i))
    if sum(1 for f in table.schema if schema.get_field_index(f.name) >= 0) != len(table.schema):
        return None
    return pa.Table.from_arrays(columns, schema=schema)


def _temporary(path: str) -> str:
    """A hidden temporary name beside ``path``, unique to this process."""
    folder, name = os.path.split(path)
    return os.path.join(folder, f".{name}.{os.getpid()}.tmp")


def _write_table(path: str, table: Any, compression: str) -> None:
    """Writes a Parquet file that carries a schema (a group's schema part)
    under a hidden temporary name in its folder and renames it into place,
    so that no reader meets half a file. Files are not flushed to the device
    one by one: the whole output is flushed once before it is moved into
    place."""
    _, _, pq = _arrow()
    temp = _temporary(path)
    try:
        pq.write_table(table, temp, compression=compression)
        os.replace(temp, path)
    except BaseException:
        _remove(temp)
        raise


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def _conform_part(path: str, schema: Any, uniform: bool, compression: str) -> int:
    """Rewrites one part with the group's unified column types (and, with
    ``uniform``, every column of the group, nulls where the part had none),
    a row group at a time; what a worker runs in the last step. Gives the
    rows rewritten."""
    pa, _, pq = _arrow()
    # Read on this thread alone (no pre-buffering on Arrow's I/O threads, no
    # decoding on its CPU threads): a process is one core's work, and each
    # thread costs a stack and an allocator's arena, tens of MiB of address
    # space that, under a limit, fail the rewrite or end the process as the
    # thread starts.
    source = pq.ParquetFile(path, pre_buffer=False)
    fields = [f for f in schema if uniform or source.schema_arrow.get_field_index(f.name) >= 0]
    target = pa.schema(fields)
    temp = _temporary(path)
    rows = 0
    try:
        with pq.ParquetWriter(temp, target, **_writer_options(target, compression)) as writer:
            for i in range(source.num_row_groups):
                table = source.read_row_group(i, use_threads=False)
                columns = []
                for f in fields:
                    j = table.schema.get_field_index(f.name)
                    if j < 0:
                        columns.append(pa.nulls(table.num_rows, f.type))
                    else:
                        column = table.column(j)
                        columns.append(column if column.type == f.type else column.cast(f.type))
                writer.write_table(pa.Table.from_arrays(columns, schema=target), row_group_size=table.num_rows)
                rows += table.num_rows
        os.replace(temp, path)
    except BaseException:
        _remove(temp)
        raise
    finally:
        source.close()
    return rows


# ---------------------------------------------------------------------------
# The caller's side: schemas merged per group


# The integers a double holds exactly: those of magnitude up to 2^53.
EXACT_INTEGERS = 2**53


def wider_type(a: Any, b: Any) -> Any:
    """The type both ``a`` and ``b`` fit in: the same type, float64 for
    integers with decimals, else text (every value has a text form). Where
    the integers hold a value past what a double holds exactly, the group's
    column takes text instead (``_GroupState.add``)."""
    pa, _, _ = _arrow()
    if a == b:
        return a
    if {str(a), str(b)} == {"int64", "double"}:
        return pa.float64()
    return pa.string()


class _GroupState:
    """One group across the archive so far: its columns in the order first
    met and their unified types, the types, AGS types and units seen per
    column, and how many parts hold each. Its size depends on the group's
    columns, never on the number of deliveries."""

    def __init__(self, code: str) -> None:
        self.code = code
        self.types: dict[str, Any] = {}
        self.seen: dict[str, dict[str, None]] = {}
        self.ags: dict[str, dict[str, dict[str, None]]] = {}
        self.holding: dict[str, int] = {}
        self.inexact: set[str] = set()
        self.parts = 0
        self.rows = 0

    def add(self, part: GroupPart) -> None:
        pa, _, _ = _arrow()
        self.parts += 1
        self.rows += part.rows
        for f in part.schema:
            known = self.types.get(f.name)
            self.types[f.name] = f.type if known is None else wider_type(known, f.type)
            self.seen.setdefault(f.name, {})[str(f.type)] = None
            self.holding[f.name] = self.holding.get(f.name, 0) + 1
        # Integers that would not survive a double widen with it to text.
        self.inexact.update(part.inexact)
        for name in self.inexact:
            if self.types.get(name) == pa.float64():
                self.types[name] = pa.string()
        headings = [n for n in part.schema.names if n not in KEYS and n not in ADDED]
        for heading, ags_type, unit in zip(headings, part.ags_types, part.units):
            entry = self.ags.setdefault(heading, {"ags_types": {}, "units": {}})
            entry["ags_types"][ags_type] = None
            entry["units"][unit] = None

    def widened(self) -> dict[str, tuple[str, ...]]:
        """The columns that came with more than one type: name -> types seen."""
        return {name: tuple(seen) for name, seen in self.seen.items() if len(seen) > 1}

    def schema(self) -> Any:
        """The unified schema: row identities, headings in the order first
        met, then the export's own columns; its metadata records each
        heading's type, the types it came with, and its AGS types and units."""
        pa, _, _ = _arrow()
        headings = [n for n in self.types if n not in KEYS and n not in ADDED]
        names = [n for n in KEYS if n in self.types] + headings + [n for n in ADDED if n in self.types]
        widened = self.widened()
        columns = {}
        for name in headings:
            entry: dict[str, Any] = {"type": str(self.types[name])}
            if name in widened:
                entry["types_seen"] = list(widened[name])
            ags = self.ags.get(name)
            if ags is not None:
                entry["ags_types"] = list(ags["ags_types"])
                entry["units"] = list(ags["units"])
            columns[name] = entry
        meta = {"group": self.code, "deliveries": self.parts, "rows": self.rows,
                "engine": _native.engine_version(), "columns": columns}
        return pa.schema([(n, self.types[n]) for n in names],
                         metadata={METADATA_KEY: json.dumps(meta, ensure_ascii=False).encode()})

    def needs_rewrite(self, uniform: bool) -> bool:
        return bool(self.widened()) or (uniform and any(n < self.parts for n in self.holding.values()))


def _conforms(part: Any, schema: Any, uniform: bool) -> bool:
    if uniform and len(part) != len(schema):
        return False
    return all(f.type == schema.field(f.name).type for f in part)


class _ErrorsLog:
    """``_errors.parquet``, written as deliveries come in (a row group every
    few thousand rows), so that a long list never sits in memory."""

    FLUSH = 4096

    def __init__(self, folder: str) -> None:
        pa, _, _ = _arrow()
        self.schema = pa.schema([
            (SOURCE, pa.string()), (SHA256, pa.string()), (EDITION, pa.string()), ("size", pa.int64()),
            ("status", pa.string()), ("included", pa.bool_()), ("errors", pa.int64()),
            ("warnings", pa.int64()), ("fyi", pa.int64()), ("error_kind", pa.string()),
            ("message", pa.string()), ("skipped_groups", pa.list_(pa.string())),
        ])
        self.path = os.path.join(folder, ERRORS)
        self.rows: list[dict[str, Any]] = []
        self.writer: Any = None
        self.file: Any = None
        self.temp = os.path.join(folder, "." + ERRORS + ".tmp")

    def add(self, item: DeliveryExport) -> None:
        if item.status == "valid" and not item.skipped_groups:
            return
        message = shown_text(str(item.error)) if item.error is not None else None
        if item.skipped_groups:
            skipped = "; ".join(f"group {code} not exported: {why}" for code, why in item.skipped_groups)
            message = skipped if message is None else f"{message}; {skipped}"
        self.rows.append({
            SOURCE: shown_text(item.source), SHA256: item.sha256, EDITION: item.edition, "size": item.size,
            "status": item.status, "included": item.included, "errors": item.errors,
            "warnings": item.warnings, "fyi": item.fyi,
            "error_kind": item.error.error_kind if item.error is not None else None,
            "message": message, "skipped_groups": [code for code, _ in item.skipped_groups],
        })
        if len(self.rows) >= self.FLUSH:
            self._flush()

    def _flush(self) -> None:
        pa, _, pq = _arrow()
        if self.writer is None:
            self.file = open(self.temp, "wb")
            self.writer = pq.ParquetWriter(self.file, self.schema, compression="zstd")
        self.writer.write_table(pa.Table.from_pylist(self.rows, schema=self.schema))
        self.rows = []

    def close(self) -> None:
        """Writes what is left and puts the file in place."""
        self._flush()
        self.writer.close()
        self.file.close()
        os.replace(self.temp, self.path)

    def discard(self) -> None:
        if self.file is not None:
            self.file.close()


# ---------------------------------------------------------------------------
# The result


@dataclass(frozen=True, slots=True)
class ExportedGroup:
    """One group's dataset: ``deliveries`` with rows in it, ``rows`` in
    all, the unified Arrow ``schema`` (its metadata records each heading's
    AGS types and units), and ``widened``: the headings that came with
    different types, each with the types seen (the schema holds the type
    chosen).

    Example::

        >>> result.groups["LOCA"].widened
        {'LOCA_GL': ('double', 'string')}
    """

    code: str
    deliveries: int
    rows: int
    schema: Any  # pyarrow.Schema
    widened: Mapping[str, tuple[str, ...]]

    def __repr__(self) -> str:
        more = f", {len(self.widened)} widened" if self.widened else ""
        return f"<ExportedGroup {self.code}: {self.rows} rows from {self.deliveries} deliveries{more}>"


@dataclass(frozen=True, slots=True)
class ExportResult:
    """What an export wrote: the output folder ``out``, one
    ``ExportedGroup`` per group in ``groups``, and counts of the
    deliveries met, ``exported`` (rows in the datasets), ``invalid``
    (exported or not), ``skipped`` (invalid and left out) and ``failed``
    (unreadable), the ``rows`` and input ``bytes``, the ``seconds`` taken,
    and ``exit_code``: the worst of the deliveries' (0 valid, 1 invalid,
    3-6 for a file that could not be read).

    Example::

        >>> result = borelith.export(["archive"], "out")
        >>> result.deliveries, result.exported, result.failed, result.exit_code
        (120, 117, 1, 4)
        >>> result.dataset("SAMP").to_table().num_rows
        48210
    """

    out: str
    groups: Mapping[str, ExportedGroup]
    deliveries: int
    exported: int
    invalid: int
    skipped: int
    failed: int
    rows: int
    bytes: int
    seconds: float
    exit_code: int

    def dataset(self, code: str) -> pyarrow.dataset.Dataset:
        """A group's dataset, read with its unified schema (needs pyarrow).

        Example::

            >>> samp = result.dataset("SAMP").to_table(columns=["_parent_id", "SAMP_TOP"])
        """
        ds = require("pyarrow.dataset", "ExportResult.dataset()", "arrow")
        return ds.dataset(os.path.join(self.out, code), format="parquet", schema=self.groups[code].schema)

    def __repr__(self) -> str:
        return (f"<ExportResult {self.out}: {self.exported} of {self.deliveries} deliveries exported "
                f"({self.invalid} invalid, {self.skipped} skipped, {self.failed} failed), "
                f"{len(self.groups)} groups, {self.rows} rows>")


# ---------------------------------------------------------------------------
# Running it


def export(
    paths: PathLike | Iterable[PathLike],
    out: PathLike,
    *,
    executor: Executor | None = None,
    jobs: int | None = None,
    window: int | None = None,
    include_invalid: bool = False,
    overwrite: bool = False,
    uniform: bool = False,
    compression: str = "snappy",
    certificates: bool = False,
    on_delivery: Callable[[DeliveryExport], object] | None = None,
    edition: str | None = None,
    encoding: str | None = None,
    warnings: bool = False,
    fyi: bool = False,
    warnings_as_errors: bool = False,
    dictionary: PathLike | Bytes | None = None,
    replace_dictionary: bool = False,
) -> ExportResult:
    """Exports deliveries to one Parquet dataset per group in the folder
    ``out`` (``out/LOCA/part-*.parquet``, ...), with the typed columns of
    each group, the row identities ``_id`` and ``_parent_id`` (a child's
    ``_parent_id`` equals its parent's ``_id``, across the whole archive),
    ``_source`` (the delivery's path as given), ``_line`` (the row's line in
    it), ``_sha256`` (the delivery's SHA-256) and ``_edition`` (the edition
    its check ran against).

    ``paths`` is a path or an iterable of paths; a folder stands for the
    ``.ags`` files below it; a file named twice is exported once. Every delivery is checked (the check options
    are those of ``check``); invalid ones are left out unless
    ``include_invalid``. Deliveries that are invalid, could not be read, or
    had groups left out are listed in ``out/_errors.parquet`` with their
    findings counts, or their error kind and message. A heading whose type
    differs between deliveries takes the wider type (float64 for integers
    and decimals, unless an integer is past what float64 holds exactly;
    else text), recorded in the dataset's metadata; columns a
    delivery lacks read as nulls (DuckDB: ``read_parquet(...,
    union_by_name=true)``; with ``uniform`` every part holds every column, so
    no option is needed).

    The work runs on ``executor``, any ``concurrent.futures.Executor`` (for
    a Dask cluster, ``Client(address).get_executor()``; its workers need the
    paths and ``out`` on shared storage), by default on ``jobs`` local
    processes (the cores), or in this process with ``jobs=1``; with an
    ``executor``, ``jobs`` is the number of its workers' threads. Deliveries
    travel in batches (up to 32 MB of files or 256 of them, fewer when the
    archive is small, so that each of the ``jobs`` gets several), and each
    batch writes one part per group; at most ``window`` batches are in
    flight (default: twice ``jobs``). Memory follows the largest delivery,
    not the archive. The output is built beside ``out`` and moved into place
    when complete; an existing ``out`` that holds files is replaced only with
    ``overwrite``, by exchanging the two folders in one step where the file
    system can (``out`` is never missing). A link named as ``out`` is
    followed: the output goes where it points. ``on_delivery`` is called with
    each ``DeliveryExport`` as it completes. ``certificates`` trusts the
    ``.ags.idx`` certificate beside a delivery (see ``check_many``): an
    unchanged delivery's check then costs one hash. ``compression`` is the Parquet codec: "snappy"
    (what most writers use), "zstd" (about a third smaller, slower),
    "lz4", "gzip", "brotli" or "none".

    A delivery whose export runs out of memory fails alone, with an
    ``error`` of kind "out_of_memory" (exit code 7); one whose worker
    process is killed, with one of kind "worker_failed" (exit code 70).
    Running out of memory as the parts are brought to their group's column
    types, at the end, raises MemoryError, and nothing is written. A
    killed export leaves its staging folder beside ``out``, which the
    next export into ``out`` removes. The local processes never import the
    calling script (a script needs no main guard, though one is good
    practice) and end when it ends.

    Example, in a script::

        import borelith
        import duckdb

        if __name__ == "__main__":
            result = borelith.export(["archive"], "out", include_invalid=False)
            print(result.exported, result.groups["SAMP"].rows)  # 117 48210
            print(duckdb.sql("select count(*) from read_parquet('out/SAMP/*.parquet', union_by_name=true) s "
                             "join read_parquet('out/LOCA/*.parquet', union_by_name=true) l "
                             "on s._parent_id = l._id"))
    """
    _arrow()
    jobs = default_jobs() if jobs is None else jobs
    window = 2 * jobs if window is None else window
    if jobs < 1 or window < 1:
        raise ValueError(f"jobs and window must be at least 1, not {jobs} and {window}")
    options: dict[str, Any] = {
        "edition": edition, "encoding": encoding, "warnings": warnings, "fyi": fyi,
        "warnings_as_errors": warnings_as_errors, "dictionary": dictionary, "replace_dictionary": replace_dictionary,
    }
    judge_options(options)
    if compression not in COMPRESSIONS:
        raise error_for("bad_args", f"unknown compression {compression}; expected one of {', '.join(COMPRESSIONS)}")
    named = os.path.abspath(nul_free(path_text(out)))
    # A link named as the output is followed, as for every output named:
    # the dataset goes where it points, and is built beside that.
    target = os.path.realpath(named) if os.path.islink(named) else named
    _check_target(target, overwrite)
    with _staging_folder(target) as staging:
        start = time.perf_counter()
        counts = dict(deliveries=0, exported=0, invalid=0, skipped=0, failed=0, rows=0, bytes=0, exit_code=0)
        groups: dict[str, _GroupState] = {}
        log = _ErrorsLog(staging)
        workers = Workers(executor, jobs, window)
        batches = itertools.count(1)
        common = {"staging": staging, "options": options, "include_invalid": include_invalid,
                  "compression": compression, "certificates": certificates}

        def calls(
            batched: Iterable[list[tuple[str, int, str]]]
        ) -> Iterator[tuple[Any, Callable[..., Any], tuple[Any, ...]]]:
            for deliveries in batched:
                batch = next(batches)
                yield (batch, deliveries), _export_batch, ({**common, "batch": batch, "deliveries": deliveries},)

        # The deliveries of batches whose worker died, or that failed while
        # their rows were written: exported again one by one at the end, so
        # that only the one at fault fails.
        again: list[tuple[str, int, str]] = []
        # The batches whose worker died: swept again once every task is done,
        # since another executor may say a call failed while one of its
        # processes still writes it (a ProcessPoolExecutor, when one of its
        # processes dies, fails every call in flight before it stops the
        # others); the local pool fails only the call of the one that died.
        dead: list[int] = []

        def take(key: tuple[int, list[tuple[str, int, str]]], done: BatchExport | None,
                 failure: BaseException | None) -> None:
            batch, deliveries = key
            if failure is not None:
                # The worker died with the batch in hand: whatever it wrote of
                # it goes.
                _remove_batch(staging, batch)
                dead.append(batch)
                if len(deliveries) > 1:
                    again.extend(deliveries)
                    return
                source, seq, _ = deliveries[0]
                done = BatchExport((DeliveryExport(source, seq, "failed", error=worker_failure(failure)),))
            assert done is not None
            if done.redo:
                again.extend(deliveries)
                return
            for item in done.items:
                _count(counts, item)
                for part in item.parts:
                    state = groups.get(part.code)
                    if state is None:
                        state = groups[part.code] = _GroupState(part.code)
                    state.add(part)
                log.add(item)
                if on_delivery is not None:
                    on_delivery(item)

        try:
            for outcome in workers.run(calls(_batched(paths, jobs, target))):
                take(*outcome)
            singles, again = [[d] for d in again], []
            for outcome in workers.run(calls(singles)):
                take(*outcome)
            for batch in dead:
                _remove_batch(staging, batch)
            exported = _finish_groups(groups, staging, workers, uniform, compression)
            log.close()
            _put_in_place(staging, target, overwrite)
        except BaseException:
            log.discard()
            raise
        finally:
            # The local processes finish the batches in hand first: removed
            # while they still write, the staging folder would come back.
            workers.close()
        return ExportResult(out=named, groups=MappingProxyType(exported), seconds=time.perf_counter() - start,
                            **counts)


def _batched(
    paths: PathLike | Iterable[PathLike], jobs: int, target: str
) -> Iterator[list[tuple[str, int, str]]]:
    """The deliveries of ``paths`` in batches, each delivery as its name as
    given, its number (from 1) and its absolute path. A file named twice
    (itself and in its folder) is one delivery: twice in the datasets, its
    rows would join each other's. A delivery inside the output folder stops
    the export: replacing that folder would delete it. The first deliveries
    are looked at before any batch is made: when they are all there are,
    batches are made small enough that every process gets several."""
    named: set[str] = set()
    real_target = os.path.realpath(target)

    def deliveries() -> Iterator[tuple[tuple[str, int, str], int]]:
        seq = 0
        for path in ags_files(paths):
            try:
                real = os.path.realpath(refuse_nul(path))
            except OSError:  # a path no file can have, which its worker reports
                real = os.path.abspath(path)
            if real in named:
                continue
            if os.path.commonpath([real, real_target]) == real_target:
                raise error_for("bad_args", f"{target}: holds the delivery {path_text(path)}; replacing the "
                                "folder would delete it, so give an output folder outside the deliveries")
            named.add(real)
            seq += 1
            try:
                size = os.stat(refuse_nul(path)).st_size
            except OSError:
                size = 0  # the worker says why
            yield (path, seq, os.path.abspath(path)), size

    found = deliveries()
    ahead: list[tuple[tuple[str, int, str], int]] = []
    total = 0
    for item in found:
        ahead.append(item)
        total += item[1]
        if total >= BATCHES_AHEAD * jobs * BATCH_BYTES or len(ahead) >= BATCHES_AHEAD * jobs * BATCH_FILES:
            limit = BATCH_BYTES
            break
    else:
        limit = min(BATCH_BYTES, total // (BATCHES_AHEAD * jobs))
    batch: list[tuple[str, int, str]] = []
    size = 0
    for delivery, length in itertools.chain(ahead, found):
        if batch and (size + length > limit or len(batch) >= BATCH_FILES):
            yield batch
            batch, size = [], 0
        batch.append(delivery)
        size += length
    if batch:
        yield batch


def _remove_batch(staging: str, batch: int) -> None:
    """Removes what a worker that died wrote of a batch: its parts, and the
    temporaries of parts it was writing."""
    prefix = f"part-{batch:08d}-"
    for entry in os.scandir(staging):
        if entry.is_dir(follow_symlinks=False):
            with os.scandir(entry.path) as found:
                for f in found:
                    if f.name.startswith((prefix, "." + prefix)):
                        _remove(f.path)


def _count(counts: dict[str, Any], item: DeliveryExport) -> None:
    counts["deliveries"] += 1
    counts["exit_code"] = max(counts["exit_code"], item.exit_code)
    counts["bytes"] += item.size or 0
    if item.status == "failed":
        counts["failed"] += 1
        return
    counts["invalid"] += item.status == "invalid"
    counts["skipped"] += not item.included
    if item.included:
        counts["exported"] += 1
        counts["rows"] += sum(p.rows for p in item.parts)


def _finish_groups(
    groups: dict[str, _GroupState], staging: str, workers: Workers, uniform: bool, compression: str
) -> dict[str, ExportedGroup]:
    """Brings every part of a group to the unified schema (only those that
    differ are rewritten) and writes the schema part. The schema part is the
    one place of the group's metadata: a file of another kind in the folder
    (a ``_common_metadata``) would stop polars reading the folder, and
    every folder reader takes the schema part's schema, metadata included,
    for the dataset's (its name sorts first)."""
    _, _, pq = _arrow()
    schemas = {code: state.schema() for code, state in groups.items()}

    def rewrites() -> Iterator[tuple[Any, Callable[..., Any], tuple[Any, ...]]]:
        for code, state in groups.items():
            if not state.needs_rewrite(uniform):
                continue
            folder = os.path.join(staging, code)
            with os.scandir(folder) as entries:
                names = [e.name for e in entries if PART_NAME.fullmatch(e.name)]
            for name in names:
                path = os.path.join(folder, name)
                if not _conforms(pq.read_schema(path), schemas[code], uniform):
                    yield path, _conform_part, (path, schemas[code], uniform, compression)

    try:
        for _, _, failure in workers.run(rewrites()):
            if failure is not None:
                raise failure
    except Error:
        raise
    except MemoryError as exc:  # here or in a worker, pyarrow's own included: the export stops for want of it
        raise MemoryError(OUT_OF_MEMORY) from exc
    except Exception as exc:
        raise Error(f"a part could not be rewritten with its group's column types: {type(exc).__name__}: {exc}",
                    error_kind="export_failed", exit_code=EXPORT_FAILED_EXIT) from exc
    exported = {}
    for code in sorted(groups):
        state, schema = groups[code], schemas[code]
        folder = os.path.join(staging, code)
        _write_table(os.path.join(folder, SCHEMA_PART), schema.empty_table(), compression)
        exported[code] = ExportedGroup(code, state.parts, state.rows, schema, MappingProxyType(state.widened()))
    return exported


# ---------------------------------------------------------------------------
# The output folder


def _check_target(target: str, overwrite: bool) -> None:
    if os.path.lexists(target) and not os.path.isdir(target):
        raise error_for("bad_args", f"{target}: exists and is not a folder")
    if os.path.isdir(target) and os.listdir(target) and not overwrite:
        raise error_for("bad_args", f"{target}: the folder already holds files; give an empty or new folder, "
                        "or overwrite=True to replace it")


# The staging folder of an export into OUT is .OUT.borelith-export-<hex>,
# locked through the file .OUT.borelith-export-<hex>.lock beside it, which
# its exporter holds locked (flock) from before the folder exists until
# after it is gone: a folder whose lock no process holds was left by an
# exporter that was killed, and the next export into OUT removes it.
STAGING_INFIX = ".borelith-export-"
LOCK_SUFFIX = ".lock"
# Where the previous output waits to be removed when the file system cannot
# exchange two folders in one step.
OLD_SUFFIX = "-old"


def _make_staging(target: str) -> tuple[str, int | None]:
    """A new hidden folder beside the target, with the permissions a new
    folder gets (mkdtemp's would be private), and the descriptor of its
    lock (None where the file system has no locks)."""
    parent, name = os.path.split(target)
    try:
        os.makedirs(parent, exist_ok=True)
        while True:
            staging = os.path.join(parent, f".{name}{STAGING_INFIX}{secrets.token_hex(6)}")
            try:
                lock = _lock(staging + LOCK_SUFFIX, create=True)
            except (FileExistsError, BlockingIOError):
                continue
            try:
                os.mkdir(staging)
                return staging, lock
            except FileExistsError:
                _unlock(staging, lock)
                continue
            except BaseException:
                _unlock(staging, lock)
                raise
    except OSError as exc:
        reason = f"{exc.strerror} (os error {exc.errno})" if exc.errno is not None else str(exc)
        raise os_error(exc, f"cannot create {target}: {exc.filename or parent}: {reason}") from exc


@contextlib.contextmanager
def _staging_folder(target: str) -> Iterator[str]:
    """The staging folder of an export into ``target`` (``_make_staging``)
    for the block that builds the output in it: taken away again when the
    block fails, its lock let go of in any case. What killed exporters into
    the same target left beside it is removed first. Ctrl-C waits while the
    folder is made, and while it is taken away, and is raised, if pressed
    meanwhile, only once the folder is sure to be taken away: raised a
    moment earlier, it would leave the folder and its lock behind for
    good. It stops the removal of what others left at once: that may be a
    whole archive's parts, and what is left of it the next export
    removes."""
    _sweep(*os.path.split(target), target)
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        staging, lock = _make_staging(target)
    except BaseException:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        raise
    try:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        yield staging
    except BaseException:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        shutil.rmtree(staging, ignore_errors=True)
        raise
    finally:
        _unlock(staging, lock)
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def _lock(path: str, create: bool) -> int | None:
    """The descriptor of the lock file ``path`` (with ``create``, a new
    one), locked by this process; None where the file system cannot lock.
    Raises BlockingIOError when another process holds it, or removed it
    between its opening and its locking."""
    import fcntl

    flags = os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC | (os.O_CREAT | os.O_EXCL if create else 0)
    fd = os.open(path, flags, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        raise
    except OSError:
        # No locks on this file system: a new lock file still tells others
        # that this folder is not theirs to judge.
        if create:
            return fd
        os.close(fd)
        return None
    try:
        here = os.stat(path, follow_symlinks=False)
    except FileNotFoundError:
        here = None
    mine = os.fstat(fd)
    if here is None or (here.st_dev, here.st_ino) != (mine.st_dev, mine.st_ino):
        os.close(fd)
        raise BlockingIOError(errno.EWOULDBLOCK, "the lock was removed", path)
    return fd


def _unlock(staging: str, lock: int | None) -> None:
    """Removes a staging folder's lock file, then lets go of its lock."""
    try:
        _remove(staging + LOCK_SUFFIX)
    finally:
        if lock is not None:
            os.close(lock)


def _sweep(parent: str, name: str, target: str) -> None:
    """Removes what killed exporters into ``target`` left beside it: each
    staging folder whose lock no process holds, with its lock file. Folders
    whose lock cannot be judged (a file system without locks, or a lock file
    that is not ours to open) are left as they are, and so is the previous
    output that a replacement had moved aside when it was killed before the
    new output took its place: it is all there is of it."""
    pattern = re.compile(re.escape(f".{name}{STAGING_INFIX}") + r"([0-9a-f]{12})(?:" + re.escape(OLD_SUFFIX) + "|"
                         + re.escape(LOCK_SUFFIX) + ")?")
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for token in sorted({m.group(1) for m in map(pattern.fullmatch, names) if m is not None}):
        staging = os.path.join(parent, f".{name}{STAGING_INFIX}{token}")
        try:
            lock = _lock(staging + LOCK_SUFFIX, create=False)
        except FileNotFoundError:
            lock = None  # its exporter never locked it, or a sweep that removed it was cut short
        except OSError:
            continue  # alive, or not ours to judge
        else:
            if lock is None:
                continue
        try:
            old = staging + OLD_SUFFIX
            if os.path.isdir(old) and not os.path.islink(old) and not os.path.isdir(target):
                continue
            for folder in (staging, old):
                if os.path.isdir(folder) and not os.path.islink(folder):
                    shutil.rmtree(folder, ignore_errors=True)
        finally:
            # What cannot be removed stays: it is not this export's to fail on.
            with contextlib.suppress(OSError):
                _unlock(staging, lock)


def _put_in_place(staging: str, target: str, overwrite: bool) -> None:
    """Moves the finished output to the target, so that readers see either
    no output, the old one, or the whole new one: a folder that exists is
    exchanged with the new one in one step, so that the target is never
    missing; only where the file system cannot exchange is the old one
    renamed aside first."""
    _check_target(target, overwrite)
    _flush_to_device(staging)
    old = None
    if os.path.isdir(target) and os.listdir(target):
        if _exchange(staging, target):
            old = staging
        else:
            old = staging + OLD_SUFFIX
            os.rename(target, old)
            try:
                os.rename(staging, target)
            except BaseException:
                os.rename(old, target)
                raise
    else:
        os.rename(staging, target)  # over an empty folder, in one step
    parent = os.path.dirname(target)
    fd = os.open(parent, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    if old is not None:
        shutil.rmtree(old, ignore_errors=True)


# renameat2's flag that swaps two paths, and the descriptor that stands for
# the working folder.
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def _exchange(a: str, b: str) -> bool:
    """Swaps two folders in one step; False where the system or the file
    system cannot (no renameat2, or a file system without exchange)."""
    import ctypes

    renameat2 = _libc("renameat2")
    if renameat2 is None:
        return False
    renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    renameat2.restype = ctypes.c_int
    if renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE) == 0:
        return True
    err = ctypes.get_errno()
    if err in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        return False
    raise OSError(err, os.strerror(err), a, None, b)


@functools.cache
def _libc_library() -> Any:
    import ctypes

    return ctypes.CDLL(None, use_errno=True)


def _libc(name: str) -> Any:
    """A function of the C library, or None where it has none by that
    name."""
    try:
        return getattr(_libc_library(), name)
    except (ImportError, OSError, AttributeError):
        return None


def _flush_to_device(folder: str) -> None:
    """Flushes everything written below ``folder`` to the device before it
    is moved into place: on Linux one flush of its file system (syncfs),
    elsewhere each file in turn."""
    syncfs = _libc("syncfs")
    if syncfs is not None:
        fd = os.open(folder, os.O_RDONLY)
        try:
            if syncfs(fd) == 0:
                return
        finally:
            os.close(fd)
    for parent, _, names in os.walk(folder):
        for name in names:
            fd = os.open(os.path.join(parent, name), os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
