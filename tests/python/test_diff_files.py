"""diff_files: the revision delta between two AGS4 documents as JSON text."""
import json

import pytest

import _borelith_native as native
from ags_documents import AGS3, SAMPLE, replaced

EMPTY_DELTA = (
    '{\n  "groups": [],\n  "groups_added": [],\n  "groups_removed": [],\n'
    '  "total_added": 0,\n  "total_removed": 0,\n  "total_changed": 0\n}'
)


def delta(a, b, **kwargs):
    result = native.diff_files(a, b, **kwargs)
    assert list(result) == ["ok", "delta_json"] and result["ok"] is True, result
    return json.loads(result["delta_json"])


def failure(a, b, **kwargs):
    result = native.diff_files(a, b, **kwargs)
    keys = ["ok", "error_kind", "error", "exit_code"]
    assert list(result) in (keys, keys + ["input"]) and result["ok"] is False, result
    return result["error_kind"], result["exit_code"], result["error"]


def line_of(doc, record):
    """The 1-based line of the record that starts with `record`."""
    return doc.split(b"\r\n").index(next(r for r in doc.split(b"\r\n") if r.startswith(record))) + 1


def test_identical_documents_give_exactly_the_empty_delta():
    assert native.diff_files(SAMPLE, SAMPLE) == {"ok": True, "delta_json": EMPTY_DELTA}
    assert native.diff_files(bytearray(SAMPLE), SAMPLE, dict_version=" auto ", encoding="utf-8")["delta_json"] \
        == EMPTY_DELTA


def test_sample_with_an_edited_cell_an_appended_row_and_a_removed_group():
    loca_row = b'"DATA","BH00002","CP","524211.20","179817.64","28.77"'
    last_samp = b'"DATA","BH00002","28.50","29","U","BH00002-29","28.95","2026-02-02T10:24",""'
    new_samp = b'"DATA","BH00002","29.50","30","D","BH00002-30","29.95","2026-02-02T11:00",""'
    start, end = SAMPLE.index(b'"GROUP","ABBR"'), SAMPLE.index(b'"GROUP","LOCA"')
    b = SAMPLE[:start] + SAMPLE[end:]  # ABBR removed: every later line moves up
    b = replaced(loca_row, loca_row.replace(b"28.77", b"29.10"), b)
    b = replaced(last_samp, last_samp + b"\r\n" + new_samp, b)

    d = delta(SAMPLE, b)
    assert d["groups_removed"] == ["ABBR"] and d["groups_added"] == []
    assert (d["total_added"], d["total_removed"], d["total_changed"]) == (1, 0, 1)
    loca, samp = d["groups"]
    assert loca["code"] == "LOCA" and loca["keyed"] and loca["key_headings"] == ["LOCA_ID"]
    assert loca["rows"] == [{
        "kind": "changed", "key": ["BH00002"],
        "line_a": line_of(SAMPLE, loca_row), "line_b": line_of(b, loca_row[:30]),
        "cells": [{"heading": "LOCA_GL", "type": "2DP", "a": "28.77", "b": "29.10"}],
    }]
    assert loca["rows"][0]["line_a"] - loca["rows"][0]["line_b"] == SAMPLE[start:end].count(b"\r\n")
    assert samp["code"] == "SAMP" and (samp["added"], samp["removed"], samp["changed"]) == (1, 0, 0)
    [added] = samp["rows"]
    assert added["kind"] == "added" and added["line_a"] is None and added["cells"] == []
    assert added["line_b"] == line_of(b, new_samp)
    assert "BH00002-30" in added["key"] and added["key"][0] == "BH00002"


@pytest.mark.parametrize("old, new, changed", [
    (b'"BH00001","1.00","21"', b'"BH00001","1.00"," 21"', 0),  # " 21" and "21" under 0DP: equal values
    (b'"BH00001","1.00","21"', b'"BH00001","1.00","21.0"', 0),  # no fraction lost
    (b'"BH00001","1.00","21"', b'"BH00001","1.00","21.4"', 1),  # read as 21, but the fraction is lost
    (b'"0.00","3.12"', b'"0.00","3.120"', 0),  # 2DP: equal decimal values
])
def test_cells_compare_by_exact_typed_value(old, new, changed):
    assert delta(SAMPLE, replaced(old, new))["total_changed"] == changed


def test_rows_keep_their_partners_whatever_their_order():
    # "BH05" and "BH05 " are one LOCA_ID in value, and two rows to the check:
    # each pairs with the row of its own text first, as a merge pairs them.
    def loca(*rows):
        return (b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_REM"\r\n"UNIT","",""\r\n"TYPE","ID","X"\r\n'
                + b"".join(b'"DATA","%s","%s"\r\n' % row for row in rows))

    a = loca((b"BH05", b"Soft CLAY"), (b"BH05 ", b"Stiff CLAY"))
    assert delta(a, loca((b"BH05 ", b"Stiff CLAY"), (b"BH05", b"Soft CLAY")))["groups"] == []
    [group] = delta(a, loca((b"BH05 ", b"Stiff CLAY")))["groups"]
    assert [(row["kind"], row["key"]) for row in group["rows"]] == [("removed", ["BH05"])]


