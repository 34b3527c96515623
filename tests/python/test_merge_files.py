"""merge_files: two or more AGS4 documents merged into one, with the merge's
warnings and revisions as compact JSON."""
import json
import sys

import pytest

import _borelith_native as native
from ags_documents import AGS3, ONE_ERROR, ROOT, SAMPLE, replaced

sys.path.insert(0, str(ROOT / "bench"))
from bench_merge_files import halves  # noqa: E402
from gen_ags4 import generate  # noqa: E402

STAMP = dict(tran_issue="9", tran_date="2026-12-01", tran_producer="Merger", tran_recipient="Client",
             tran_status="Final")
LOCA_ROW = b'"DATA","BH00002","CP","524211.20","179817.64","28.77"'
UNIT_ROW = b'"UNIT","","","m","m","m","","m","yyyy-mm-dd"'


def merged(files, **kwargs):
    result = native.merge_files(files, **kwargs)
    assert list(result) == ["ok", "merged", "warnings_json", "revisions_json"] and result["ok"] is True, result
    return result["merged"], json.loads(result["warnings_json"]), json.loads(result["revisions_json"])


def failure(files, **kwargs):
    result = native.merge_files(files, **kwargs)
    keys = ["ok", "error_kind", "error", "exit_code"]
    assert list(result) in (keys, keys + ["input"]) and result["ok"] is False, result
    return result["error_kind"], result["exit_code"], result["error"]


def test_two_halves_merge_to_the_whole_file():
    whole = generate(120_000, 5).encode()
    a, b = halves(whole)
    assert a.count(b'"DATA"') + b.count(b'"DATA"') > whole.count(b'"DATA"')  # metadata in both
    from_halves, warnings, revisions = merged([a, b])
    from_whole, whole_warnings, whole_revisions = merged([whole, whole])
    assert from_halves == from_whole
    assert revisions == [] and whole_revisions == []
    assert [w["kind"] for w in warnings] == ["tran_not_stamped"] == [w["kind"] for w in whole_warnings]
    check = native.run_check(data=from_halves)
    assert check["ok"] and check["errors"] == 0, check["findings_json"]
    assert from_halves.count(b'"DATA"') == whole.count(b'"DATA"')


def test_a_unit_every_input_leaves_blank_stays_blank():
    # LOCA_NATE's UNIT left blank (allowed): filling in the dictionary's "m"
    # changes the file's UNIT row, and adds a Rule 15 error wherever the
    # file's UNIT group does not list "m".
    blank = replaced(UNIT_ROW, UNIT_ROW.replace(b'"","m","m","m"', b'"","","m","m"'))
    out, _, _ = merged([blank, blank], **STAMP)
    assert UNIT_ROW.replace(b'"","m","m","m"', b'"","","m","m"') in out
    assert native.run_check(data=out)["errors"] == native.run_check(data=blank)["errors"] == 0


def test_a_later_delivery_changing_one_cell_is_one_revision():
    later = replaced(LOCA_ROW, LOCA_ROW.replace(b"28.77", b"29.10"))
    out, warnings, revisions = merged([SAMPLE, later])
    assert revisions == [{"group": "LOCA", "key": ["BH00002"], "changed": ["LOCA_GL"], "winner_filename": 1}]
    assert LOCA_ROW.replace(b"28.77", b"29.10") in out
    assert [w["kind"] for w in warnings] == ["tran_not_stamped", "parent_revised_check_children"]
    assert warnings[0] == {
        "kind": "tran_not_stamped", "group": "TRAN", "heading": None,
        "message": "no merge TRAN stamp supplied; TRAN was reconciled like any other group, so each input's TRAN "
                   "row survives unless another input's TRAN_ISNO collides with it \u2014 more than one surviving "
                   "row fails Rule 14, which requires exactly one"}
    assert warnings[1]["message"] == ('LOCA was revised; verify child group(s) ["GEOL", "ISPT", "SAMP"] are still '
                                      'consistent (merge performs no cross-group consistency check)')
    # Compact JSON, the em dash as UTF-8.
    raw = native.merge_files([SAMPLE, later])["warnings_json"]
    assert raw.startswith('[{"kind":"tran_not_stamped","group":"TRAN","heading":null,"message":"no merge')
    assert "\u2014" in raw and "\\u2014" not in raw


