"""emit_ags4_from_arrow and emit_ags4_from_arrow_unchecked: typed tables
back to AGS4, the values written by their column's TYPE and unit, the
verdict and its modes, and the order in which arguments are refused."""
import json

import pytest

import _borelith_native as native
from ags_documents import SAMPLE, generated_text

pa = pytest.importorskip("pyarrow")


@pytest.fixture(scope="module")
def generated():
    """A generated document of about 5 MB: every group, consistent keys, and
    an output handed over in several stretches."""
    return generated_text(5_000_000, 11).encode()


def typed_tables(doc):
    """The document's groups as typed tables, with its own units and types."""
    r = native.parse_arrow(data=doc)
    assert r["ok"], r
    h, groups = r["_handle"], r["groups"]
    tables = [(code, h.table_for(code, with_keys=False)) for code in r["group_order"]]
    units = {code: dict(zip(g["headings"], g["units"])) for code, g in groups.items()}
    types = {code: dict(zip(g["headings"], g["types"])) for code, g in groups.items()}
    return tables, units, types


@pytest.mark.parametrize("source", ["sample", "generated"])
def test_typed_round_trip_is_clean_and_unchecked_gives_the_report_bytes(source, generated):
    doc = SAMPLE if source == "sample" else generated
    tables, units, types = typed_tables(doc)
    out, findings_json, applied, count = native.emit_ags4_from_arrow(tables, mode="report", units=units,
                                                                     types=types)
    assert (findings_json, applied, count) == ("{}", [], 0)
    check = native.run_check(data=out)
    assert check["ok"] and check["errors"] == 0, check["json"]
    tables, units, types = typed_tables(doc)
    assert native.emit_ags4_from_arrow_unchecked(tables, units=units, types=types) == out
    # The documents here are in the one output form, every value in the
    # form its TYPE and unit give it: nothing changes on the way round.
    assert out == doc


def test_the_row_identity_columns_are_not_written():
    # table_for adds _id and _parent_id by default (and _content_hash on
    # request); written as headings they would make every group invalid.
    r = native.parse_arrow(data=SAMPLE)
    h = r["_handle"]
    units = {code: dict(zip(g["headings"], g["units"])) for code, g in r["groups"].items()}
    with_identities = [(code, h.table_for(code, content_hash=True)) for code in r["group_order"]]
    assert pa.table(with_identities[0][1]).column_names[:2] == ["_id", "_parent_id"]
    out = native.emit_ags4_from_arrow(with_identities, mode="report", units=units)[0]
    assert out == SAMPLE
    with_identities = [(code, h.table_for(code, content_hash=True)) for code in r["group_order"]]
    assert native.emit_ags4_from_arrow_unchecked(with_identities, units=units) == SAMPLE


def test_a_blank_unit_the_document_gave_stays_blank():
    # Standard headings whose units the file leaves empty (the dictionary
    # says m and mm), and a UNIT group that lists no mm: writing the
    # dictionary's unit would add a Rule 15 error the source does not have.
    doc = SAMPLE.replace(b'"UNIT","","","m","m","m","","m","yyyy-mm-dd"', b'"UNIT","","","","","m","","m","yyyy-mm-dd"')
    doc = doc.replace(b'"UNIT","","m","","","mm",', b'"UNIT","","m","","","",').replace(b'"DATA","mm","millimetres"\r\n', b"")
    assert doc.count(b'"mm"') == 0 and b'"LOCA_NATE"' in doc
    before = native.run_check(data=doc)
    assert before["ok"] and before["errors"] == 0, before["json"]
    tables, units, types = typed_tables(doc)
    assert units["LOCA"]["LOCA_NATE"] == "" and units["ISPT"]["ISPT_NPEN"] == ""
    out = native.emit_ags4_from_arrow(tables, mode="report", units=units, types=types)[0]
    assert out == doc
    # A heading the map lacks still takes the dictionary's unit.
    del units["LOCA"]["LOCA_NATE"]
    tables = typed_tables(doc)[0]
    out = native.emit_ags4_from_arrow_unchecked(tables, units=units, types=types)
    assert b'"UNIT","","","m","","m","","m","yyyy-mm-dd"' in out


def one(table, types, units=None, code="XTST"):
    """The DATA cells of one emitted group (unchecked)."""
    out = native.emit_ags4_from_arrow_unchecked([(code, table)], units={code: units or {}}, types={code: types})
    lines = out.decode().split("\r\n")
    return [line[len('"DATA",'):] for line in lines if line.startswith('"DATA"')]


