"""merge_files: two or more AGS4 documents merged into one, with the merge's
warnings and revisions as compact JSON."""
import importlib.util
import json
import os
import random
import sys
from collections import Counter
from decimal import Decimal, InvalidOperation

import pytest

import _borelith_native as native
import ags_documents
from ags_documents import AGS3, ONE_ERROR, ROOT, SAMPLE, replaced

sys.path.insert(0, str(ROOT / "bench"))
from bench_hostile_growth import keys_apart  # noqa: E402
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
    assert message == ('unit conflict in LOCA.LOCA_GL: files declared "m" (input 0) and "mm" (input 1). Merge will '
                       'not convert units, and no mode can absorb this \u2014 picking one would silently mislabel the '
                       'other file\'s values. Reconcile the UNIT row in the source files.')


def test_a_clash_names_the_inputs_that_declared_each_text():
    # By the names given, else by place; an input without the group, or
    # without a TYPE for the heading, declared nothing.
    types = b'"TYPE","ID","PA","2DP","2DP","2DP","X","2DP","DT"'
    clash = replaced(types, types.replace(b'"2DP","X","2DP","DT"', b'"3DP","X","2DP","DT"'))
    files = [SAMPLE, clash, SAMPLE.split(b'"GROUP","LOCA"')[0], clash]
    _, _, message = failure(files, names=["day1.ags", "day2.ags", "day3.ags"])
    assert message.startswith('type conflict in LOCA.LOCA_GL: files declared "2DP" (day1.ags) and "3DP" (day2.ags, '
                              'input 3). Resolve it in the source files')
    with pytest.raises(TypeError) as info:
        native.merge_files(files, names="day1.ags")
    assert info.value.__notes__ == ["while processing 'names'"]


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


def test_rows_keyed_on_many_headings_pair_by_value():
    # A custom group whose DICT declares 60 KEY headings of TYPE 2DP, every
    # key cell "i.d0" in the earlier revision and "i.d" in the later: each
    # later row is the earlier row of the same values, which the merge keeps
    # as it was (its autofix writes the later cells back with two places).
    earlier, later = (d.encode() for d in keys_apart(60, rows=6))
    out, warnings, revisions = merged([earlier, later])
    alone, alone_warnings, _ = merged([earlier, earlier])
    assert out == alone
    assert out.count(b'"DATA","5.00","5.10",') == 1 and out.count(b'"DATA"') == earlier.count(b'"DATA"')
    assert revisions == []
    assert [w for w in warnings if w["kind"] != "autofix_applied"] == alone_warnings
    assert "360 reformat_numeric fix(es)" in next(w for w in warnings if w["kind"] == "autofix_applied")["message"]
    assert json.loads(native.diff_files(earlier, later)["delta_json"])["groups"] == []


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


def ags_corpus():
    """Every AGS4 document the repository holds: its .ags files, the
    documents both test suites build, and a small generated delivery."""
    docs = {}
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d not in ("build", "__pycache__"))
        for name in sorted(files):
            if name.endswith(".ags"):
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    docs[os.path.relpath(path, ROOT)] = f.read()
    spec = importlib.util.spec_from_file_location("package_documents", ROOT / "python" / "tests" / "conftest.py")
    package_documents = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(package_documents)
    for where, module in (("tests/python", ags_documents), ("python/tests", package_documents)):
        for attr, value in vars(module).items():
            if isinstance(value, bytes) and value not in docs.values() and native.parse_primitives(data=value)["ok"]:
                docs[f"{where}: {attr}"] = value
    docs["gen_ags4, 60 kB"] = generate(60_000, 3).encode()
    return docs


def rows_per_group(doc):
    return {code: len(group["rows"]) for code, group in native.parse_primitives(data=doc)["groups"].items()}


def duplicates_per_group(doc):
    """Per group, the rows the check calls duplicates of an earlier row."""
    findings = json.loads(native.run_check(data=doc)["json"])["findings"].get("AGS Format Rule 10a", [])
    holders = Counter((f["group"], f["desc"]) for f in findings if f["desc"].startswith("Duplicate KEY"))
    later = Counter()
    for (group, _), count in holders.items():
        later[group] += count - 1
    return later


