"""The optional libraries of the conversions and the report: pyarrow, pandas,
polars and Jinja2 are imported only when a call asks for them, and a missing
one says which extra to install."""
from __future__ import annotations

import importlib
import os
import sys
from types import ModuleType
from typing import Any

from ._errors import error_for

# Module name -> the extra of the borelith wheel that brings it.
_EXTRAS = {"pyarrow": "arrow", "pandas": "pandas", "polars": "polars"}


# The environment variable through which pyarrow takes its default memory
# pool, read when pyarrow is imported.
ARROW_POOL_VARIABLE = "ARROW_DEFAULT_MEMORY_POOL"
# The first pyarrow that loads without numpy.
PYARROW_WITHOUT_NUMPY = 16

# The address space that loading pyarrow, its compute functions and its
# Parquet module needs free, with room to spare: pyarrow 26, loaded with
# less than 110 MiB free, may end the process while it loads or writes its
# first Parquet file.
PYARROW_ROOM = 144 << 20

# Whether this process keeps numpy out and looks before it loads pyarrow
# (see ``lean``).
_lean = False


def lean() -> None:
    """Sets up this process to use the optional libraries for the package's
    own work alone, as ``bor`` and the package's worker processes do: they
    hand no array to anyone, so pyarrow, imported later, does without numpy
    (a pyarrow too old for that loads it all the same), and takes the C
    library's allocator for its memory pool unless the environment chose
    one.

    Why: numpy maps OpenBLAS, which, short of memory for its buffers, ends
    the process with exit status 1 (what bor means by "invalid"), and
    pyarrow looks for pandas, through numpy, at its first table. pyarrow's
    own allocator reserves a gigabyte of address space at its first
    allocation, and under an address-space limit its library code then
    aborts the process where the C library's allocator fails with a
    MemoryError; it also keeps some 10 to 16 megabytes resident after each
    large group a worker writes, where the C library hands them back. Both
    settings must be made before pyarrow is imported.

    pyarrow is loaded only with ``PYARROW_ROOM`` to spare under the
    process's address-space limit: short of that it fails with MemoryError
    before it starts, since its libraries, loading, abort the process where
    an allocation fails."""
    global _lean
    _lean = True
    os.environ.setdefault(ARROW_POOL_VARIABLE, "system")


def address_space_left() -> int | None:
    """The bytes of address space this process may still map under its
    limit (RLIMIT_AS), or None when it has no limit."""
    import resource

    limit, _ = resource.getrlimit(resource.RLIMIT_AS)
    if limit == resource.RLIM_INFINITY:
        return None
    try:
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
    except (OSError, StopIteration, ValueError, IndexError):
        return None
    return limit - size


def _keep_numpy_out() -> None:
    """Makes numpy unimportable in this process, before pyarrow is first
    imported, when the pyarrow installed loads without it."""
    if "numpy" in sys.modules:
        return
    from importlib import metadata

    try:
        major = int(metadata.version("pyarrow").split(".")[0])
    except (metadata.PackageNotFoundError, ValueError):
        return
    if major >= PYARROW_WITHOUT_NUMPY:
        sys.modules["numpy"] = None  # type: ignore[assignment]


def require(module: str, purpose: str, extra: str | None = None) -> ModuleType:
    """The module, imported now; a ModuleNotFoundError naming what to install
    when it is missing (``extra``, or the module's own extra). An import that
    ran out of memory is a MemoryError; any other failure to import (a
    library of the module missing or broken) passes as it was raised."""
    if _lean and module.partition(".")[0] == "pyarrow" and "pyarrow" not in sys.modules:
        _keep_numpy_out()
        left = address_space_left()
        if left is not None and left < PYARROW_ROOM:
            raise MemoryError(f"out of memory: loading pyarrow needs {PYARROW_ROOM >> 20} MiB of address space, and "
                              f"{max(left, 0) >> 20} MiB are left")
    try:
        return importlib.import_module(module)
    except ImportError as exc:
        if unmappable(exc):
            raise MemoryError(f"out of memory while importing {module} ({exc})") from exc
        if not isinstance(exc, ModuleNotFoundError) or not _names(module, exc.name):
            raise
        extra = extra or _EXTRAS.get(module, module)
        raise ModuleNotFoundError(
            f"{purpose} needs {module}, which is not installed: pip install 'borelith[{extra}]'",
            name=module,
        ) from exc


def _names(module: str, missing: str | None) -> bool:
    """Whether the missing module is ``module`` or a package it is in."""
    return missing is not None and (module == missing or module.startswith(missing + "."))


def unmappable(exc: ImportError) -> bool:
    """Whether the loader could not map a shared library for want of
    memory. It says "Cannot allocate memory", or, when it has no memory left
    to add the reason, ends its message with what it could not do."""
    text = str(exc)
    return "Cannot allocate memory" in text or text.endswith(": failed to map segment from shared object")


def is_pandas_frame(obj: object) -> bool:
    """Whether ``obj`` is a pandas DataFrame, without importing pandas."""
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(obj, pandas.DataFrame)


def arrow_stream(table: Any, what: str) -> Any:
    """An object the engine reads through the Arrow C stream interface: a
    pandas frame goes through pyarrow (without its index), and a column
    pyarrow cannot convert is an ArgumentError naming it; anything else
    that exports ``__arrow_c_stream__`` (pyarrow, polars, borelith tables)
    is handed on as it is."""
    if is_pandas_frame(table):
        pa = require("pyarrow", "writing a pandas DataFrame")
        try:
            return pa.Table.from_pandas(table, preserve_index=False)
        except MemoryError:  # pyarrow's own included
            raise
        except (pa.ArrowException, ValueError, TypeError) as exc:
            raise error_for("bad_args", f"{what}, {refused_column(pa, table, exc)}") from exc
    if hasattr(table, "__arrow_c_stream__"):
        return table
    raise TypeError(
        f"{what}: {type(table).__name__} is not an Arrow table; give a pyarrow Table, a polars or "
        "pandas DataFrame, or any object with __arrow_c_stream__"
    )


def refused_column(pa: Any, frame: Any, exc: BaseException) -> str:
    """Which column of a pandas frame pyarrow refused, and why."""
    names = list(frame.columns)
    for name in names:
        if names.count(name) > 1:
            return f"column {name}: named {names.count(name)} times"
    for i, name in enumerate(names):
        try:
            pa.array(frame.iloc[:, i], from_pandas=True)
        except MemoryError:
            raise
        except (pa.ArrowException, ValueError, TypeError) as refusal:
            return f"column {name}: {refusal}"
    return str(exc)
