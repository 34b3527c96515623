#!/usr/bin/env python3
"""Generates borelith-py/_borelith_native.pyi, the type stub of the native
module, so that editors and mypy know every function, class and record class
the module registers.

    tools/gen_native_stub.py [--out FILE] [--check]

The stub is made from three inputs, all in this repository:

- borelith-py/src/registration.cpp, the module's registration table: the
  functions and classes in the order the module binds them (its __all__),
  and each function's docstring, whose first line is its text signature
  (parameter names, order and defaults);
- borelith-py/native_types.toml, beside the table: the types C++ cannot say
  (each parameter's type, each function's return shape, the dictionaries
  the functions return) and, per handle class, the C++ file whose method and
  attribute tables the generator reads;
- records/src/generated/record_classes.cpp, the class table of the 174
  group record classes: each class's keywords and the value kind of each
  heading.

A function, parameter, method or attribute present in one input and not the
other is refused with a message saying what to add, so the stub cannot
silently fall behind the module. --check compares instead of writing and
exits 1 when the committed stub differs from what the inputs give.
"""
from __future__ import annotations

import argparse
import ast
import dataclasses
import difflib
import json
import pathlib
import re
import sys
import textwrap
import tomllib

ROOT = pathlib.Path(__file__).resolve().parent.parent
REGISTRATION = "borelith-py/src/registration.cpp"
TYPES = "borelith-py/native_types.toml"
RECORDS = "records/src/generated/record_classes.cpp"
STUB = "borelith-py/_borelith_native.pyi"

WIDTH = 100


class InputError(Exception):
    """An input that the generator cannot turn into a stub."""


# --- C++ string literals ------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Literal:
    """A run of adjacent string literals (C++ concatenates them): its
    decoded text and where the run starts and ends in the source."""

    text: str
    start: int
    end: int


_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "'": "'", "\\": "\\", "0": "\0", "?": "?"}


