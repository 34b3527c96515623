"""run_check: sources, verdicts, finding dictionaries, failures, custom
dictionaries, certificates and the released interpreter lock."""
import hashlib
import json
import re
import subprocess
import sys
import threading
import time

import pytest

import _borelith_native as native
from ags_documents import (AGS3, EXTENDED_ASCII, ONE_ERROR, ONE_WARNING, ROOT, SAMPLE, SAMPLE_PATH, USER_HEADING,
                           XTRA_DICT)

SUCCESS_KEYS = ["ok", "file", "dict_version", "resolution", "certified", "revalidate_reason", "count", "errors",
                "warnings", "fyi", "valid", "exit_code", "findings", "json", "ndjson"]
FAILURE_KEYS = ["ok", "error_kind", "error", "exit_code"]
EDITIONS = "auto|4.0.3|4.0.4|4.1|4.1.1|4.2"


def failure(result):
    assert list(result) == FAILURE_KEYS and result["ok"] is False, result
    return result["error_kind"], result["exit_code"], result["error"]


@pytest.mark.parametrize("source,name", [
    ({"path": str(SAMPLE_PATH)}, str(SAMPLE_PATH)),
    ({"text": SAMPLE.decode()}, "<text>"),
    ({"data": SAMPLE}, "<bytes>"),
    ({"data": bytearray(SAMPLE)}, "<bytes>"),
    # path wins over the others, text over data
    ({"path": str(SAMPLE_PATH), "data": b"junk"}, str(SAMPLE_PATH)),
    ({"text": SAMPLE.decode(), "data": b"junk"}, "<text>"),
])
def test_a_clean_document_from_each_source(source, name):
    # The sample is error- and warning-clean; its FYIs are left out here.
    r = native.run_check(**source, include_warnings=True)
    assert list(r) == SUCCESS_KEYS
    assert r["ok"] is True and r["file"] == name
    assert (r["dict_version"], r["resolution"]) == ("4.1.1", "exact")
    assert r["certified"] is False and r["revalidate_reason"] is None
    assert (r["count"], r["errors"], r["warnings"], r["fyi"]) == (0, 0, 0, 0)
    assert r["valid"] is True and r["exit_code"] == 0 and r["findings"] == []
    assert json.loads(r["json"]) == {"file": name, "findings": {}}
    assert r["ndjson"] == ""


def test_an_error_finding_and_its_renderings():
    r = native.run_check(data=ONE_ERROR, dict_version=" 4.1.1 ")
    assert (r["dict_version"], r["resolution"]) == ("4.1.1", "forced")
    assert (r["count"], r["errors"], r["valid"], r["exit_code"]) == (1, 1, False, 1)
    [f] = r["findings"]
    # An error has no "severity"; optional keys appear only when set.
    assert list(f) == ["rule", "line", "group", "desc", "target", "field_index", "heading", "data_row"]
    assert f["rule"] == "AGS Format Rule 8" and f["group"] == "GEOL" and f["target"] == "cell"
    assert (f["field_index"], f["heading"], f["data_row"]) == (1, "GEOL_TOP", 1)
    assert isinstance(f["line"], int)
    doc = json.loads(r["json"])
    assert doc["file"] == "<bytes>" and list(doc["findings"]) == ["AGS Format Rule 8"]
    lines = r["ndjson"].split("\n")
    assert lines[-1] == "" and len(lines) == 2
    assert json.loads(lines[0]) == {k: v for k, v in f.items()}


def rule_1_fyis(result):
    return [f for f in result["findings"] if f["rule"] == "FYI (Related to Rule 1)"]


def test_a_finding_on_a_line_has_no_target_and_a_tuple_span():
    r = native.run_check(data=EXTENDED_ASCII, include_fyi=True)
    [f] = rule_1_fyis(r)
    assert "target" not in f and f["severity"] == "fyi"
    assert isinstance(f["char_span"], tuple) and len(f["char_span"]) == 2
    assert r["valid"] is True and r["fyi"] == native.run_check(data=SAMPLE, include_fyi=True)["fyi"] + 1
    # The tier is not reported unless asked for.
    assert native.run_check(data=EXTENDED_ASCII)["count"] == 0