def test_a_stamped_merge_with_nothing_to_report():
    out, warnings, revisions = merged([SAMPLE, bytearray(SAMPLE)], **STAMP)
    assert (warnings, revisions) == ([], [])
    result = native.merge_files([SAMPLE, SAMPLE], **STAMP)
    assert (result["warnings_json"], result["revisions_json"]) == ("[]", "[]")
    assert b'"9","2026-12-01","Merger","Final"' in out
    assert b'"Merged from 2 deliveries: ISNO=1 (2026-11-30); ISNO=1 (2026-11-30)"' in out


def test_the_edition_comes_from_the_last_input():
    for tran_ags, written in [(b"4.2", b"4.2"), (b"3.1", b"4.1.1")]:
        last = replaced(b'"Benchmark data","4.1.1"', b'"Benchmark data","' + tran_ags + b'"')
        out, _, _ = merged([SAMPLE, last], **STAMP)
        assert b'"' + written + b'","Client"' in out
    out, _, _ = merged([SAMPLE, SAMPLE], dict_version=" 4.0.4 ", **STAMP)
    assert b'"4.0.4","Client"' in out


def test_the_autofix_never_rewrites_tran_ags():
    # TRAN_AGS typed 2DP: "4.1" breaks Rule 8, but "4.10" would name no
    # edition, and the merged document would be checked under another.
    typed = replaced(b'"TYPE","X","DT","X","X","X","X","X","X","X"', b'"TYPE","X","DT","X","X","X","2DP","X","X","X"')
    typed = replaced(b'"Benchmark data","4.1.1"', b'"Benchmark data","4.1"', typed)
    out, warnings, _ = merged([typed, typed])
    assert b'"Benchmark data","4.1","Example Consulting"' in out
    assert "autofix_applied" not in kinds(warnings)
    check = native.run_check(data=out)
    assert (check["dict_version"], check["resolution"]) == ("4.1", "exact")


def test_units_that_differ_are_refused():
    later = replaced(UNIT_ROW, UNIT_ROW.replace(b'"m","m","m"', b'"m","m","mm"'))
    kind, code, message = failure([SAMPLE, later], on_type_clash="promote")
    assert (kind, code) == ("unit_conflict", 6)
    assert message == ('unit conflict in LOCA.LOCA_GL: files declared ["m", "mm"]. Merge will not convert units, '
                       'and no mode can absorb this \u2014 picking one would silently mislabel the other file\'s '
                       'values. Reconcile the UNIT row in the source files.')


def test_merge_refusals_and_their_kinds():
    types = b'"TYPE","ID","PA","2DP","2DP","2DP","X","2DP","DT"'
    clash = replaced(types, types.replace(b'"2DP","X","2DP","DT"', b'"3DP","X","2DP","DT"'))
    assert failure([SAMPLE, clash])[:2] == ("type_conflict", 6)
    assert merged([SAMPLE, clash], on_type_clash=" WIDEN ")[1][1]["kind"] == "type_widened"
    assert failure([SAMPLE, SAMPLE], on_missing_tran="Error")[:2] == ("missing_tran", 6)
    kind, code, message = failure([SAMPLE, SAMPLE], recode={"LOCA_REM": {"a": "b"}})
    assert (kind, code) == ("bad_args", 5) and message.startswith("recode names LOCA_REM")
    # Recoding U to B gives a sample of the first input the key of the
    # second input's sample, which already reads B.
    samp = b'"DATA","BH00002","28.50","29","U","BH00002-29"'
    later = replaced(samp, samp.replace(b'"U"', b'"B"'))
    kind, code, message = failure([SAMPLE, later], recode={"SAMP_TYPE": {"U": "B"}})
    assert (kind, code) == ("key_collision", 6)
    assert message.startswith('key collision in SAMP: the requested code rewrite gives the rows ["BH00002", "28.50", '
                              '"29", "U", "BH00002-29"] (input 0), ["BH00002", "28.50", "29", "B", "BH00002-29"] '
                              '(input 1) the same KEY')


