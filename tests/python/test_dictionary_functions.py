"""The dictionary functions: edition resolution, one edition's units and
types, the union group registry and the JSON views of the dictionary, the
accepted option values and encoding label resolution."""
import json

import pytest

import _borelith_native as native

EDITIONS = ["4.0.3", "4.0.4", "4.1", "4.1.1", "4.2"]
EDITION_CHOICES = "auto|4.0.3|4.0.4|4.1|4.1.1|4.2"


def note(param):
    return [f"while processing '{param}'"]


def by_code(groups):
    return {g["code"]: g for g in groups}


@pytest.mark.parametrize("args, expected", [
    ((), ("4.1.1", "fallback")),
    (("4.2",), ("4.2", "exact")),
    (("4.2", None), ("4.2", "exact")),
    (("4.2", " auto "), ("4.2", "exact")),
    (("4.2", ""), ("4.2", "exact")),
    (("4.1.2",), ("4.1.1", "guessed")),
    (("4.2", "4.0.3"), ("4.0.3", "forced")),
    ((None, " 4.1 "), ("4.1", "forced")),
])
def test_resolve_dict(args, expected):
    assert native.resolve_dict(*args) == expected


@pytest.mark.parametrize("args, message", [
    (("4.2", "4.5"), f'unknown edition "4.5"; expected {EDITION_CHOICES}'),
    ((None, "AUTO"), f'unknown edition "AUTO"; expected {EDITION_CHOICES}'),
    (("3.1",), None),  # an AGS3 edition
])
def test_resolve_dict_refusals(args, message):
    with pytest.raises(ValueError) as e:
        native.resolve_dict(*args)
    if message is not None:
        assert str(e.value) == message
    else:
        assert '"3.1"' in str(e.value) and "not supported" in str(e.value)


def test_dict_group_unit_type_matches_the_edition_view():
    view = by_code(json.loads(native.registry_dictionary_json("4.2"))["groups"])
    for code in ["LOCA", "SAMP", "PROJ"]:
        got = native.dict_group_unit_type("4.2", code)
        expected = {h["name"]: (h.get("unit", ""), h["type"]) for h in view[code]["headings"]}
        assert got == expected
        assert list(got) == [h["name"] for h in view[code]["headings"]]
    assert native.dict_group_unit_type("4.2", "LOCA")["LOCA_ID"] == ("", "ID")
    assert native.dict_group_unit_type("4.2", "ZZZZ") == {}
    assert native.dict_group_unit_type("4.2", "loca") == {}


@pytest.mark.parametrize("edition, message", [
    ("", "edition cannot be empty/auto; pass one of 4.0.3/4.0.4/4.1/4.1.1/4.2"),
    ("  ", "edition cannot be empty/auto; pass one of 4.0.3/4.0.4/4.1/4.1.1/4.2"),
    ("auto", "edition cannot be empty/auto; pass one of 4.0.3/4.0.4/4.1/4.1.1/4.2"),
    ("5", f'unknown edition "5"; expected {EDITION_CHOICES}'),
])
def test_dict_group_unit_type_refuses_automatic_and_unknown_editions(edition, message):
    with pytest.raises(ValueError) as e:
        native.dict_group_unit_type(edition, "LOCA")
    assert str(e.value) == message


@pytest.mark.parametrize("code, chain", [
    ("PROJ", ["PROJ"]),
    ("LOCA", ["LOCA", "PROJ"]),
    ("SAMP", ["SAMP", "LOCA", "PROJ"]),
    ("GRAT", ["GRAT", "GRAG", "SAMP", "LOCA", "PROJ"]),
    ("TRAN", ["TRAN"]),
])
def test_registry_ancestor_chain(code, chain):
    assert native.registry_ancestor_chain(code) == chain


def test_registry_inherited_key_names_are_the_parents_keys_sorted():
    groups = by_code(json.loads(native.registry_groups_json()))

    def keys(code):
        return {h["name"] for h in groups[code]["headings"]
                if any(part.upper() == "KEY" for part in h["status"].split("+"))}

    assert native.registry_inherited_key_names("PROJ") == []
    assert native.registry_inherited_key_names("SAMP") == ["LOCA_ID"]
    assert native.registry_inherited_key_names("CMPT")[:2] == ["CMPG_TESN", "LOCA_ID"]
    for code in ["GRAT", "GRAG", "CMPT", "SCPT"]:
        names = native.registry_inherited_key_names(code)
        assert names == sorted(names, key=lambda n: n.encode())
        assert set(names) == keys(code) & keys(groups[code]["parent"])
        assert len(names) > 1


@pytest.mark.parametrize("function", [native.registry_ancestor_chain, native.registry_inherited_key_names])
@pytest.mark.parametrize("code, exc, message", [
    ("samp", ValueError, 'unknown group code: "samp"'),
    (" LOCA", ValueError, 'unknown group code: " LOCA"'),
    ("", ValueError, 'unknown group code: ""'),
    (None, TypeError, "'None' is not an instance of 'str'"),
    (5, TypeError, "'int' object is not an instance of 'str'"),
])
def test_registry_group_refusals(function, code, exc, message):
    with pytest.raises(exc) as e:
        function(code)
    assert str(e.value) == message
    if exc is TypeError:
        assert e.value.__notes__ == note("code")