@pytest.mark.parametrize("as_errors,valid,exit_code", [(False, True, 0), (True, False, 1)])
def test_warnings_count_against_validity_only_when_asked(as_errors, valid, exit_code):
    r = native.run_check(data=ONE_WARNING, include_warnings=True, warnings_as_errors=as_errors)
    assert (r["errors"], r["warnings"], r["fyi"]) == (0, 1, 0)
    assert r["count"] == r["errors"] + r["warnings"] + r["fyi"] == len(r["findings"])
    assert r["findings"][0]["severity"] == "warning"
    assert (r["valid"], r["exit_code"]) == (valid, exit_code)


def test_a_text_is_read_as_utf8_whatever_its_encoding_label():
    text = EXTENDED_ASCII.decode()
    plain = native.run_check(text=text, include_fyi=True)
    labelled = native.run_check(text=text, include_fyi=True, encoding="windows-1252")
    assert labelled["findings"] == plain["findings"] and len(rule_1_fyis(labelled)) == 1
    # Bytes are decoded with the label: the degree sign's two UTF-8 bytes
    # become two windows-1252 characters.
    as_bytes = native.run_check(data=EXTENDED_ASCII, include_fyi=True, encoding="latin1")
    [f] = rule_1_fyis(as_bytes)
    assert f["char_span"] == rule_1_fyis(plain)[0]["char_span"]


FAILURES = [
    ({}, ("bad_args", 5, "one of path, text, or data is required")),
    ({"path": None}, ("bad_args", 5, "one of path, text, or data is required")),
    ({"path": "/nonexistent/site.ags", "data": SAMPLE},
     ("not_found", 3, "/nonexistent/site.ags: No such file or directory (os error 2)")),
    ({"path": str(ROOT / "samples")}, ("io", 3, str(ROOT / "samples") + ": Is a directory (os error 21)")),
    # A NUL byte names no file; the message shows it, as no terminal would.
    ({"path": "/tmp/site\0.ags"}, ("io", 3, "/tmp/site\\0.ags: path contains a NUL byte")),
    ({"data": SAMPLE, "dict_version": "5.0"},
     ("bad_dict", 5, 'unknown edition "5.0"; expected ' + EDITIONS)),
    ({"data": SAMPLE, "encoding": " nonsense"}, ("bad_args", 5, 'unknown encoding " nonsense"')),
    # the edition is judged before the encoding, both before the source
    ({"dict_version": "4.9", "encoding": "nonsense"}, ("bad_dict", 5, 'unknown edition "4.9"; expected ' + EDITIONS)),
    ({"encoding": "nonsense"}, ("bad_args", 5, 'unknown encoding "nonsense"')),
    ({"data": AGS3}, ("unsupported_edition", 4, 'AGS edition "3.x (AGS3 format)" is not supported \u2014 only AGS4 '
                                                'editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are bundled')),
    ({"data": b""}, ("not_ags4", 4, "not a parseable AGS4 file: no GROUP rows found")),
    ({"data": b"\xfe\xff" + SAMPLE.decode().encode("utf-16-be"), "encoding": "windows-1252"},
     ("not_ags4", 4, "not a parseable AGS4 file: it is UTF-16BE text (it begins with the byte-order mark FE FF); "
                     'read it with encoding="utf-16be" (bor: --encoding utf-16be)')),
    ({"data": b"\x00\x00\xfe\xff" + SAMPLE.decode().encode("utf-32-be"), "encoding": "utf-16be"},
     ("not_ags4", 4, "not a parseable AGS4 file: it is UTF-32BE text (it begins with the byte-order mark 00 00 FE "
                     "FF); UTF-32 is not read: save it as UTF-8")),
    ({"data": SAMPLE, "check_files": True},
     ("world_check_requires_source", 5, "the on-disk FILE/ check (check_files) needs a source path to look beside "
                                        "\u2014 it cannot be run against bytes or text")),
    ({"data": SAMPLE, "dict_path": "/nonexistent/d.json"},
     ("bad_dict", 5, "cannot read --dict /nonexistent/d.json: No such file or directory (os error 2)")),
    ({"data": SAMPLE, "dict_bytes": b"{"},
     ("bad_dict", 5, "bad --dict custom-dict: malformed JSON dictionary at line 1 col 1: EOF while parsing an object "
                     "at line 1 column 1")),
    ({"data": SAMPLE, "dict_bytes": XTRA_DICT, "dict_replace": True, "dict_version": "4.2"},
     ("bad_dict", 5, "dict_replace cannot be combined with dict_version (a forced base contradicts a full "
                     "replacement)")),
]


@pytest.mark.parametrize("kwargs,expected", FAILURES)
def test_failures_are_dictionaries_with_their_kind_and_exit_code(kwargs, expected):
    assert failure(native.run_check(**kwargs)) == expected