def test_arguments_are_checked_in_their_order():
    assert failure([SAMPLE], on_type_clash="bad") == ("bad_args", 5, "merge needs at least two files")
    assert failure([SAMPLE, SAMPLE], on_type_clash="wide", dict_version="3.1") == (
        "bad_args", 5, 'unknown on_type_clash "wide"; expected one of error, widen, promote')
    assert failure([SAMPLE, SAMPLE], on_missing_tran="skip")[2] == \
        'unknown on_missing_tran "skip"; expected one of reconcile, error'
    assert failure([SAMPLE, SAMPLE], dict_rows="drop")[2].startswith('unknown dict_rows "drop"')
    assert failure([SAMPLE, SAMPLE], row_order="none")[2].startswith('unknown row_order "none"')
    assert failure([SAMPLE, SAMPLE], on_code_case="upper")[2] == \
        'unknown on_code_case "upper"; expected one of keep, standard'
    assert failure([SAMPLE, b"junk"], dict_version="3.1")[:2] == ("bad_dict", 5)
    assert failure([SAMPLE, SAMPLE], encoding="ebcdic") == ("bad_args", 5, 'unknown encoding "ebcdic"')
    # The first input that cannot be read decides, unchanged; the stamp is
    # looked at only once every input has parsed.
    assert failure([SAMPLE, AGS3, b"junk"], tran_issue="1")[:2] == ("unsupported_edition", 4)
    assert failure([SAMPLE, b"junk", AGS3], tran_issue="1")[:2] == ("not_ags4", 4)
    # Such a failure says which input it is (0-based, argument order); the
    # others name none.
    assert [native.merge_files(files, tran_issue="1").get("input")
            for files in ([SAMPLE, AGS3, b"junk"], [SAMPLE, SAMPLE, b"junk"], [SAMPLE, SAMPLE])] == [1, 2, None]
    kind, code, message = failure([SAMPLE, SAMPLE], tran_issue="1")
    assert (kind, code) == ("bad_args", 5) and message.startswith("incomplete TRAN: missing date, producer")


def test_inputs_are_read_without_replacing_undecodable_bytes():
    accented = replaced(b'"Northfield Relief Road"', '"Northfield Relief Road \u00e9"'.encode("cp1252"))
    kind, code, message = failure([SAMPLE, accented])
    assert (kind, code) == ("not_ags4", 4) and message.startswith("not a parseable AGS4 file: ")
    out, _, _ = merged([SAMPLE, accented], encoding="cp1252")
    assert '"Northfield Relief Road \u00e9"'.encode() in out


def kinds(warnings):
    return [w["kind"] for w in warnings]


def test_a_reformatted_key_is_the_same_row_and_the_autofix_is_reported():
    # GEOL_TOP is a 2DP KEY heading: "0.0" in the later delivery is the
    # sample's "0.00", and the merge's autofix writes it back as "0.00".
    out, warnings, revisions = merged([SAMPLE, ONE_ERROR])
    assert out == merged([SAMPLE, SAMPLE])[0]
    assert revisions == []
    assert kinds(warnings) == ["tran_not_stamped", "autofix_applied"]
    line = out.split(b"\r\n").index(next(r for r in out.split(b"\r\n") if b'"0.00","3.12"' in r)) + 1
    assert warnings[1] == {
        "kind": "autofix_applied", "group": "GEOL", "heading": "GEOL_TOP",
        "message": f"the merged document was autofixed: 1 reformat_numeric fix(es), the first on line {line}: "
                   "Reformat 0.0 \u2192 0.00 to match TYPE 2DP (Rule 8)"}
    # The same the other way round: a delivery fixed before (by fix_file)
    # merged with one that still says "0.0".
    fixed = native.fix_file(data=ONE_ERROR)["fixed"]
    assert b'"0.00","3.12"' in fixed
    assert merged([fixed, ONE_ERROR])[0] == out
    # The revision delta pairs the two rows too.
    assert json.loads(native.diff_files(fixed, ONE_ERROR)["delta_json"])["groups"] == []