def test_every_document_merged_with_itself_keeps_every_row():
    corpus = ags_corpus()
    assert len(corpus) >= 10 and any(name.endswith("site-investigation.ags") for name in corpus)
    merged_docs = 0
    for name, doc in corpus.items():
        result = native.merge_files([doc, doc])
        if not result["ok"]:
            # A cell with a line break cannot be written at all: refused,
            # nothing lost in silence.
            assert result["error_kind"] == "emit_error" and "embedded CR/LF" in result["error"], (name, result)
            continue
        merged_docs += 1
        before, duplicates = rows_per_group(doc), duplicates_per_group(doc)
        expected = {code: rows - duplicates[code] for code, rows in before.items()}
        # A third copy pairs with the rows the first two left, each with its
        # own key texts: nothing more is lost, and nothing is ambiguous.
        for copies in (2, 3):
            if copies == 3:
                result = native.merge_files([doc] * 3)
            assert rows_per_group(result["merged"]) == expected, (name, copies)
            warnings = json.loads(result["warnings_json"])
            folded = [w for w in warnings if w["kind"] == "duplicate_key_in_file"]
            assert {w["group"] for w in folded} == set(+duplicates), (name, copies)
            assert "ambiguous_key_fold" not in kinds(warnings), (name, copies)
    assert merged_docs >= len(corpus) - 1


# Keys the check calls distinct (their texts differ) although they are equal
# in value under the column's TYPE.
@pytest.mark.parametrize("type_, first, second", [
    ("ID", "BH05", "BH05 "),
    ("2DP", "1.0", "1.00"),
    ("DT", "2023-01-01", "2023-01-01T00:00"),
    ("YN", "Y", "1"),
])
def test_rows_one_input_keeps_apart_stay_apart(type_, first, second):
    def delivery(*rows):
        return (b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_REM"\r\n"UNIT","",""\r\n'
                b'"TYPE","' + type_.encode() + b'","X"\r\n'
                + b"".join(b'"DATA","' + key.encode() + b'","' + rem + b'"\r\n' for key, rem in rows))

    doc = delivery((first, b"one"), (second, b"two"))
    assert "AGS Format Rule 10a" not in json.loads(native.run_check(data=doc)["json"])["findings"]
    for copy in (doc, delivery((second, b"two"), (first, b"one"))):
        out, warnings, revisions = merged([doc, copy])
        assert rows_per_group(out) == {"LOCA": 2}
        assert b'"one"' in out and b'"two"' in out
        assert revisions == [] and "duplicate_key_in_file" not in kinds(warnings)


def test_a_repeated_heading_never_loses_a_column_silently():
    doc = (b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_REM","LOCA_REM"\r\n"UNIT","","",""\r\n'
           b'"TYPE","ID","X","X"\r\n"DATA","BH1","first","second"\r\n"DATA","BH2","same","same"\r\n')
    out, warnings, _ = merged([doc, doc])
    assert [w for w in warnings if w["kind"] == "repeated_heading_in_file"] == [
        {"kind": "repeated_heading_in_file", "group": "LOCA", "heading": "LOCA_REM",
         "message": f"file[{i}] names LOCA_REM 2 times in its LOCA HEADING row and the columns differ in 1 row(s), "
                    "the first on line 5; the merge keeps the last column, so the other columns' values are not in "
                    "the merged file \u2014 rename the repeated heading at source"} for i in (0, 1)]
    # The diff of the input and the merged document shows what was dropped.
    changed = json.loads(native.diff_files(doc, out)["delta_json"])["groups"][0]["rows"]
    assert [(row["key"], row["cells"]) for row in changed] == [
        (["BH1"], [{"heading": "LOCA_REM", "type": "X", "a": "first", "b": "second"}])]


# An independent model of how a merge pairs rows, written plainly from the
# rule: rows of one input are one row when the check calls them duplicates
# (under the input's own KEY, which it must carry whole) and their merge
# keys are identical texts, the last winning; across inputs the merge keys
# on the KEY headings every input declares, and each of an input's rows
# replaces at most one merged row: the first that holds its very key texts
# now and that no other row of its input took, else, once every such row
# has taken its own, the first open one equal in value (warned when more
# than one is open), else it is new.
MODEL_HEADINGS = ["LOCA_ID", "GEOL_TOP", "GEOL_BASE", "GEOL_XKEY", "GEOL_DESC"]
STANDARD_KEY = ["LOCA_ID", "GEOL_TOP", "GEOL_BASE"]
# The dates the generator writes under DT, by the day they stand for.
MODEL_DATES = {"2023-01-01": 1, "2023-01-01T00:00": 1, "2023-01-02": 2}


