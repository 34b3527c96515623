"""The Sidecar class: minting, JSON round trips, freshness, the index, the
attributes and the class's closed, read-only shape."""
import hashlib
import inspect
import json

import pytest

import _borelith_native as native
from ags_documents import AGS3, LOCA_TWICE, ONE_ERROR, ONE_WARNING, SAMPLE, USER_HEADING, XTRA_DICT

Sidecar = native.Sidecar
ATTRIBUTES = ["version", "size", "sha256", "edition", "edition_forced", "validator", "engine", "compat",
              "checked_at", "encoding", "etag", "last_modified", "errors", "warnings", "fyi", "order", "defines"]
ORDER = ["PROJ", "TRAN", "UNIT", "TYPE", "ABBR", "LOCA", "GEOL", "SAMP", "ISPT"]


def attributes(cert):
    return {name: getattr(cert, name) for name in ATTRIBUTES}


def fyi_count(data):
    return native.run_check(data=data, include_fyi=True)["fyi"]


def test_a_minted_certificate_and_its_json_round_trip():
    cert = Sidecar.mint(SAMPLE, "2026-01-01T00:00:00Z")
    assert attributes(cert) == {
        "version": 2, "size": len(SAMPLE), "sha256": hashlib.sha256(SAMPLE).hexdigest(), "edition": "4.1.1",
        "edition_forced": False, "validator": "borelith_ags4", "engine": native.engine_fingerprint(), "compat": None,
        "checked_at": "2026-01-01T00:00:00Z", "encoding": "UTF-8", "etag": None, "last_modified": None,
        "errors": 0, "warnings": 0, "fyi": fyi_count(SAMPLE), "order": ORDER, "defines": []}
    text = cert.to_json()
    assert isinstance(text, bytes)
    back = Sidecar.from_json(text)
    assert attributes(back) == attributes(cert) and back.index() == cert.index()
    assert back.is_fresh_for(SAMPLE) and cert.is_fresh_for(SAMPLE)
    assert back is not cert and back != cert  # no comparison of its own
    assert repr(cert) == ("<Sidecar v2 9 groups " + str(len(SAMPLE)) + " bytes edition=4.1.1 by borelith_ags4 "
                          "engine " + native.engine_fingerprint() + ">")


@pytest.mark.parametrize("data", [
    SAMPLE.replace(b"Northfield", b"Southfield", 1),  # one byte changed, same length
    SAMPLE + b" ",
    SAMPLE[:-1],
])
def test_a_certificate_is_fresh_only_for_its_exact_bytes(data):
    assert Sidecar.mint(SAMPLE, "now").is_fresh_for(data) is False


def test_an_upper_case_digest_is_never_fresh():
    doc = json.loads(Sidecar.mint(SAMPLE, "now").to_json())
    doc["file"]["sha256"] = doc["file"]["sha256"].upper()
    edited = Sidecar.from_json(json.dumps(doc).encode())
    assert edited.sha256 == hashlib.sha256(SAMPLE).hexdigest().upper()
    assert edited.is_fresh_for(SAMPLE) is False
    # run_check compares the same way, strictly or not.
    assert native.run_check(data=SAMPLE, cert=edited)["revalidate_reason"] == "content_changed"
    assert native.run_check(data=SAMPLE, cert=edited, strict_cert=True)["error_kind"] == "stale_cert"


def test_minting_options_are_recorded():
    forced = Sidecar.mint(SAMPLE, "t", dict_version="4.1.1", encoding="latin1", compat="ci-1")
    assert (forced.edition, forced.edition_forced, forced.encoding, forced.compat) == (
        "4.1.1", True, "windows-1252", "ci-1")
    warned = Sidecar.mint(ONE_WARNING, "t")
    assert (warned.errors, warned.warnings, warned.fyi) == (0, 1, fyi_count(ONE_WARNING))
    custom = Sidecar.mint(USER_HEADING, "t", dict_bytes=XTRA_DICT, dict_version="4.1.1")
    assert custom.errors == 0 and json.loads(custom.to_json())["validation"]["custom_dict"]["name"] == "custom-dict"
    # static methods also work through an instance
    assert forced.mint(SAMPLE, "t").size == len(SAMPLE)
    assert forced.from_json(forced.to_json()).compat == "ci-1"


def test_the_index_lists_every_section_in_file_order():
    cert = Sidecar.mint(LOCA_TWICE, "t")
    index = cert.index()
    assert list(index) == ORDER
    assert all(isinstance(span, tuple) for spans in index.values() for span in spans)
    first, second = index["LOCA"]
    assert first[1] <= second[0]
    for start, end in (first, second):
        assert LOCA_TWICE[start:end].startswith(b'"GROUP","LOCA"\r\n')
    assert index["PROJ"] == [(0, index["TRAN"][0][0])]


def test_the_index_follows_order_and_skips_codes_without_spans():
    doc = json.loads(Sidecar.mint(SAMPLE, "t").to_json())
    doc["order"] = ["TRAN", "PROJ", "TRAN", "NONE"]
    cert = Sidecar.from_json(json.dumps(doc).encode())
    assert list(cert.index()) == ["TRAN", "PROJ"]
    doc["groups"] = {}
    assert Sidecar.from_json(json.dumps(doc).encode()).index() == {}


