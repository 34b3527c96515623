"""The type stub of the native module: it is what its generator makes of the
registration table today, it names exactly what the module binds, and every
function's declared return shape holds for what the function really returns."""
import ast
import datetime
import importlib.util
import inspect
import sys

import pytest

import _borelith_native as native
from conftest import ONE_ERROR, REVISED, ROOT, SAMPLE, SAMPLE_PATH

STUB_PATH = ROOT / "borelith-py" / "_borelith_native.pyi"
STUB = ast.parse(STUB_PATH.read_text())
TOP = {node.name: node for node in STUB.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
ALIASES = {node.target.id: node.value for node in STUB.body
           if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)}


def generator():
    spec = importlib.util.spec_from_file_location("gen_native_stub", ROOT / "tools" / "gen_native_stub.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module  # its dataclasses look their module up
    spec.loader.exec_module(module)
    return module


def test_the_stub_is_what_the_generator_makes_of_the_registration_table():
    assert STUB_PATH.read_text() == generator().generate(ROOT), "run tools/gen_native_stub.py"


def test_an_undescribed_parameter_stops_the_generator(tmp_path):
    gen = generator()
    for name in (gen.REGISTRATION, gen.TYPES, gen.RECORDS):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text((ROOT / name).read_text())
    for cls in ("reading_class", "sidecar_class", "arrow_table_object"):
        (tmp_path / f"borelith-py/src/{cls}.cpp").write_text((ROOT / f"borelith-py/src/{cls}.cpp").read_text())
    (tmp_path / "records/src/record_type.cpp").write_text((ROOT / "records/src/record_type.cpp").read_text())
    registration = tmp_path / gen.REGISTRATION
    registration.write_text(registration.read_text().replace("list_rules()\\n", "list_rules(verbose=False)\\n"))
    with pytest.raises(gen.InputError, match="no type for the parameter verbose of list_rules"):
        gen.generate(tmp_path)


def test_the_stub_names_what_the_module_binds():
    declared = next(n for n in STUB.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__")
    assert ast.literal_eval(declared.value) == native.__all__
    for name in native.__all__:
        node, runtime = TOP[name], getattr(native, name)
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == runtime_parameters(runtime), name


def stub_parameters(node, skip_self=False):
    args = node.args
    names = [a.arg for a in args.posonlyargs + args.args] + [a.arg for a in args.kwonlyargs]
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults + args.kw_defaults
    pairs = [(n, None if d is None else ast.literal_eval(d)) for n, d in zip(names, defaults)]
    return pairs[1:] if skip_self else pairs


def runtime_parameters(function):
    return [(p.name, None if p.default is inspect.Parameter.empty else p.default)
            for p in inspect.signature(function).parameters.values()]


def decorated(node, decorator):
    return any(isinstance(d, ast.Name) and d.id == decorator for d in node.decorator_list)


def members(node):
    return {m.name: m for m in node.body if isinstance(m, ast.FunctionDef)}


def runtime_members(cls):
    return {name for name in vars(cls) if not name.startswith("__") or name.startswith("__arrow")} - {"__dict__"}


def test_the_handle_classes_have_what_the_stub_says():
    reading = native.parse_arrow(data=SAMPLE)["_handle"]
    classes = {"Sidecar": native.Sidecar, "Reading": type(reading), "ArrowTable": type(reading.table_for("LOCA"))}
    for name, cls in classes.items():
        declared = members(TOP[name])
        assert set(declared) == runtime_members(cls), name
        for method, node in declared.items():
            if not decorated(node, "property"):
                assert stub_parameters(node) == runtime_parameters(getattr(cls, method)), (name, method)


def test_every_record_class_takes_and_gives_its_headings_typed():
    samples = {"str": "x", "float": 1.5, "int": 7, "datetime": datetime.datetime(2024, 5, 1, 9, 30), "bool": True}
    records = [name for name in native.__all__ if name.isupper() and name != "Sidecar"]
    assert len(records) == 174
    for code in records:
        node, cls = TOP[code], getattr(native, code)
        headings = {n.target.id: ast.unparse(n.annotation).removesuffix(" | None")
                    for n in node.body if isinstance(n, ast.AnnAssign)}
        children = [name for name in members(node) if name != "__init__"]
        keywords = [name for name, _ in stub_parameters(members(node)["__init__"], skip_self=True)]
        assert keywords == list(headings) + children == list(inspect.signature(cls).parameters), code
        record = cls(**{h: samples[kind] for h, kind in headings.items()})
        for heading, kind in headings.items():
            assert getattr(record, heading) == samples[kind] and type(getattr(record, heading)).__name__ == kind
        assert all(getattr(record, child) == [] for child in children)


# --- return shapes ---------------------------------------------------------

def problems(value, annotation, where):
    """Where value does not have the type the stub's annotation (an AST
    expression) gives; an empty list when it has."""
    if isinstance(annotation, ast.BinOp):  # a union
        options = [annotation.left, annotation.right]
        found = [problems(value, a, where) for a in options]
        return [] if any(not p for p in found) else found[0] + found[1]
    if isinstance(annotation, ast.Constant) and annotation.value is None:
        return [] if value is None else [f"{where}: {value!r} is not None"]
    if isinstance(annotation, ast.Name):
        name = annotation.id
        if name in ALIASES:
            return problems(value, ALIASES[name], where)
        if name in ("Any", "object"):
            return []
        if name in TOP:
            node = TOP[name]
            if any(isinstance(b, ast.Name) and b.id == "TypedDict" for b in node.bases):
                return typed_dict_problems(value, node, where)
            return [] if type(value).__name__ == name else [f"{where}: {type(value).__name__} is not {name}"]
        expected = {"str": str, "int": int, "float": float, "bool": bool, "bytes": bytes,
                    "datetime": datetime.datetime}[name]
        ok = isinstance(value, expected) and not (expected is int and isinstance(value, bool))
        return [] if ok else [f"{where}: {value!r} is not {name}"]
    assert isinstance(annotation, ast.Subscript), ast.unparse(annotation)
    outer, inner = annotation.value.id, annotation.slice
    args = inner.elts if isinstance(inner, ast.Tuple) else [inner]
    if outer == "Literal":
        return [] if value == ast.literal_eval(args[0]) else [f"{where}: {value!r} is not {ast.unparse(inner)}"]
    if outer == "NotRequired":
        return problems(value, args[0], where)
    if outer == "list":
        if not isinstance(value, list):
            return [f"{where}: {type(value).__name__} is not a list"]
        return [p for i, item in enumerate(value) for p in problems(item, args[0], f"{where}[{i}]")]
    if outer == "tuple":
        if not isinstance(value, tuple) or len(value) != len(args):
            return [f"{where}: {value!r} is not a {len(args)}-tuple"]
        return [p for i, (v, a) in enumerate(zip(value, args)) for p in problems(v, a, f"{where}[{i}]")]
    assert outer == "dict", ast.unparse(annotation)
    if not isinstance(value, dict):
        return [f"{where}: {type(value).__name__} is not a dict"]
    return [p for k, v in value.items() for p in problems(k, args[0], where) + problems(v, args[1], f"{where}[{k!r}]")]


def typed_dict_problems(value, node, where):
    if not isinstance(value, dict):
        return [f"{where}: {type(value).__name__} is not a dict"]
    fields = {n.target.id: n.annotation for n in node.body if isinstance(n, ast.AnnAssign)}
    required = {k for k, a in fields.items()
                if not (isinstance(a, ast.Subscript) and a.value.id == "NotRequired")}
    found = [f"{where}: keys {sorted(value)} are not those of {node.name}"] if not (
        required <= set(value) <= set(fields)) else []
    return found + [p for k, v in value.items() if k in fields for p in problems(v, fields[k], f"{where}[{k!r}]")]


def calls(tmp):
    """One or more real calls of every function the stub declares."""
    reading = native.parse_arrow(data=SAMPLE)["_handle"]
    table = reading.table_for("LOCA", with_keys=False)
    packed, locked, xlsx = tmp / "a.zst", tmp / "a.age", tmp / "a.xlsx"
    yield "engine_version", lambda: native.engine_version()
    yield "engine_fingerprint", lambda: native.engine_fingerprint()
    yield "run_check", lambda: native.run_check(path=str(SAMPLE_PATH), include_warnings=True, include_fyi=True)
    yield "run_check", lambda: native.run_check(data=ONE_ERROR)
    yield "run_check", lambda: native.run_check(path=str(tmp / "missing.ags"))
    yield "fix_file", lambda: native.fix_file(data=ONE_ERROR)
    yield "staged_write", lambda: native.staged_write(str(tmp / "w.ags"), SAMPLE)
    yield "list_rules", lambda: native.list_rules()
    yield "diff_files", lambda: native.diff_files(SAMPLE, REVISED)
    yield "merge_files", lambda: native.merge_files([SAMPLE, REVISED])
    yield "parse_primitives", lambda: native.parse_primitives(data=SAMPLE)
    yield "parse_arrow", lambda: native.parse_arrow(data=SAMPLE)
    yield "parse_compat_arrow", lambda: native.parse_compat_arrow(data=SAMPLE, only_groups=["LOCA"])
    yield "read_groups_raw", lambda: native.read_groups_raw(str(SAMPLE_PATH))
    yield "render_read_json", lambda: native.render_read_json(["A"], [["1"]])
    yield "render_read_csv", lambda: native.render_read_csv(["A"], [["1"]])
    yield "resolve_dict", lambda: native.resolve_dict("4.1.1")
    yield "dict_group_unit_type", lambda: native.dict_group_unit_type("4.1.1", "LOCA")
    yield "emit_ags4_from_arrow", lambda: native.emit_ags4_from_arrow([("LOCA", table)], mode="autofix")
    yield "emit_ags4_from_arrow_unchecked", lambda: native.emit_ags4_from_arrow_unchecked([("LOCA", table)])
    compat = native.parse_compat_arrow(data=SAMPLE)["groups"]["LOCA"]["table"]
    yield "emit_ags4_compat", lambda: native.emit_ags4_compat([("LOCA", compat)])
    yield "emit_ags4_compat_to_path", lambda: native.emit_ags4_compat_to_path([("LOCA", compat)], str(tmp / "c.ags"))
    for name in ("registry_groups_json", "registry_editions", "registry_fallback_edition",
                 "registry_type_clash_modes", "registry_missing_tran_modes", "registry_dict_rows_modes",
                 "registry_row_order_modes", "registry_code_case_modes"):
        yield name, getattr(native, name)
    yield "registry_ancestor_chain", lambda: native.registry_ancestor_chain("SAMP")
    yield "registry_inherited_key_names", lambda: native.registry_inherited_key_names("SAMP")
    yield "registry_dictionary_json", lambda: native.registry_dictionary_json()
    yield "registry_abbreviations_json", lambda: native.registry_abbreviations_json(None, "flat")
    yield "resolve_encoding_label", lambda: native.resolve_encoding_label("latin1")
    yield "resolve_encoding_label", lambda: native.resolve_encoding_label("no such encoding")
    yield "canonical_type", lambda: native.canonical_type("2DP")
    yield "display_hint", lambda: native.display_hint("2DP")
    for raw, kind in (("1.5", "2DP"), ("3", "0DP"), ("2024-05-01", "DT"), ("Y", "YN"), ("x", "X"), (None, "X")):
        yield "parse_value", lambda raw=raw, kind=kind: native.parse_value(raw, kind)
    yield "transport_pack", lambda: native.transport_pack(str(SAMPLE_PATH), str(packed))
    yield "transport_unpack", lambda: native.transport_unpack(str(packed), str(tmp / "b.ags"))
    yield "transport_lock", lambda: native.transport_lock(str(SAMPLE_PATH), str(locked), "pw", log_n=1)
    yield "transport_unlock", lambda: native.transport_unlock(str(locked), str(tmp / "c.ags"), "pw")
    yield "transport_pack_bytes", lambda: native.transport_pack_bytes(SAMPLE)
    yield "transport_unpack_bytes", lambda: native.transport_unpack_bytes(native.transport_pack_bytes(SAMPLE))
    sealed = native.transport_lock_bytes(SAMPLE, "pw", log_n=1)
    yield "transport_lock_bytes", lambda: sealed
    yield "transport_unlock_bytes", lambda: native.transport_unlock_bytes(sealed, "pw")
    yield "ags4_to_excel", lambda: native.ags4_to_excel(str(SAMPLE_PATH), str(xlsx))
    yield "excel_to_ags4", lambda: native.excel_to_ags4(str(xlsx), str(tmp / "d.ags"))
    yield "ags4_bytes_to_xlsx", lambda: native.ags4_bytes_to_xlsx(SAMPLE)
    yield "xlsx_bytes_to_ags4", lambda: native.xlsx_bytes_to_ags4(xlsx.read_bytes())
    certificate = native.Sidecar.mint(SAMPLE, "2024-05-01T09:30:00Z")
    yield "Sidecar.mint", lambda: certificate
    yield "Sidecar.from_json", lambda: native.Sidecar.from_json(certificate.to_json())
    yield "Sidecar.is_fresh_for", lambda: certificate.is_fresh_for(SAMPLE)
    yield "Sidecar.to_json", lambda: certificate.to_json()
    yield "Sidecar.index", lambda: certificate.index()
    for attribute in (name for name, m in members(TOP["Sidecar"]).items() if decorated(m, "property")):
        yield f"Sidecar.{attribute}", lambda attribute=attribute: getattr(certificate, attribute)
    yield "Reading.table_for", lambda: reading.table_for("LOCA", content_hash=True)
    yield "Reading.table_for", lambda: reading.table_for("NONE")
    yield "Reading.emit", lambda: reading.emit()
    yield "ArrowTable.__arrow_c_stream__", lambda: table.__arrow_c_stream__()
    yield "ArrowTable.__arrow_c_schema__", lambda: table.__arrow_c_schema__()


def declared_return(name):
    owner, _, member = name.rpartition(".")
    node = members(TOP[owner])[member] if owner else TOP[name]
    return node.returns


def test_every_function_returns_the_shape_the_stub_declares(tmp_path):
    called = set()
    for name, call in calls(tmp_path):
        assert problems(call(), declared_return(name), name) == []
        called.add(name)
    functions = {n for n, node in TOP.items() if isinstance(node, ast.FunctionDef)}
    methods = {f"{c}.{m}" for c in ("Sidecar", "Reading", "ArrowTable") for m in members(TOP[c])}
    assert called == functions | methods