def model_value(text, type_):
    """What a cell reads as exactly under its TYPE, or None."""
    if type_ == "2DP":
        try:
            return Decimal(text.strip())
        except InvalidOperation:
            return None
    if type_ == "DT":
        return MODEL_DATES.get(text)
    return text.strip() or None


def model_equivalent(a, b, type_):
    return a == b or (model_value(a, type_) is not None and model_value(a, type_) == model_value(b, type_))


def quoted(texts):
    return "[" + ", ".join(f'"{t}"' for t in texts) + "]"


def model_merge(xkey_type, inputs):
    """The GEOL rows (their GEOL_DESC), warnings and revisions a merge of
    `inputs` (each: whether its DICT group declares GEOL_XKEY KEY, and its
    rows, which may lack GEOL_XKEY) gives."""
    types = {"LOCA_ID": "ID", "GEOL_TOP": "2DP", "GEOL_BASE": "2DP", "GEOL_XKEY": xkey_type, "GEOL_DESC": "X"}
    keysets = [STANDARD_KEY + ["GEOL_XKEY"] * declares for declares, _ in inputs]
    carried = any("GEOL_XKEY" in rows[0] for _, rows in inputs)
    shared = [h for h in keysets[0] if all(h in k for k in keysets) and (h != "GEOL_XKEY" or carried)]
    warnings = {"key_headings_differ": [], "ambiguous_key_fold": [], "duplicate_key_in_file": []}
    if len({len(k) for k in keysets}) > 1 and carried:
        declaring = ", ".join(f"file[{i}]" for i, k in enumerate(keysets) if "GEOL_XKEY" in k)
        warnings["key_headings_differ"].append(
            f"the files declare different KEY headings for GEOL: GEOL_XKEY is KEY in {declaring} only; rows were "
            f"paired on the KEY headings every file declares, {quoted(shared)}, so rows that only the others tell "
            "apart may have been merged into one \u2014 declare the same KEY headings in every file's DICT group")
    merged, revisions = [], []  # merged: [cells, the input that made it, the input that wrote it last]

    def current_key(m):
        return tuple(merged[m][0].get(h, "") for h in shared)

    def equal_in_value(a, b):
        return all(model_equivalent(x, y, types[h]) for h, x, y in zip(shared, a, b))

    for i, (_, rows) in enumerate(inputs):
        key = [tuple(row.get(h, "") for h in shared) for row in rows]
        whole = all(h in rows[0] for h in keysets[i])  # the check finds no duplicates without every KEY heading
        units, unit_of, first_with = [], [], {}
        for r, row in enumerate(rows):
            first = first_with.setdefault(tuple(row.get(h) for h in keysets[i]), r)
            if whole and first != r and key[first] == key[r]:
                unit_of.append(unit_of[first])
                units[unit_of[first]].append(r)
                if not warnings["duplicate_key_in_file"]:
                    warnings["duplicate_key_in_file"].append(f"file[{i}]")
            else:
                unit_of.append(len(units))
                units.append([r])
        taken, target, waiting = set(), {}, []

        def new_row(u):
            merged.append([{}, i, i])
            target[u] = len(merged) - 1
            taken.add(target[u])

        def open_equal(k):
            return [m for m in range(len(merged)) if m not in taken and equal_in_value(current_key(m), k)]

        for u, members in enumerate(units):
            k = key[members[0]]
            twins = [m for m in range(len(merged)) if m not in taken and current_key(m) == k]
            if twins:
                target[u] = twins[0]
                taken.add(twins[0])
            elif waiting or open_equal(k):
                waiting.append(u)
            else:
                new_row(u)
        for u in waiting:
            k = key[units[u][0]]
            candidates = open_equal(k)
            if not candidates:
                new_row(u)
                continue
            m = candidates[0]
            if len(candidates) > 1:
                warnings["ambiguous_key_fold"].append(
                    f"file[{i}] has a GEOL row with KEY {quoted(k)} that equals more than one earlier row in value "
                    f"(rows kept apart because their KEY texts differ); it replaced the first of them, KEY "
                    f"{quoted(current_key(m))} from file[{merged[m][2]}], and left the others as they were")
            target[u] = m
            taken.add(m)
        for u in sorted(target, key=lambda u: units[u][-1]):
            row, (cells, maker, _) = rows[units[u][-1]], merged[target[u]]
            changed = [h for h in MODEL_HEADINGS
                       if maker != i and h in row and h in cells and not model_equivalent(cells[h], row[h], types[h])]
            cells.update(row)
            merged[target[u]][2] = i
            if changed:
                revisions.append({"group": "GEOL", "key": list(key[units[u][-1]]), "changed": changed,
                                  "winner_filename": i})
    return [cells["GEOL_DESC"] for cells, _, _ in merged], warnings, revisions