def _decode(body: str) -> str:
    """The text of one literal's body: escapes resolved, \\x bytes joined as
    UTF-8 (how the sources spell a non-ASCII character)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        kind = body[i + 1]
        if kind == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group()
            out.append(int(digits, 16))
            i += 2 + len(digits)
        elif kind == "u":
            out += chr(int(body[i + 2:i + 6], 16)).encode()
            i += 6
        elif kind in _SIMPLE_ESCAPES:
            out += _SIMPLE_ESCAPES[kind].encode()
            i += 2
        else:
            raise InputError(f"unknown escape \\{kind} in a string literal")
    return out.decode()


def literals(source: str) -> list[Literal]:
    """Every run of adjacent string literals in a C++ source, in order;
    comments and character literals are skipped."""
    runs: list[Literal] = []
    token = re.compile(r'//[^\n]*|/\*.*?\*/|\'(?:\\.|[^\\\'])*\'|"((?:\\.|[^\\"])*)"|\S', re.S)
    pending: Literal | None = None
    for m in token.finditer(source):
        if m.group(0).startswith(("//", "/*")):
            continue  # a comment between two literals keeps them one run
        if m.group(1) is not None or m.group(0) == '""':
            text = _decode(m.group(1) or "")
            pending = (Literal(pending.text + text, pending.start, m.end()) if pending
                       else Literal(text, m.start(), m.end()))
            continue
        if pending:
            runs.append(pending)
            pending = None
    if pending:
        runs.append(pending)
    return runs


# --- text signatures ----------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Param:
    name: str
    default: str | None  # the default's source text, None when required
    keyword_only: bool


@dataclasses.dataclass(frozen=True)
class Callable:
    """A function or method as its docstring describes it."""

    name: str
    params: tuple[Param, ...]
    method: bool  # the signature starts with $self
    doc: str


_SIGNATURE = re.compile(r"(\w+)\((.*?)\)\n--\n\n(.*)", re.S)


def _default_text(node: ast.expr | None) -> str | None:
    """A default as the stub writes it (texts in double quotes, as the
    docstrings have them)."""
    if node is None:
        return None
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return json.dumps(node.value, ensure_ascii=False)
    return ast.unparse(node)


def parse_docstring(text: str) -> Callable | None:
    """The callable a docstring describes ("name(signature)\\n--\\n\\n"
    then prose), or None for a text that is no such docstring."""
    m = _SIGNATURE.fullmatch(text)
    if not m:
        return None
    name, signature, prose = m.groups()
    method = signature == "$self" or signature.startswith("$self,")
    if method:
        signature = signature[len("$self"):].lstrip(", ")
    args = ast.parse(f"def f({signature}): pass").body[0].args  # type: ignore[attr-defined]
    params: list[Param] = []
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for arg, default in zip(positional, defaults):
        params.append(Param(arg.arg, _default_text(default), False))
    for arg, default in zip(args.kwonlyargs, args.kw_defaults):
        params.append(Param(arg.arg, _default_text(default), True))
    return Callable(name, tuple(params), method, prose.strip())


# --- the inputs ---------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Row:
    """One row of the registration table that the module binds."""

    kind: str  # "function", "class" or "record"
    name: str
    function: Callable | None = None


def registration_rows(source: str) -> list[Row]:
    """The rows the module binds, in order. A row without a body yet (no
    entry, no type getter) is left out, as the module leaves it out."""
    runs = literals(source)
    rows: list[Row] = []
    for m in re.finditer(r"\b(function|class_row|record_class)\(\s*\"", source):
        kind = m.group(1)
        at = next(i for i, run in enumerate(runs) if run.start == m.end() - 1)
        name = runs[at].text
        close = source.index(")", runs[at].end) if kind != "function" else None
        if kind == "record_class":
            rows.append(Row("record", name))
        elif kind == "class_row":
            if source[runs[at].end:close].strip(" ,\n"):
                rows.append(Row("class", name))
        else:
            doc = runs[at + 1]
            between = [t for t in source[runs[at].end:doc.start].replace("\n", " ").split(",") if t.strip()]
            if len(between) < 2:
                continue  # flags only: the function has no body yet
            function = parse_docstring(doc.text)
            if function is None or function.name != name:
                raise InputError(f"{REGISTRATION}: the docstring of {name} does not start with {name}(...)\\n--\\n\\n")
            rows.append(Row("function", name, function))
    return rows


@dataclasses.dataclass(frozen=True)
class HandleClass:
    """A class whose methods and attributes are read from its C++ file."""

    name: str
    doc: str
    methods: tuple[Callable, ...]
    attributes: tuple[tuple[str, str | None], ...]  # (name, doc)


def type_doc(source: str, runs: list[Literal]) -> str:
    m = re.search(r"Py_tp_doc\s*,", source)
    if not m:
        return ""
    return next(run.text for run in runs if run.start > m.end())


def handle_class(name: str, source: str) -> HandleClass:
    runs = literals(source)
    methods = tuple(c for c in map(parse_docstring, (run.text for run in runs)) if c is not None)
    attributes: list[tuple[str, str | None]] = []
    table = re.search(r"PyGetSetDef\s+\w+\[\]\s*=\s*\{(.*?)\n\};", source, re.S)
    if table:
        offset = table.start(1)
        entries = list(re.finditer(r'\{"(\w+)",', table.group(1)))
        for i, entry in enumerate(entries):
            start = offset + entry.end()
            end = offset + entries[i + 1].start() if i + 1 < len(entries) else table.end(1)
            docs = [run.text for run in runs if start <= run.start < end]
            attributes.append((entry.group(1), docs[0] if docs else None))
    return HandleClass(name, type_doc(source, runs), methods, tuple(attributes))


@dataclasses.dataclass(frozen=True)
class RecordClass:
    code: str
    headings: tuple[tuple[str, str], ...]  # (keyword, value kind)
    children: tuple[tuple[str, str], ...]  # (keyword, child code)


def _array_entries(source: str, array: str, pattern: str) -> list[tuple[str, str]]:
    m = re.search(rf"{array}\[\]\s*=\s*\{{(.*?)\n\}};", source, re.S)
    if not m:
        raise InputError(f"{RECORDS}: no {array} table")
    return re.findall(pattern, m.group(1))


def record_classes(source: str) -> dict[str, RecordClass]:
    headings = _array_entries(source, "kHeadings", r'\{"(\w+)", ValueKind::(\w+)\}')
    children = _array_entries(source, "kChildLists", r'\{"(\w+)", "(\w+)"\}')
    classes: dict[str, RecordClass] = {}
    entry = re.compile(r'\{"(\w+)",\s*"(\w+)\((.*?)\)" "\\n--\\n\\n",\s*'
                       r"\{kHeadings \+ (\d+), (\d+)\}, (?:\{kChildLists \+ (\d+), (\d+)\}|\{\})\}", re.S)
    for m in entry.finditer(source):
        code, doc_name, signature = m.group(1), m.group(2), m.group(3)
        h0, hn = int(m.group(4)), int(m.group(5))
        c0, cn = (int(m.group(6)), int(m.group(7))) if m.group(6) else (0, 0)
        cls = RecordClass(code, tuple(headings[h0:h0 + hn]), tuple(children[c0:c0 + cn]))
        keywords = [k for k, _ in cls.headings + cls.children]
        given = parse_docstring(f"{doc_name}({signature})\n--\n\n")
        if doc_name != code or given is None or [p.name for p in given.params] != keywords:
            raise InputError(f"{RECORDS}: the signature of {code} does not list its keywords in table order")
        classes[code] = cls
    return classes


# --- writing the stub -----------------------------------------------------------

class Types:
    """The types of native_types.toml, looked up with a message on a miss."""

    def __init__(self, table: dict[str, object]) -> None:
        self.table = table
        self.used_overrides: set[str] = set()

    def section(self, *path: str) -> dict[str, object]:
        node: object = self.table
        for key in path:
            if not isinstance(node, dict) or key not in node:
                raise InputError(f"{TYPES}: no [{'.'.join(path)}]")
            node = node[key]
        assert isinstance(node, dict)
        return node

    def parameter(self, owner: str, param: Param) -> str:
        key = f"{owner}.{param.name}"
        overrides = self.section("parameter_overrides")
        if key in overrides:
            self.used_overrides.add(key)
            kind = str(overrides[key])
        else:
            names = self.section("parameters")
            if param.name not in names:
                raise InputError(f"{TYPES}: no type for the parameter {param.name} of {owner}; "
                                 f"add it to [parameters] or [parameter_overrides]")
            kind = str(names[param.name])
        return f"{kind} | None" if param.default == "None" and "None" not in kind.split(" | ") else kind

    def returns(self, owner: str, name: str, section: dict[str, object]) -> str:
        if name not in section:
            raise InputError(f"{TYPES}: no return type for {owner}{name}")
        return str(section[name])


def docstring(text: str, indent: str) -> list[str]:
    if not text:
        return []
    text = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines: list[str] = []
    for line in text.splitlines():
        lines += textwrap.wrap(line, WIDTH - len(indent), break_long_words=False, break_on_hyphens=False) or [""]
    if len(lines) == 1 and len(indent) + len(lines[0]) + 6 <= WIDTH:
        return [f'{indent}"""{lines[0]}"""']
    return [f'{indent}"""{lines[0]}'] + [f"{indent}{line}".rstrip() for line in lines[1:]] + [f'{indent}"""']


def signature(owner: str, function: Callable, returns: str, types: Types, first: str | None = None) -> str:
    parts = [first] if first else []
    star = False
    for p in function.params:
        if p.keyword_only and not star:
            parts.append("*")
            star = True
        text = f"{p.name}: {types.parameter(owner, p)}"
        parts.append(text if p.default is None else f"{text} = {p.default}")
    return f"def {function.name}({', '.join(parts)}) -> {returns}: ..."


def wrapped(line: str, indent: str) -> list[str]:
    """A def line, with its parameters one per line when it is too long."""
    if len(indent) + len(line) <= WIDTH:
        return [indent + line]
    head, rest = line.split("(", 1)
    params, tail = rest.rsplit(") -> ", 1)
    out = [f"{indent}{head}("]
    out += [f"{indent}    {p}," for p in _split_params(params)]
    out.append(f"{indent}) -> {tail}")
    return out


def packed(items: list[str], indent: str) -> list[str]:
    """Items joined by commas, as many to a line as fit, each line ending
    with a comma."""
    lines: list[str] = []
    for item in items:
        if lines and len(lines[-1]) + 1 + len(item) + 1 <= WIDTH:
            lines[-1] += f" {item},"
        else:
            lines.append(f"{indent}{item},")
    return lines


def _split_params(text: str) -> list[str]:
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    parts.append(current.strip())
    return parts


def function_lines(function: Callable, types: Types) -> list[str]:
    returns = types.returns("", function.name, types.section("returns"))
    lines = wrapped(signature(function.name, function, returns, types), "")
    doc = docstring(function.doc, "    ")
    if doc:
        lines[-1] = lines[-1][: -len(" ...")]
        lines += doc
    return lines


def class_lines(cls: HandleClass, types: Types) -> list[str]:
    section = types.section("classes", cls.name)
    lines = ["@final"] + ([] if section.get("exported") else ["@type_check_only"])
    lines.append(f"class {cls.name}:")
    lines += docstring(cls.doc, "    ")
    declared = dict(section.get("attributes", {}))  # type: ignore[arg-type]
    for name, doc in cls.attributes:
        if name not in declared:
            raise InputError(f"{TYPES}: no type for the attribute {cls.name}.{name}; add it to "
                             f"[classes.{cls.name}.attributes]")
        lines.append("    @property")
        lines.append(f"    def {name}(self) -> {declared.pop(name)}: ...")
        if doc:
            lines[-1] = lines[-1][: -len(" ...")]
            lines += docstring(doc, "        ")
    if declared:
        raise InputError(f"{TYPES}: [classes.{cls.name}.attributes] names {sorted(declared)}, "
                         f"which the class does not have")
    returns = types.section("classes", cls.name, "returns")
    for method in cls.methods:
        if not method.method:
            lines.append("    @staticmethod")
        line = signature(f"{cls.name}.{method.name}", method, types.returns(f"{cls.name}.", method.name, returns),
                         types, "self" if method.method else None)
        body = wrapped(line, "    ")
        doc = docstring(method.doc, "        ")
        if doc:
            body[-1] = body[-1][: -len(" ...")]
        lines += body + doc
    unknown = sorted(set(returns) - {m.name for m in cls.methods})
    if unknown:
        raise InputError(f"{TYPES}: [classes.{cls.name}] returns names {unknown}, which the class does not have")
    return lines


RECORD_BASE = "_Record"


def record_base_lines(walk: Callable, types: Types) -> list[str]:
    """The base every record class shares in the stub: walk() (it exists only
    for the type checker; at run time each class has its own walk)."""
    returns = types.returns("records.", walk.name, types.section("records", "returns"))
    method = wrapped(signature(f"records.{walk.name}", walk, returns, types, "self"), "    ")
    method[-1] = method[-1][: -len(" ...")]
    return (["@type_check_only", f"class {RECORD_BASE}:",
             '    """What every group record class has besides its headings and child lists."""']
            + method + docstring(walk.doc, "        "))


def record_lines(cls: RecordClass, types: Types) -> list[str]:
    kinds = types.section("records", "kinds")
    lines = ["@final", f"class {cls.code}({RECORD_BASE}):"]
    for keyword, kind in cls.headings:
        if kind not in kinds:
            raise InputError(f"{TYPES}: no Python type for the value kind {kind} in [records] kinds")
        lines.append(f"    {keyword}: {kinds[kind]} | None")
    for keyword, child in cls.children:
        lines.append("    @property")
        lines.append(f"    def {keyword}(self) -> list[{child}]: ...")
    params = [f"{k}: {kinds[kind]} | None = None" for k, kind in cls.headings]
    params += [f"{k}: list[{child}] | None = None" for k, child in cls.children]
    one_line = f"    def __init__(self, *, {', '.join(params)}) -> None: ..."
    if len(one_line) <= WIDTH:
        lines.append(one_line)
    else:
        lines += ["    def __init__(", "        self,", "        *,"] + packed(params, "        ") + ["    ) -> None: ..."]
    return lines


def generate(root: pathlib.Path = ROOT) -> str:
    """The stub's text, from the inputs under root."""
    types = Types(tomllib.loads((root / TYPES).read_text()))
    rows = registration_rows((root / REGISTRATION).read_text())
    records = record_classes((root / RECORDS).read_text())
    record_source = (root / str(types.section("records")["source"])).read_text()
    walk = next(c for c in map(parse_docstring, (r.text for r in literals(record_source))) if c and c.method)

    handles = {name: handle_class(name, (root / str(spec["source"])).read_text())  # type: ignore[index]
               for name, spec in types.section("classes").items()}
    exported = {row.name for row in rows if row.kind == "class"}
    for name, spec in types.section("classes").items():
        if bool(spec.get("exported")) != (name in exported):  # type: ignore[union-attr]
            raise InputError(f"{TYPES}: [classes.{name}] exported does not match the registration table")
    unknown = exported - set(handles)
    if unknown:
        raise InputError(f"{TYPES}: no [classes.{sorted(unknown)[0]}] for a class the module registers")
    missing_records = {row.name for row in rows if row.kind == "record"} - set(records)
    if missing_records:
        raise InputError(f"{RECORDS}: no class {sorted(missing_records)[0]}")

    functions = {row.name for row in rows if row.kind == "function"}
    stale = sorted(set(types.section("returns")) - functions)
    if stale:
        raise InputError(f"{TYPES}: [returns] names {stale}, which the module does not register")

    body: list[str] = []
    body.append("__all__ = [")
    body += packed([f'"{row.name}"' for row in rows], "    ")
    body.append("]")
    body.append("")
    for name, kind in types.section("aliases").items():
        body.append(f"{name}: TypeAlias = {kind}")
    body.append("")
    for name, methods in types.section("protocols").items():
        body.append("@type_check_only")
        body.append(f"class {name}(Protocol):")
        for method, sig in methods.items():  # type: ignore[attr-defined]
            body.append(f"    def {method}{sig}: ...")
        body.append("")
    for name, fields in types.section("shapes").items():
        body.append("@type_check_only")
        body.append(f"class {name}(TypedDict):")
        for field, kind in fields.items():  # type: ignore[attr-defined]
            body.append(f"    {field}: {kind}")
        body.append("")
    for name, cls in handles.items():
        if name not in exported:
            body += class_lines(cls, types) + [""]
    body += record_base_lines(walk, types) + [""]
    for row in rows:
        if row.kind == "function":
            assert row.function is not None
            body += [""] + function_lines(row.function, types)
        elif row.kind == "class":
            body += [""] + class_lines(handles[row.name], types) + [""]
        else:
            body += [""] + record_lines(records[row.name], types)
    stale = sorted(set(types.section("parameter_overrides")) - types.used_overrides)
    if stale:
        raise InputError(f"{TYPES}: [parameter_overrides] names {stale}, which no signature has")

    text = "\n".join(body) + "\n"
    head = [
        f"# Generated by tools/gen_native_stub.py from {REGISTRATION}, {TYPES} and {RECORDS}. Do not edit.",
        '"""Types of the native engine module: its functions, the classes of the objects they hand out, and',
        'the 174 group record classes."""',
    ]
    imports = [("collections.abc", ["Sequence"]), ("datetime", ["datetime"]),
               ("typing", ["Any", "Literal", "NotRequired", "Protocol", "TypeAlias", "TypedDict", "final",
                           "type_check_only"])]
    for module, names in imports:
        used = [n for n in names if re.search(rf"\b{n}\b", text)]
        if used:
            head.append(f"from {module} import {', '.join(used)}")
    return "\n".join(head) + "\n\n" + re.sub(r"\n{3,}", "\n\n", text)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", type=pathlib.Path, default=ROOT / STUB)
    ap.add_argument("--check", action="store_true", help="compare with --out instead of writing it")
    args = ap.parse_args(argv)
    try:
        text = generate()
    except InputError as exc:
        print(f"gen_native_stub: {exc}", file=sys.stderr)
        return 2
    if args.check:
        current = args.out.read_text() if args.out.exists() else ""
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                                       str(args.out), "generated"))
            print(f"gen_native_stub: {args.out} is stale; run tools/gen_native_stub.py", file=sys.stderr)
            return 1
        return 0
    args.out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