def test_a_custom_dictionary_defines_a_users_heading():
    without = native.run_check(data=USER_HEADING)
    assert {f["rule"] for f in without["findings"]} == {"AGS Format Rule 7", "AGS Format Rule 9",
                                                         "AGS Format Rule 18"}
    layered = native.run_check(data=USER_HEADING, dict_bytes=XTRA_DICT, dict_version="4.1.1")
    assert (layered["valid"], layered["count"], layered["resolution"]) == (True, 0, "forced")
    # No dictionary at all: dict_replace and a forced edition do not clash.
    assert native.run_check(data=SAMPLE, dict_replace=True, dict_version="4.2")["ok"] is True


def test_dict_path_wins_over_dict_bytes(tmp_path):
    path = tmp_path / "site.json"
    path.write_bytes(XTRA_DICT)
    r = native.run_check(data=USER_HEADING, dict_path=str(path), dict_bytes=b"not a dictionary")
    assert r["ok"] is True and r["count"] == 0
    broken = tmp_path / "broken.json"
    broken.write_bytes(b"[]")
    kind, code, message = failure(native.run_check(data=SAMPLE, dict_path=str(broken), dict_bytes=XTRA_DICT))
    assert (kind, code) == ("bad_dict", 5) and message.startswith("bad --dict broken.json: ")


def test_a_certificate_that_answers_skips_the_rules():
    cert = native.Sidecar.mint(SAMPLE, "2026-01-01T00:00:00Z")
    r = native.run_check(data=SAMPLE, cert=cert, include_warnings=True, strict_cert=True)
    assert (r["certified"], r["revalidate_reason"], r["valid"]) == (True, None, True)
    assert (r["dict_version"], r["resolution"]) == ("4.1.1", "exact")
    # A path source is the same bytes, and the FILE/ check runs beside it.
    r = native.run_check(path=str(SAMPLE_PATH), cert=cert, check_files=True)
    assert r["certified"] is True and r["count"] == 0


@pytest.mark.parametrize("cert", [False, True])
def test_keep_reading_hands_over_the_document_checked(cert):
    pa = pytest.importorskip("pyarrow")
    sidecar = native.Sidecar.mint(SAMPLE, "2026-01-01T00:00:00Z") if cert else None
    r = native.run_check(data=SAMPLE, cert=sidecar, keep_reading=True)
    assert r["certified"] is cert
    assert r["sha256"] == hashlib.sha256(SAMPLE).hexdigest()
    parsed = native.parse_arrow(data=SAMPLE)
    kept = r["reading"]
    assert kept["group_order"] == parsed["group_order"]
    for code in parsed["group_order"]:
        group, whole = kept["groups"][code], parsed["groups"][code]
        assert group["rows"] == len(whole["line_numbers"])
        assert {k: group[k] for k in ("headings", "units", "types")} == {k: whole[k] for k in ("headings", "units", "types")}
        assert pa.table(kept["_handle"].table_for(code)).equals(pa.table(parsed["_handle"].table_for(code)))
    plain = native.run_check(data=SAMPLE)
    assert "reading" not in plain and "sha256" not in plain


@pytest.mark.parametrize("kwargs,reason", [
    ({"data": SAMPLE + b"\r\n"}, "size_changed"),
    ({"data": SAMPLE.replace(b"Northfield", b"Southfield", 1)}, "content_changed"),
    ({"data": SAMPLE, "encoding": "latin1"}, "encoding_differs"),
    ({"data": SAMPLE, "dict_version": "4.2"}, "edition_differs"),
    ({"data": SAMPLE, "dict_bytes": XTRA_DICT}, "dictionary_changed"),
])
def test_a_certificate_that_does_not_answer_says_why(kwargs, reason):
    cert = native.Sidecar.mint(SAMPLE, "2026-01-01T00:00:00Z")
    r = native.run_check(**kwargs, cert=cert)
    assert r["ok"] is True and r["certified"] is False and r["revalidate_reason"] == reason


def test_strict_cert_refuses_a_certificate_for_other_bytes():
    cert = native.Sidecar.mint(SAMPLE, "now")
    other = SAMPLE + b"\r\n"
    assert failure(native.run_check(data=other, cert=cert, strict_cert=True)) == (
        "stale_cert", 4, "the certificate does not match <bytes> (size / SHA-256 differ) \u2014 the file changed "
                         "under it; rebuild it with read(...).validate().certify()")
    # Same length, one byte changed: the digest decides.
    flipped = SAMPLE.replace(b"Northfield", b"Southfield", 1)
    assert failure(native.run_check(text=flipped.decode(), cert=cert, strict_cert=True))[0] == "stale_cert"
    # strict_cert without a certificate changes nothing.
    assert native.run_check(data=other, strict_cert=True)["ok"] is True