def test_a_delivery_merged_with_a_copy_of_itself_revises_nothing():
    row = b'"DATA","BH00002","CP","524211.20","179817.64","28.77","","28.79","2026-02-02"'
    twice = replaced(row, row + b"\r\n" + row.replace(b"28.77", b"28.80"))
    out, warnings, revisions = merged([twice, twice])
    assert revisions == []
    assert kinds(warnings) == ["tran_not_stamped", "duplicate_key_in_file"]
    assert out == merged([twice, bytearray(twice)])[0] and b'"28.80"' in out and b'"28.77"' not in out


def test_a_merge_that_keeps_a_time_of_day_says_the_result_is_invalid():
    # LOCA_STAR's UNIT is yyyy-mm-dd: rewriting "2026-02-02T10:30" to the
    # date alone would drop the time, so the merge keeps it and reports the
    # Rule 8 error it leaves.
    later = replaced(b'"28.79","2026-02-02"', b'"28.79","2026-02-02T10:30"')
    out, warnings, _ = merged([SAMPLE, later])
    assert b'"2026-02-02T10:30"' in out
    assert kinds(warnings) == ["tran_not_stamped", "parent_revised_check_children", "merged_invalid"]
    assert warnings[-1] == {
        "kind": "merged_invalid", "group": "LOCA", "heading": None,
        "message": "the merged document fails 1 error finding(s): AGS Format Rule 8 (1); the merge did what it was "
                   "asked, but its output is not valid AGS4 \u2014 check it and reconcile the inputs"}


def test_two_transmissions_without_a_stamp_are_an_invalid_document():
    second = replaced(b'"DATA","1","2026-11-30"', b'"DATA","2","2026-12-01"')
    out, warnings, _ = merged([SAMPLE, second])
    assert kinds(warnings) == ["tran_not_stamped", "merged_invalid"]
    assert warnings[-1]["group"] == "TRAN"
    assert warnings[-1]["message"].startswith("the merged document fails 1 error finding(s): AGS Format Rule 14 (1);")
    check = native.run_check(data=out)
    assert check["errors"] == 1 and "AGS Format Rule 14" in check["json"]
    # A stamp gives the one TRAN row the rule asks for.
    assert kinds(merged([SAMPLE, second], **STAMP)[1]) == []


@pytest.mark.parametrize("files, name", [
    ("ab", "files"), ([SAMPLE, "text"], "files"), ([SAMPLE, [256]], "files"),
])
def test_files_that_cannot_be_converted_raise(files, name):
    with pytest.raises((TypeError, OverflowError)) as info:
        native.merge_files(files, on_type_clash="bad")
    assert f"while processing '{name}'" in "".join(getattr(info.value, "__notes__", []))


def test_modes_do_not_take_none():
    with pytest.raises(TypeError) as info:
        native.merge_files([SAMPLE, SAMPLE], on_type_clash=None)
    assert info.value.__notes__ == ["while processing 'on_type_clash'"]
    # Items in any byte-string form merge alike.
    assert merged([bytearray(SAMPLE), list(SAMPLE)], **STAMP)[0] == merged([SAMPLE, SAMPLE], **STAMP)[0]


def test_docstring():
    assert native.merge_files.__doc__ == (
        "Merge raw AGS4 documents (`files`, \u22652). Returns `{ok:true, merged (bytes),\n"
        "warnings_json, revisions_json}` \u2014 the Python layer parses the two JSON\n"
        "strings \u2014 or the `{ok:false, error_kind, exit_code, error}` failure dict.")