def model_document(xkey_type, declares, rows, rng):
    dict_group = b""
    if declares or rng.random() < 0.5:
        dict_group = (b'"GROUP","DICT"\r\n"HEADING","DICT_TYPE","DICT_GRP","DICT_HDNG","DICT_STAT","DICT_DTYP"\r\n'
                      b'"UNIT","","","","",""\r\n"TYPE","PA","X","X","X","X"\r\n'
                      b'"DATA","HEADING","GEOL","GEOL_XKEY","' + (b"KEY" if declares else b"OTHER") + b'","'
                      + xkey_type.encode() + b'"\r\n\r\n')
    types = {"LOCA_ID": "ID", "GEOL_TOP": "2DP", "GEOL_BASE": "2DP", "GEOL_XKEY": xkey_type, "GEOL_DESC": "X"}
    units = {"GEOL_TOP": "m", "GEOL_BASE": "m", "GEOL_XKEY": "yyyy-mm-dd" if xkey_type == "DT" else ""}
    headings = [h for h in MODEL_HEADINGS if h in rows[0]]
    lines = ['"GROUP","GEOL"', '"HEADING",' + ",".join(f'"{h}"' for h in headings),
             '"UNIT",' + ",".join(f'"{units.get(h, "")}"' for h in headings),
             '"TYPE",' + ",".join(f'"{types[h]}"' for h in headings)]
    lines += ['"DATA",' + ",".join(f'"{row[h]}"' for h in headings) for row in rows]
    return dict_group + "\r\n".join(lines).encode() + b"\r\n"


def random_merge(rng):
    """Two to four GEOL groups: keys with spaces, keys equal in value under
    2DP and DT, GEOL_XKEY declared KEY by some inputs' DICT groups."""
    xkey_type = rng.choice(["X", "DT"])
    xkeys = {"X": ["K1", "K2", " K1"], "DT": list(MODEL_DATES)}[xkey_type]
    inputs = []
    for i in range(rng.randint(2, 4)):
        carries = rng.random() < 0.85
        rows = [{"LOCA_ID": rng.choice(["BH05", "BH05 ", " BH05", "BH05  ", "BH06"]),
                 "GEOL_TOP": rng.choice(["1.0", "1.00", "1.000", " 1.0", "1", "2.00"]),
                 "GEOL_BASE": "3.00", "GEOL_XKEY": rng.choice(xkeys), "GEOL_DESC": f"f{i}r{r}"}
                for r in range(rng.randint(1, 5))]
        if not carries:
            for row in rows:
                del row["GEOL_XKEY"]
        inputs.append((rng.random() < 0.6, rows))
    return xkey_type, inputs


def merge_as_engine(xkey_type, inputs, rng):
    out, warnings, revisions = merged([model_document(xkey_type, declares, rows, rng) for declares, rows in inputs])
    geol = native.parse_primitives(data=out)["groups"]["GEOL"]
    desc = geol["headings"].index("GEOL_DESC")
    by_kind = {kind: [w["message"] for w in warnings if w["kind"] == kind and w["group"] == "GEOL"]
               for kind in ("key_headings_differ", "ambiguous_key_fold", "duplicate_key_in_file")}
    by_kind["duplicate_key_in_file"] = [m.split(" ")[0] for m in by_kind["duplicate_key_in_file"]]
    return [row["values"][desc] for row in geol["rows"]], by_kind, [r for r in revisions if r["group"] == "GEOL"]


def test_rows_pair_across_inputs_as_the_model_says():
    rng = random.Random(47)
    for trial in range(1000):
        xkey_type, inputs = random_merge(rng)
        assert merge_as_engine(xkey_type, inputs, rng) == model_merge(xkey_type, inputs), (trial, xkey_type, inputs)
