"""The optional libraries of the conversions and the report: pyarrow, pandas,
polars and Jinja2 are imported only when a call asks for them, and a missing
one says which extra to install."""
from __future__ import annotations

import importlib
import sys
from types import ModuleType
from typing import Any

from ._errors import error_for

# Module name -> the extra of the borelith wheel that brings it.
_EXTRAS = {"pyarrow": "arrow", "pandas": "pandas", "polars": "polars"}


def require(module: str, purpose: str, extra: str | None = None) -> ModuleType:
    """The module, imported now; a ModuleNotFoundError naming what to install
    when it is missing (``extra``, or the module's own extra). An import that
    ran out of memory is a MemoryError; any other failure to import (a
    library of the module missing or broken) passes as it was raised."""
    try:
        return importlib.import_module(module)
    except ImportError as exc:
        if _unmappable(exc):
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


def _unmappable(exc: ImportError) -> bool:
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