def test_values_are_written_by_their_columns_type_and_unit():
    t = pa.table({
        "XTST_I": pa.array([12, None], pa.int64()),
        "XTST_U": pa.array([2**64 - 1, 0], pa.uint64()),
        "XTST_D": pa.array([19753, 19754], pa.date32()),
        "XTST_B": pa.array([True, False]),
        "XTST_F": pa.array([float("nan"), -0.0]),
        "XTST_S": pa.array([" a ", ""]),
    })
    types = {"XTST_I": "2DP", "XTST_U": "0DP", "XTST_D": "DT", "XTST_B": "YN", "XTST_F": "1DP", "XTST_S": "X"}
    assert one(t, types, {"XTST_D": "yyyy-mm-dd"}) == [
        '"12.00","18446744073709551615","2024-01-31","Y",""," a "',
        '"","0","2024-02-01","N","-0.0",""',
    ]
    # A float of a whole number beyond the signed 64-bit range keeps its
    # digits under 0DP; only NaN and the infinities have none.
    big = pa.table({"XTST_F": [9.3e18, -1e19, float("inf")], "XTST_G": pa.array([1e20, 2.5, 3.5], pa.float32())})
    assert one(big, {"XTST_F": "0DP", "XTST_G": "0DP"}) == [
        '"9300000000000000000","100000002004087734272"', '"-10000000000000000000","2"', '"","4"']
    assert one(t.select(["XTST_B", "XTST_U"]), {"XTST_B": "X", "XTST_U": "2DP"}) == [
        '"true","18446744073709551615.00"', '"false","0.00"']


# Three writers give a number under nSF its text: the emitter, the fix of a
# cell written otherwise, and the hint of the check that refuses that cell.
# One renderer serves them all, and at every magnitude it keeps n figures of
# the value's own digits.
@pytest.mark.parametrize("value, type_, text", [
    (1e29, "3SF", "100000000000000000000000000000"),
    (-1.2345e25, "2SF", "-12000000000000000000000000"),
    (1.23456789012345e20, "15SF", "123456789012345000000"),
    (0.09999999999999999, "17SF", "0.099999999999999992"),
    (123.456, "2SF", "120"),
])
def test_significant_figures_agree_across_the_writers(value, type_, text):
    assert one(pa.table({"XTST_V": [value]}), {"XTST_V": type_}) == [f'"{text}"']
    doc = "".join(line + "\r\n" for line in [
        '"GROUP","XTST"', '"HEADING","XTST_V"', '"UNIT",""', f'"TYPE","{type_}"', f'"DATA","{value!r}"'])
    findings = json.loads(native.run_check(text=doc)["json"])["findings"]["AGS Format Rule 8"]
    assert [f["desc"].endswith(f"(Expected: {text})") for f in findings] == [True], findings
    out = native.fix_file(text=doc, include_risky=True)
    assert [a["kind"] for a in out["applied"]] == ["reformat_numeric"]
    assert out["fixed"].endswith(f'"DATA","{text}"\r\n'.encode())


def test_a_number_format_whose_count_does_not_fit():
    # A count too long for any integer is capped at 30 like a large one; a
    # count of zero figures is no number format, while zero digits after
    # the point still write one digit, the point and the exponent.
    t = pa.table({"XTST_A": [2.5, 1234.5], "XTST_B": [2.5, 1234.5], "XTST_C": [2.5, 1234.5],
                  "XTST_D": pa.array([7, 1234], pa.int64())})
    types = {"XTST_A": "99999999999999999999999SF", "XTST_B": "0SF", "XTST_C": "0SCI", "XTST_D": "0SF"}
    thirty = "2.5" + "0" * 28
    assert one(t, types) == [f'"{thirty}","2.5","2.e0","7"', f'"1234.50000000000000000000000000","1234.5","1.e3","1234"']
    assert one(t.select(["XTST_A"]), {"XTST_A": "4000000000SF"})[0] == f'"{thirty}"'