def test_undecodable_bytes_are_refused_not_replaced():
    a = replaced(b'"Benchmark data"', b'"Benchmark data \xe9"')
    b = replaced(b'"Benchmark data"', b'"Benchmark data \xe8"')
    assert failure(a, b) == ("not_ags4", 4, "not a parseable AGS4 file: file is not valid UTF-8")
    # In their own encoding the two documents read, and differ.
    d = delta(a, b, encoding="cp1252")
    [tran] = d["groups"]
    assert tran["rows"][0]["cells"] == [
        {"heading": "TRAN_DESC", "type": "X", "a": "Benchmark data \u00e9", "b": "Benchmark data \u00e8"}]


def test_type_fallback_edition_comes_from_the_argument_or_from_b():
    # SAMP_RECL is 0DP in 4.2 and not defined in 4.0.3 (read as X there).
    def doc(edition, recl):
        return (b'"GROUP","TRAN"\r\n"HEADING","TRAN_AGS"\r\n"DATA","' + edition + b'"\r\n'
                b'"GROUP","SAMP"\r\n"HEADING","LOCA_ID","SAMP_TOP","SAMP_REF","SAMP_TYPE","SAMP_ID","SAMP_RECL"\r\n'
                b'"DATA","BH1","1.00","1","D","S1","' + recl + b'"\r\n')

    def samp_rows(b, **kwargs):
        return {g["code"]: g for g in delta(a, b, **kwargs)["groups"]}["SAMP"]["rows"]

    # The TRAN rows differ too (unkeyed: removed and added); a's edition
    # plays no part.
    a, b = doc(b"4.0.3", b"5"), doc(b"4.2", b"5.0")
    for unset in (None, "auto", "", " "):
        assert delta(a, b, dict_version=unset)["total_changed"] == 0
    assert samp_rows(b, dict_version="4.0.3")[0]["cells"] == [
        {"heading": "SAMP_RECL", "type": "X", "a": "5", "b": "5.0"}]
    # An edition the engine does not bundle in b falls back to 4.1.1 (which
    # defines SAMP_RECL as 0DP) without a failure; an AGS3 one too.
    assert delta(a, doc(b"4.9", b"5.0"))["total_changed"] == 0
    assert delta(a, doc(b"3.1", b"5.0"))["total_changed"] == 0


def test_failures_in_order():
    edition = 'unknown edition "4.3"; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2'
    assert failure(SAMPLE, SAMPLE, dict_version=" 4.3 ", encoding="nope") == ("bad_dict", 5, edition)
    assert failure(b"", b"", encoding=' no"pe ') == ("bad_args", 5, 'unknown encoding " no\\"pe "')
    kind, code, message = failure(b'"DATA","1"\r\n', AGS3)
    assert (kind, code) == ("not_ags4", 4) and message.startswith("not a parseable AGS4 file: ")
    assert failure(SAMPLE, b"garbage")[0] == "not_ags4"
    kind, code, message = failure(SAMPLE, AGS3)
    assert (kind, code) == ("unsupported_edition", 4) and message.startswith("AGS edition ")
    # A document that cannot be read is named by its place: 0 for a, 1 for
    # b; the other failures name none.
    assert [native.diff_files(a, b, **kw).get("input") for a, b, kw in (
        (b"garbage", AGS3, {}), (SAMPLE, AGS3, {}), (b"garbage", SAMPLE, {"encoding": "nope"}))] == [0, 1, None]


def test_arguments_that_cannot_be_converted_raise():
    with pytest.raises(TypeError) as info:
        native.diff_files(SAMPLE.decode(), SAMPLE)
    assert info.value.__notes__ == ["while processing 'a'"]
    with pytest.raises(TypeError) as info:
        native.diff_files(SAMPLE, SAMPLE, encoding=b"utf-8")
    assert info.value.__notes__ == ["while processing 'encoding'"]
    with pytest.raises(TypeError):
        native.diff_files(SAMPLE)


def test_docstring():
    assert native.diff_files.__text_signature__ == "(a, b, dict_version=None, encoding=None)"
    assert native.diff_files.__doc__ == (
        "Compare two AGS4 documents (raw `a`/`b` bytes). Returns `{ok:true,\n"
        "delta_json}` (the serialised `RevisionDelta`, which the Python layer parses)\n"
        "or the `{ok:false, error_kind, exit_code, error}` failure dict.")