def test_a_certificate_with_warnings_does_not_answer_a_check_that_wants_them():
    cert = native.Sidecar.mint(ONE_WARNING, "now")
    assert native.run_check(data=ONE_WARNING, cert=cert)["certified"] is True
    r = native.run_check(data=ONE_WARNING, cert=cert, include_warnings=True)
    assert (r["certified"], r["revalidate_reason"], r["warnings"]) == (False, "tier_not_clean_warnings", 1)


def note(parameter):
    return ["while processing '" + parameter + "'"]


@pytest.mark.parametrize("kwargs,message,parameter", [
    ({"include_warnings": None}, "'None' is not an instance of 'bool'", "include_warnings"),
    ({"strict_cert": 1}, "'int' object is not an instance of 'bool'", "strict_cert"),
    ({"path": 5}, "'int' object is not an instance of 'str'", "path"),
    ({"cert": object()}, "'object' object is not an instance of 'Sidecar'", "cert"),
    ({"data": "text"}, None, "data"),
])
def test_arguments_that_cannot_be_converted_raise(kwargs, message, parameter):
    with pytest.raises(TypeError) as caught:
        native.run_check(**kwargs)
    if message is not None:
        assert str(caught.value) == message
    assert caught.value.__notes__ == note(parameter)


def test_argument_matching_errors():
    with pytest.raises(TypeError, match=r"^run_check\(\) got an unexpected keyword argument 'paths'$"):
        native.run_check(paths="x")
    with pytest.raises(TypeError, match=r"^run_check\(\) takes from 0 to 15 positional arguments but 16 were given$"):
        native.run_check(*([None] * 16))


@pytest.fixture(scope="module")
def large_document(tmp_path_factory):
    path = tmp_path_factory.mktemp("large") / "large.ags"
    subprocess.run([sys.executable, str(ROOT / "bench" / "gen_ags4.py"), str(path), "--mb", "8"], check=True)
    return path


def test_other_threads_run_while_a_check_works(large_document):
    # With a long switch interval the caller keeps the lock between bytecodes;
    # the counter can only move while run_check has released it.
    cert = native.Sidecar.mint(SAMPLE, "now")
    counter = 0
    ready, go, stop = threading.Event(), threading.Event(), False

    def count():
        nonlocal counter
        ready.set()
        go.wait()
        while not stop:
            counter += 1
            cert.errors  # reading the certificate run_check holds a borrow on
            time.sleep(0)  # hands the lock back, so run_check takes it again at once

    worker = threading.Thread(target=count)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        worker.start()
        ready.wait()
        go.set()
        before = counter
        r = native.run_check(path=str(large_document), cert=cert)
        during = counter - before
        stop = True
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert r["ok"] is True and r["errors"] == 0 and r["revalidate_reason"] == "size_changed"
    assert during > 0


def test_identity_functions():
    # The project's one version, from the line that CMake and the wheel's
    # metadata both read.
    project_line = re.search(r"project\(borelith VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    assert native.engine_version() == project_line.group(1)
    fingerprint = native.engine_fingerprint()
    assert len(fingerprint) == 16 and set(fingerprint) <= set("0123456789abcdef")
    assert native.Sidecar.mint(SAMPLE, "now").engine == fingerprint
    with pytest.raises(TypeError):
        native.list_rules(1)


def test_list_rules_is_the_constant_catalogue():
    text = native.list_rules()
    assert native.list_rules() == text
    assert "\n" not in text.replace("\r\n", "")
    assert all(ord(c) < 128 or c == "\u2014" for c in text)
    catalogue = json.loads(text)
    assert catalogue["schema_version"] == 1
    assert [r["rule"] for r in catalogue["rules"]] == [
        "1", "2", "2a", "2b", "3", "4", "5", "6", "7", "8", "9", "10a", "10b", "10c", "11a", "11b", "11c", "13", "14",
        "15", "16", "17", "18", "19", "19a", "19b", "20"]
    for rule in catalogue["rules"]:
        assert list(rule) == ["rule", "title", "checks", "severity", "fixable", "observations"]
    assert text.encode() == (ROOT / "borelith-ags4-validator" / "src" / "rule_catalogue.json").read_bytes()