ENGINE_ERROR = "not a parseable AGS4 file: no GROUP rows found"
EDITIONS = "auto|4.0.3|4.0.4|4.1|4.1.1|4.2"


@pytest.mark.parametrize("args,kwargs,message", [
    ((ONE_ERROR, "t"), {}, "cannot certify: 1 error-severity finding(s) \u2014 a certificate asserts an error-clean "
                           "validation"),
    ((USER_HEADING, "t"), {}, "cannot certify: 3 error-severity finding(s) \u2014 a certificate asserts an "
                              "error-clean validation"),
    ((b"", "t"), {}, ENGINE_ERROR),
    ((AGS3, "t"), {}, 'AGS edition "3.x (AGS3 format)" is not supported \u2014 only AGS4 editions '
                      '4.0.3/4.0.4/4.1/4.1.1/4.2 are bundled'),
    ((SAMPLE, "t"), {"encoding": "nonsense"}, 'unknown encoding "nonsense"'),
    ((b"", "t"), {"dict_version": "4.9", "encoding": "nonsense"}, 'unknown edition "4.9"; expected ' + EDITIONS),
    ((SAMPLE, "t"), {"dict_bytes": XTRA_DICT, "dict_replace": True, "dict_version": "4.2"},
     "dict_replace cannot be combined with dict_version (a forced base contradicts a full replacement)"),
    ((SAMPLE, "t"), {"dict_path": "/nonexistent/d.json"},
     "cannot read --dict /nonexistent/d.json: No such file or directory (os error 2)"),
])
def test_mint_refusals(args, kwargs, message):
    with pytest.raises(ValueError) as caught:
        Sidecar.mint(*args, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize("call,message,parameter", [
    (lambda: Sidecar.mint(bytearray(SAMPLE), "t"), "'bytearray' object is not an instance of 'bytes'", "data"),
    (lambda: Sidecar.mint(None, "t"), "'None' is not an instance of 'bytes'", "data"),
    (lambda: Sidecar.mint(SAMPLE, None), "'None' is not an instance of 'str'", "checked_at"),
    (lambda: Sidecar.mint(SAMPLE, "t", compat=3), "'int' object is not an instance of 'str'", "compat"),
    (lambda: Sidecar.mint(SAMPLE, "t", dict_bytes=bytearray(b"{}")), "'bytearray' object is not an instance of "
                                                                    "'bytes'", "dict_bytes"),
    (lambda: Sidecar.mint(SAMPLE, "t", dict_replace=None), "'None' is not an instance of 'bool'", "dict_replace"),
    (lambda: Sidecar.from_json("{}"), "'str' object is not an instance of 'bytes'", "data"),
    (lambda: Sidecar.mint(SAMPLE, "t").is_fresh_for(memoryview(SAMPLE)), "'memoryview' object is not an instance "
                                                                         "of 'bytes'", "data"),
])
def test_arguments_that_cannot_be_converted(call, message, parameter):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message
    assert caught.value.__notes__ == ["while processing '" + parameter + "'"]


def test_argument_matching_names_the_method():
    with pytest.raises(TypeError, match=r"^Sidecar\.mint\(\) missing 1 required positional argument: 'checked_at'$"):
        Sidecar.mint(SAMPLE)
    with pytest.raises(TypeError, match=r"^Sidecar\.is_fresh_for\(\) got an unexpected keyword argument 'x'$"):
        Sidecar.mint(SAMPLE, "t").is_fresh_for(x=1)


def test_from_json_refusals():
    text = json.loads(Sidecar.mint(SAMPLE, "t").to_json())
    text["version"] = 3
    with pytest.raises(ValueError) as caught:
        Sidecar.from_json(json.dumps(text).encode())
    assert str(caught.value) == "schema error: sidecar version 3 unsupported (expected 2) \u2014 rebuild it"
    for bad in (b"", b"{", b"[]", b'{"version": 2}'):
        with pytest.raises(ValueError, match=r"^schema error: sidecar parse: "):
            Sidecar.from_json(bad)


def test_the_class_is_a_closed_read_only_handle():
    cert = Sidecar.mint(SAMPLE, "t")
    assert Sidecar.__module__ == "builtins" and "validity certificate" in Sidecar.__doc__
    with pytest.raises(TypeError):
        Sidecar()
    with pytest.raises(TypeError):
        type("Mine", (Sidecar,), {})
    with pytest.raises(AttributeError):
        cert.errors = 1
    with pytest.raises(AttributeError):
        cert.anything = 1
    assert not hasattr(cert, "__dict__")
    assert cert.order is not cert.order  # a new list on every read
    documented = {name for name in ATTRIBUTES if getattr(Sidecar, name).__doc__}
    assert documented == {"edition", "edition_forced", "engine", "encoding", "errors", "defines"}
    assert Sidecar.edition.__doc__ == "The AGS edition the rules were run against."
    signatures = {name: getattr(Sidecar, name).__text_signature__
                  for name in ("mint", "from_json", "is_fresh_for", "to_json", "index")}
    assert signatures == {
        "mint": "(data, checked_at, dict_version=None, encoding=None, compat=None, dict_path=None, dict_bytes=None, "
                "dict_replace=False)",
        "from_json": "(data)", "is_fresh_for": "($self, data)", "to_json": "($self)", "index": "($self)"}
    assert str(inspect.signature(Sidecar.is_fresh_for)) == "(self, /, data)"