def test_units_and_types_are_the_callers_for_exactly_their_code():
    t = pa.table({"LOCA_ID": ["BH1"], "LOCA_GL": [1.5]})
    # Entries under another code, or a code in another case, change nothing:
    # the dictionary's UNIT and TYPE (m, 2DP) stand.
    for units, types in [({"loca": {"LOCA_GL": "ft"}}, {"loca": {"LOCA_GL": "3DP"}}),
                         ({"SAMP": {"LOCA_GL": "ft"}}, None), (None, {"LOCA": {"LOCA_GL": " "}})]:
        out = native.emit_ags4_from_arrow_unchecked([("LOCA", t)], units=units, types=types)
        assert b'"UNIT","","m"\r\n"TYPE","ID","2DP"\r\n"DATA","BH1","1.50"' in out, (units, types)
    out = native.emit_ags4_from_arrow_unchecked([("LOCA", t)], units={"LOCA": {"LOCA_GL": "ft"}},
                                                types={"LOCA": {"LOCA_GL": "3DP"}})
    assert b'"UNIT","","ft"\r\n"TYPE","ID","3DP"\r\n"DATA","BH1","1.500"' in out
    # A pair whose code is lower case keeps it, and the group it names is
    # not the dictionary's.
    assert native.emit_ags4_from_arrow_unchecked([("loca", t)]).startswith(
        b'"GROUP","loca"\r\n"HEADING","LOCA_ID","LOCA_GL"\r\n"UNIT","",""\r\n"TYPE","X","X"\r\n')


LOCA = pa.table({"LOCA_ID": ["BH2", "BH1"], "LOCA_GL": pa.array(["1.5", "2.25"])})


def test_modes_report_strict_and_autofix():
    # A text column under 2DP is written as it is: "1.5" breaks Rule 8.
    report = native.emit_ags4_from_arrow([("LOCA", LOCA)], mode=" Report ")
    assert b'"DATA","BH2","1.5"' in report[0] and '"AGS Format Rule 8"' in report[1]
    assert report[2:] == ([], 0)
    findings = sum(len(v) for v in json.loads(report[1]).values())
    with pytest.raises(RuntimeError) as e:
        native.emit_ags4_from_arrow([("LOCA", LOCA)], mode="strict")
    assert str(e.value) == f"ags4 emit: strict mode rejected output ({findings} finding(s))"
    for mode in (None, "", "  ", "AUTOFIX"):
        out, findings_json, applied, count = native.emit_ags4_from_arrow([("LOCA", LOCA)], mode=mode)
        assert b'"DATA","BH2","1.50"' in out and '"1.5"' not in findings_json
        assert count == len(applied) >= 1
        assert list(applied[0]) == ["kind", "label", "rule", "line", "risk"]
        assert applied[0]["kind"] == "reformat_numeric" and applied[0]["risk"] == "safe"
    tables, units, types = typed_tables(SAMPLE)
    assert native.emit_ags4_from_arrow(tables, mode="strict", units=units, types=types)[1:] == ("{}", [], 0)


def test_autofix_never_rewrites_tran_ags():
    # "4.1" under a 2DP TYPE breaks Rule 8, but "4.10" would name no edition:
    # the autofix leaves TRAN_AGS, and fixes the cell beside it.
    tran = pa.table({"TRAN_ISNO": ["1"], "TRAN_AGS": ["4.1"], "TRAN_REM": ["1.5"]})
    out, findings_json, applied, count = native.emit_ags4_from_arrow(
        [("TRAN", tran)], types={"TRAN": {"TRAN_AGS": "2DP", "TRAN_REM": "2DP"}})
    assert b'"DATA","1","4.1","1.50"' in out
    assert [a["label"] for a in applied] == ["Reformat 1.5 \u2192 1.50 to match TYPE 2DP (Rule 8)"]
    assert [f["heading"] for f in json.loads(findings_json)["AGS Format Rule 8"]] == ["TRAN_AGS"]
    check = native.run_check(data=out)
    assert (check["dict_version"], check["resolution"]) == ("4.1", "exact")


def test_tran_stamp_and_key_order():
    stamp = dict(tran_issue=" 1 ", tran_date="2024-01-31", tran_producer="Us", tran_recipient="Them",
                 tran_status="Final")
    out = native.emit_ags4_from_arrow([("LOCA", LOCA)], mode="report", row_order=" Key ", edition=" 4.2 ",
                                      **stamp)[0]
    assert b'"GROUP","TRAN"' in out and b'" 1 "' in out and b'"4.2"' in out
    assert out.index(b'"BH1"') < out.index(b'"BH2"')
    unordered = native.emit_ags4_from_arrow([("LOCA", LOCA)], mode="report")[0]
    assert unordered.index(b'"BH2"') < unordered.index(b'"BH1"') and b'"TRAN"' not in unordered


INCOMPLETE = ("incomplete TRAN: missing {}. All five are REQUIRED headings (TRAN_ISNO/DATE/PROD/RECV/STAT), so a "
              "partial stamp would emit a TRAN that fails Rule 10b. Supply all five, or none to omit TRAN and let "
              "Rule 14 report the gap.")
EDITIONS = "; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2"