def test_registry_groups_json():
    groups = json.loads(native.registry_groups_json())
    codes = [g["code"] for g in groups]
    assert len(codes) == len(set(codes)) == 174
    for g in groups:
        assert list(g)[:4] == ["code", "contents", "parent", "headings"]
    assert by_code(groups)["PROJ"]["parent"] is None
    assert by_code(groups)["SAMP"]["parent"] == "LOCA"


def test_registry_dictionary_json_editions():
    default = native.registry_dictionary_json()
    assert default == native.registry_dictionary_json(None)
    assert default == native.registry_dictionary_json("auto")
    assert default == native.registry_dictionary_json("  ")
    assert json.loads(default)["ags_edition"] == "4.1.1"
    view = json.loads(native.registry_dictionary_json(" 4.2 "))
    assert view["ags_edition"] == "4.2"
    codes = [g["code"] for g in view["groups"]]
    assert codes == sorted(codes)
    groups = by_code(view["groups"])
    assert "parent" not in groups["PROJ"]          # a root: no key at all
    assert groups["SAMP"]["parent"] == "LOCA"
    assert all("description" in h for g in view["groups"] for h in g["headings"])
    # Compact, UTF-8 as written.
    assert ", " not in default[:200] and "\\u" not in default


def test_registry_abbreviations_json_shapes():
    flat = json.loads(native.registry_abbreviations_json("4.2", "flat"))
    nested = json.loads(native.registry_abbreviations_json("4.2", "nested"))
    assert flat and list(flat[0]) == ["heading", "code", "description"]
    assert [(r["heading"], r["code"]) for r in flat] == sorted((r["heading"], r["code"]) for r in flat)
    regrouped = {}
    for r in flat:
        regrouped.setdefault(r["heading"], []).append({"code": r["code"], "description": r["description"]})
    assert nested == regrouped and list(nested) == sorted(nested)
    assert native.registry_abbreviations_json(None, "nested") == native.registry_abbreviations_json("4.1.1", "nested")


@pytest.mark.parametrize("args, exc, message", [
    (("4.2", None), ValueError, 'unknown shape "None"; expected flat|nested'),
    (("4.2", "FLAT"), ValueError, 'unknown shape "FLAT"; expected flat|nested'),
    (("4.2", 5), ValueError, 'unknown shape "5"; expected flat|nested'),
    (("4.2", " flat"), ValueError, 'unknown shape " flat"; expected flat|nested'),
    (("5.0", "bad"), ValueError, f'unknown edition "5.0"; expected {EDITION_CHOICES}'),
    (("4.2",), TypeError, "registry_abbreviations_json() missing 1 required positional argument: 'shape'"),
    ((4.2, "flat"), TypeError, "'float' object is not an instance of 'str'"),
])
def test_registry_abbreviations_json_refusals(args, exc, message):
    with pytest.raises(exc) as e:
        native.registry_abbreviations_json(*args)
    assert str(e.value) == message


def test_registry_dictionary_json_refusals():
    with pytest.raises(ValueError) as e:
        native.registry_dictionary_json("5.0")
    assert str(e.value) == f'unknown edition "5.0"; expected {EDITION_CHOICES}'
    with pytest.raises(TypeError) as e:
        native.registry_dictionary_json(4)
    assert e.value.__notes__ == note("edition")


def test_shape_repr_errors_pass_through_unchanged():
    class Odd:
        def __repr__(self):
            raise KeyError("no repr")

    with pytest.raises(KeyError):
        native.registry_abbreviations_json("4.2", Odd())


@pytest.mark.parametrize("function, expected", [
    (native.registry_editions, EDITIONS),
    (native.registry_type_clash_modes, ["error", "widen", "promote"]),
    (native.registry_missing_tran_modes, ["reconcile", "error"]),
    (native.registry_dict_rows_modes, ["keep", "prune"]),
    (native.registry_row_order_modes, ["input", "key"]),
    (native.registry_code_case_modes, ["keep", "standard"]),
])
def test_lists_are_new_each_call(function, expected):
    first = function()
    assert first == expected
    first.append("x")
    assert function() == expected
    with pytest.raises(TypeError):
        function(1)


def test_fallback_edition_is_one_of_the_editions():
    assert native.registry_fallback_edition() == "4.1.1" == native.registry_editions()[3]


@pytest.mark.parametrize("label, name", [
    (None, "UTF-8"),
    ("", "UTF-8"),
    ("utf8", "UTF-8"),
    ("latin-1", "windows-1252"),
    (" CP1252 ", "windows-1252"),
    ("LATIN9", "ISO-8859-15"),
    ("shift_jis", "Shift_JIS"),
    ("utf-16le", "UTF-16LE"),
    ("cp1252x", None),
    ("utf-7", None),
])
def test_resolve_encoding_label(label, name):
    assert native.resolve_encoding_label(label) == name


def test_resolve_encoding_label_refuses_non_text():
    with pytest.raises(TypeError) as e:
        native.resolve_encoding_label(5)
    assert e.value.__notes__ == note("label")
    with pytest.raises(UnicodeEncodeError):
        native.resolve_encoding_label("\ud800")