@pytest.mark.parametrize("kwargs, error, message", [
    # The checks run mode, edition, TRAN, dict_rows, row_order: the first
    # bad one decides.
    (dict(mode=" BAD ", edition="x", dict_rows="x"), RuntimeError,
     'unknown mode "bad"; expected autofix|report|strict'),
    (dict(edition="AUTO", tran_remarks="r", dict_rows="x"), RuntimeError, 'unknown edition "AUTO"' + EDITIONS),
    (dict(edition=" 9 "), RuntimeError, 'unknown edition "9"' + EDITIONS),
    (dict(tran_description="d", dict_rows="x"), ValueError,
     INCOMPLETE.format("issue, date, producer, recipient, status")),
    (dict(tran_issue="  ", tran_date="2024", tran_recipient="r"), ValueError,
     INCOMPLETE.format("issue, producer, status")),
    (dict(dict_rows="", row_order="x"), ValueError, 'unknown dict_rows ""; expected one of keep, prune'),
    (dict(dict_rows=" Nope\t"), ValueError, 'unknown dict_rows " Nope\\t"; expected one of keep, prune'),
    (dict(dict_rows=" PRUNE ", row_order="Sideways"), ValueError,
     'unknown row_order "Sideways"; expected one of input, key'),
    (dict(row_order=""), ValueError, 'unknown row_order ""; expected one of input, key'),
])
def test_refusals_in_the_order_of_the_checks(kwargs, error, message):
    with pytest.raises(error) as e:
        native.emit_ags4_from_arrow([("LOCA", LOCA)], **kwargs)
    assert str(e.value) == message


def test_every_argument_is_converted_before_any_check():
    cases = [
        (dict(tables=[["LOCA", LOCA]], mode="bad"), TypeError, "tables"),
        (dict(tables=[("LOCA", object())], mode="bad"), ValueError, "tables"),
        (dict(tables=[("LOCA", LOCA)], mode="bad", synthesise_metadata=None), TypeError, "synthesise_metadata"),
        (dict(tables=[("LOCA", LOCA)], mode="bad", units={"LOCA": {"LOCA_ID": 1}}), TypeError, "units"),
        (dict(tables=[("LOCA", LOCA)], edition="x", row_order=1), TypeError, "row_order"),
    ]
    for kwargs, error, parameter in cases:
        with pytest.raises(error) as e:
            native.emit_ags4_from_arrow(**kwargs)
        assert e.value.__notes__ == [f"while processing '{parameter}'"], kwargs
    with pytest.raises(ValueError) as e:
        native.emit_ags4_from_arrow_unchecked([("LOCA", 1)], edition="x")
    assert str(e.value) == "Expected an object with dunder __arrow_c_stream__"


def test_synthesise_metadata_takes_a_bool_or_a_numpy_bool():
    np = pytest.importorskip("numpy")
    out = native.emit_ags4_from_arrow([("LOCA", LOCA)], mode="report", synthesise_metadata=np.bool_(True))[0]
    assert b'"GROUP","TYPE"' in out and b'"GROUP","UNIT"' in out


def test_emitter_failures_raise_runtime_error():
    verdict = "ags4 emit: building the output's verdict failed: "
    with pytest.raises(RuntimeError) as e:
        native.emit_ags4_from_arrow([])
    assert str(e.value).startswith(verdict)
    # Without a verdict there is nothing to build: no tables, no bytes.
    assert native.emit_ags4_from_arrow_unchecked(tables=[]) == b""
    with pytest.raises(RuntimeError) as e:
        native.emit_ags4_from_arrow_unchecked([], edition="x")
    assert str(e.value) == 'unknown edition "x"' + EDITIONS
    broken = pa.table({"LOCA_ID": ["BH1", "B\nH2"]})
    newline = ('ags4 emit: cell contains an embedded CR/LF (field 1 of a "DATA" row); AGS4 Rule 6 forbids newlines '
               "within a field and there is no in-field escape \u2014 fix the value (fold CR/LF to a space) before "
               "emitting")
    for emit in (native.emit_ags4_from_arrow, native.emit_ags4_from_arrow_unchecked):
        with pytest.raises(RuntimeError) as e:
            emit([("LOCA", broken)])
        assert str(e.value) == newline
    # A value that no text stands for is refused, never written.
    times = pa.table({"LOCA_ID": ["BH1", "BH2"], "LOCA_TIME": pa.array([3600, 90000], pa.time32("s"))})
    with pytest.raises(RuntimeError) as e:
        native.emit_ags4_from_arrow_unchecked([("LOCA", times)])
    assert str(e.value) == ('ags4 emit: group "LOCA", column "LOCA_TIME" (time32[s]), row 1: time 90000 s lies '
                            "outside a day; no text can stand for it")
