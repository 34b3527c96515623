"""fix_file: the mechanical fixes of one AGS4 document as a module function.
A round trip for every fixable rule, the rule filters, byte-order marks and
encodings, the recode request, and the failures: a bad value or document
gives the failure dictionary, an argument that cannot be converted raises."""
import csv
import errno
import inspect
import io
import json
import os

import pytest

import _borelith_native as native
from ags_documents import ROOT, generated_text

# ---- documents ----------------------------------------------------------------


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines)


# A small document every rule finds clean, warnings included; each case of
# the round trip breaks it in one way.
VALID = crlf(
    '"GROUP","PROJ"',
    '"HEADING","PROJ_ID","PROJ_NAME"',
    '"UNIT","",""',
    '"TYPE","ID","X"',
    '"DATA","P1","Site"',
    "",
    '"GROUP","TRAN"',
    '"HEADING","TRAN_ISNO","TRAN_DATE","TRAN_PROD","TRAN_STAT","TRAN_DESC","TRAN_AGS","TRAN_RECV","TRAN_DLIM","TRAN_RCON","TRAN_REM"',
    '"UNIT","","yyyy-mm-dd","","","","","","","",""',
    '"TYPE","X","DT","X","X","X","X","X","X","X","X"',
    '"DATA","1","2024-03-05","Lab","FINAL","","4.1.1","Client","|","+",""',
    "",
    '"GROUP","UNIT"',
    '"HEADING","UNIT_UNIT","UNIT_DESC"',
    '"UNIT","",""',
    '"TYPE","X","X"',
    '"DATA","m","metres"',
    '"DATA","yyyy-mm-dd","date"',
    "",
    '"GROUP","TYPE"',
    '"HEADING","TYPE_TYPE","TYPE_DESC"',
    '"UNIT","",""',
    '"TYPE","X","X"',
    '"DATA","2DP","Value; 2 decimal places"',
    '"DATA","DT","Date time"',
    '"DATA","ID","Unique identifier"',
    '"DATA","PA","Text listed in ABBR Group"',
    '"DATA","X","Text"',
    "",
    '"GROUP","ABBR"',
    '"HEADING","ABBR_HDNG","ABBR_CODE","ABBR_DESC"',
    '"UNIT","","",""',
    '"TYPE","X","X","X"',
    '"DATA","SAMP_TYPE","B","Bulk disturbed sample"',
    '"DATA","SAMP_TYPE","D","Small disturbed sample"',
    "",
    '"GROUP","LOCA"',
    '"HEADING","LOCA_ID"',
    '"UNIT",""',
    '"TYPE","ID"',
    '"DATA","BH1"',
    "",
    '"GROUP","SAMP"',
    '"HEADING","LOCA_ID","SAMP_TOP","SAMP_REF","SAMP_TYPE","SAMP_ID"',
    '"UNIT","","m","","",""',
    '"TYPE","ID","2DP","X","PA","ID"',
    '"DATA","BH1","1.00","1","D","S1"',
    '"DATA","BH1","2.00","2","B","S2"',
)

# ABCD_V is named twice; the document's DICT group knows ABCD_V_1, the name
# the risky rename gives the second one.
DUPLICATE_HEADING = crlf(
    '"GROUP","DICT"',
    '"HEADING","DICT_TYPE","DICT_GRP","DICT_HDNG","DICT_STAT","DICT_DTYP","DICT_DESC","DICT_UNIT","DICT_EXMP","DICT_PGRP","DICT_REM","FILE_FSET"',
    '"UNIT","","","","","","","","","","",""',
    '"TYPE","PA","X","X","PA","PA","X","PU","X","X","X","X"',
    '"DATA","GROUP","ABCD","","","","Test","","","","",""',
    '"DATA","HEADING","ABCD","ABCD_ID","KEY","ID","Id","","","","",""',
    '"DATA","HEADING","ABCD","ABCD_V","OTHER","X","V","","","","",""',
    '"DATA","HEADING","ABCD","ABCD_V_1","OTHER","X","V","","","","",""',
    "",
    '"GROUP","ABCD"',
    '"HEADING","ABCD_ID","ABCD_V","ABCD_V"',
    '"UNIT","","",""',
    '"TYPE","ID","X","X"',
    '"DATA","1","a","b"',
)

# Line 5 is short (Rule 4), line 6 unquoted (Rule 5), every line ends in a
# bare LF (Rule 2a).
SEVERAL_FAULTS = crlf(
    '"GROUP","ABCD"',
    '"HEADING","ABCD_ID","ABCD_A","ABCD_B"',
    '"UNIT","","",""',
    '"TYPE","ID","X","X"',
    '"DATA","1"',
    "DATA,2,a,b",
).replace("\r\n", "\n")

CLEAN = crlf('"GROUP","ABCD"', '"HEADING","ABCD_ID"', '"UNIT",""', '"TYPE","ID"', '"DATA","1"')

TRAN_TAIL = '"4.1.1","Client","|","+"'


def replaced(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def samp_doc(abbr_codes, samp_rows):
    """ABBR defines SAMP_TYPE codes; SAMP has its standard KEY headings."""
    text = crlf('"GROUP","ABBR"', '"HEADING","ABBR_HDNG","ABBR_CODE","ABBR_DESC"', '"UNIT","","",""',
                '"TYPE","X","X","X"')
    text += "".join(f'"DATA","SAMP_TYPE","{code}","d"\r\n' for code in abbr_codes)
    text += crlf("", '"GROUP","SAMP"', '"HEADING","LOCA_ID","SAMP_TOP","SAMP_REF","SAMP_TYPE","SAMP_ID"',
                 '"UNIT","","m","","",""', '"TYPE","ID","2DP","X","PA","ID"')
    return text + "".join(f'"DATA",{row}\r\n' for row in samp_rows)


# Two SAMP rows that differ only in the letter case of SAMP_TYPE: recoding
# "u" to "U" would give them the same key.
RECODE_CLASH = samp_doc(["u", "U"], ['"BH1","1.00","1","u","S1"', '"BH1","1.00","1","U","S1"'])

AGS3 = '"**PROJ"\r\n"*PROJ_ID"\r\n"121415"\r\n'

# ---- helpers ----------------------------------------------------------------------

RESULT_KEYS = ["ok", "fixed", "dict_version", "resolution", "risky_available", "findings_json", "fixes_applied",
               "applied", "skipped_json"]
FAILURE_KEYS = ["ok", "error_kind", "error", "exit_code"]


def fixed(**kwargs):
    out = native.fix_file(**kwargs)
    assert list(out) == RESULT_KEYS, out
    assert out["ok"] is True
    assert out["fixes_applied"] == len(out["applied"])
    return out


def failed(**kwargs):
    out = native.fix_file(**kwargs)
    assert list(out) == FAILURE_KEYS, out
    assert out["ok"] is False
    return out["error_kind"], out["exit_code"], out["error"]


def kinds(out):
    return [entry["kind"] for entry in out["applied"]]


def rules(out):
    return set(json.loads(out["findings_json"]))


# ---- signature ------------------------------------------------------------------


def test_signature_matches_the_docstring():
    assert "fix_file" + native.fix_file.__text_signature__ == (
        'fix_file(path=None, text=None, data=None, dict_version=None, encoding=None, include_risky=False, '
        'only=None, exclude=None, dict_path=None, dict_bytes=None, dict_replace=False, on_code_case="keep", '
        'recode=None)')
    params = inspect.signature(native.fix_file).parameters
    assert [(p.name, p.default) for p in params.values()] == [
        ("path", None), ("text", None), ("data", None), ("dict_version", None), ("encoding", None),
        ("include_risky", False), ("only", None), ("exclude", None), ("dict_path", None), ("dict_bytes", None),
        ("dict_replace", False), ("on_code_case", "keep"), ("recode", None)]
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params.values())


# ---- fix, then the rule is gone -------------------------------------------------------

# (name, broken document, the rule key the fix answers, the fix kind, extra
# arguments).
ROUND_TRIPS = [
    ("line_endings", VALID.replace("\r\n", "\n"), "AGS Format Rule 2a", "normalize_crlf", {}),
    ("byte_order_mark", "\ufeff" + VALID, "AGS Format Rule 1", "strip_bom", {}),
    ("non_ascii", replaced(VALID, '"Site"', '"Site \u2018A\u2019"'), "AGS Format Rule 1", "normalize_typography", {}),
    ("embedded_break", replaced(VALID, '"Site"', '"Si\nte"'), "AGS Format Rule 6", "strip_embedded_cr", {}),
    ("duplicate_heading", VALID + "\r\n" + DUPLICATE_HEADING, "AGS Format Rule 7", "rename_duplicate_heading", {}),
    ("record_link_delimiter", replaced(VALID, TRAN_TAIL, '"4.1.1","Client","","+"'), "AGS Format Rule 11a",
     "insert_tran_dlim", {}),
    ("record_link_concatenator", replaced(VALID, TRAN_TAIL, '"4.1.1","Client","|",""'), "AGS Format Rule 11b",
     "insert_tran_rcon", {}),
    ("decimal_places", replaced(VALID, '"1.00"', '"1.5"'), "AGS Format Rule 8", "reformat_numeric", {}),
    ("date", replaced(VALID, '"2024-03-05"', '"05/03/2024"'), "AGS Format Rule 8", "canonicalize_datetime", {}),
    ("short_row", replaced(VALID, '"DATA","BH1","2.00","2","B","S2"', '"DATA","BH1","2.00","2"'),
     "AGS Format Rule 4", "pad_short_row", {}),
    ("unquoted_row", replaced(VALID, '"DATA","BH1"\r', "DATA,BH1\r"), "AGS Format Rule 5", "quote_unquoted_row", {}),
    ("padded_abbreviation", replaced(VALID, '"1","D"', '"1"," D"'), "AGS Format Rule 16", "trim_abbreviation", {}),
    ("recode", replaced(VALID, '"1","D"', '"1","BX"'), "AGS Format Rule 16", "recode_abbreviation",
     {"recode": {"SAMP_TYPE": {"BX": "B"}}}),
]


def test_the_round_trip_base_is_clean():
    out = fixed(text=VALID)
    assert out["findings_json"] == "{}"
    assert out["fixed"] == VALID.encode()
    assert (out["dict_version"], out["resolution"]) == ("4.1.1", "exact")
    assert (out["fixes_applied"], out["applied"], out["skipped_json"], out["risky_available"]) == (0, [], "[]", 0)


@pytest.mark.parametrize("name, source, rule, kind, extra", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_fix_removes_the_rule_from_the_residual_findings(name, source, rule, kind, extra):
    before = fixed(text=source, only=[], **extra)
    assert rule in rules(before)
    assert before["fixed"] == source.encode()

    after = fixed(text=source, include_risky=True, **extra)
    assert kind in kinds(after)
    assert rule not in rules(after), after["fixed"]
    assert after["risky_available"] == 0
    # The fixed document is itself a source that needs nothing more.
    again = fixed(data=after["fixed"], include_risky=True, **({} if name == "recode" else extra))
    assert again["applied"] == [] and again["fixed"] == after["fixed"]


# A fix is safe only when the cell keeps its value; one that drops or
# guesses anything waits for include_risky.
@pytest.mark.parametrize("cell, new, risky", [
    ("2024-03-05T12:00", "2024-03-05", True),  # the time of day dropped
    ("2024-03-05 00:00", "2024-03-05", False),  # midnight: the same instant
    ("05-Mar-24", "2024-03-05", True),  # the century guessed
    ("5 March 2024", "2024-03-05", False),
    ("13/03/2024", "2024-03-13", False),
])
def test_a_date_repair_that_loses_nothing_is_safe(cell, new, risky):
    source = replaced(VALID, '"2024-03-05"', f'"{cell}"')
    default, everything = fixed(text=source), fixed(text=source, include_risky=True)
    assert kinds(everything) == ["canonicalize_datetime"] and f'"{new}"'.encode() in everything["fixed"]
    assert [a["risk"] for a in everything["applied"]] == ["risky" if risky else "safe"]
    assert default["risky_available"] == (1 if risky else 0)
    assert default["fixed"] == (source.encode() if risky else everything["fixed"])


def test_path_data_and_text_are_fixed_alike(tmp_path):
    source = replaced(VALID, '"1.00"', '"1.5"').replace("\r\n", "\n")
    path = tmp_path / "broken.ags"
    path.write_bytes(source.encode())
    outs = [fixed(path=str(path)), fixed(data=source.encode()), fixed(data=bytearray(source.encode())),
            fixed(text=source)]
    assert kinds(outs[0]) == ["normalize_crlf", "reformat_numeric"]
    assert b'"1.50"' in outs[0]["fixed"] and b"\n" not in outs[0]["fixed"].replace(b"\r\n", b"")
    assert all(out == outs[0] for out in outs)


def test_source_precedence(tmp_path):
    path = tmp_path / "clean.ags"
    path.write_text(CLEAN)
    lf = CLEAN.replace("\r\n", "\n")
    # data comes before text here; a path wins over both.
    assert fixed(text="not ags", data=lf.encode())["fixed"] == CLEAN.encode()
    assert fixed(path=str(path), text="not ags", data=b"not ags")["fixed"] == CLEAN.encode()
    assert failed(text=lf, data=b"hello")[0] == "not_ags4"


# ---- embedded line breaks in every document at hand -----------------------------------

CORPUS = sorted(str(path.relative_to(ROOT)) for pattern in (
    "samples/*.ags", "tests/fixtures/*.ags", "borelith-ags4-validator/tests/golden/*.ags",
    "borelith-ags4-excel/tests/fixtures/*.ags") for path in ROOT.glob(pattern))

# The ways a break stands in a cell, taken in turn: between two words (or
# inside a word without a space), beside a space before or after it, as CR
# LF, as several runs around a space, at the start and at the end.
BREAKS = [
    lambda t: t.replace(" ", "\n", 1) if " " in t else t[:1] + "\n" + t[1:],
    lambda t: t.replace(" ", " \n", 1) if " " in t else "\n" + t,
    lambda t: t.replace(" ", "\n ", 1) if " " in t else t + "\n",
    lambda t: t.replace(" ", "\r\n", 1) if " " in t else t[:1] + "\r\n" + t[1:],
    lambda t: t.replace(" ", "\n \r\r", 1) if " " in t else t[:1] + "\n\r" + t[1:],
    lambda t: "\n" + t,
    lambda t: t + "\r\n",
]


def records(text):
    return [fields for fields in csv.reader(io.StringIO(text, newline="")) if fields]


def data_cells(text):
    """(group, row number, column) -> cell text, for every DATA row."""
    cells, group, row = {}, None, 0
    for fields in records(text):
        if fields[0] == "GROUP":
            group, row = fields[1:2], 0
        elif fields[0] == "DATA":
            cells.update({(tuple(group), row, c): cell for c, cell in enumerate(fields[1:])})
            row += 1
    return cells


def with_breaks(text):
    """The document written out again with a break put into every text cell
    (TYPE X, outside TRAN) that holds anything."""
    out, group, types, turn = [], [], [], 0
    for fields in records(text):
        tag = fields[0]
        if tag == "GROUP":
            group, types = fields[1:2], []
        elif tag == "TYPE":
            types = fields[1:]
        elif tag == "DATA" and group != ["TRAN"]:
            for c, cell in enumerate(fields[1:], start=1):
                if c <= len(types) and types[c - 1] == "X" and cell.strip():
                    fields[c] = BREAKS[turn % len(BREAKS)](cell)
                    turn += 1
        out.append(",".join('"' + f.replace('"', '""') + '"' for f in fields) + "\r\n")
    return "".join(out)


@pytest.mark.parametrize("name", CORPUS + ["generated"])
def test_no_safe_fix_glues_two_words_of_a_cell(name):
    text = generated_text(300_000, 5) if name == "generated" else (ROOT / name).read_text(encoding="utf-8")
    broken = with_breaks(text)
    cells = {place: cell for place, cell in data_cells(broken).items() if "\r" in cell or "\n" in cell}
    assert cells
    out = fixed(text=broken)
    assert "strip_embedded_cr" in kinds(out) and "AGS Format Rule 6" not in rules(out)
    after = data_cells(out["fixed"].decode())
    # Each cell keeps its words: a break between two of them became a
    # space, one beside white space or at an end of the cell went.
    assert {place: after[place].split() for place in cells} == {place: cell.split() for place, cell in cells.items()}
    assert not any("\r" in after[place] or "\n" in after[place] for place in cells)


# ---- fixes that would repeat a KEY ----------------------------------------------

# Two GEOL rows whose KEYs differ only in how GEOL_TOP is written: the first
# reformatted would repeat the second's.
TWO_DEPTHS = crlf('"GROUP","GEOL"', '"HEADING","LOCA_ID","GEOL_TOP","GEOL_BASE","GEOL_DESC"', '"UNIT","","m","m",""',
                  '"TYPE","ID","2DP","2DP","X"', '"DATA","BH05","1.5","2.00","Soft CLAY"',
                  '"DATA","BH05","1.50","2.00","Stiff CLAY"')


def duplicate_keys(findings):
    """Of Rule 10a's findings, those of repeated KEYs as (group, text)."""
    return sorted((f["group"], f["desc"]) for f in findings if f["desc"].startswith("Duplicate KEY"))


def checked(data):
    return [f for f in native.run_check(data=data)["findings"] if f["rule"] == "AGS Format Rule 10a"]


def left(out):
    return json.loads(out["findings_json"]).get("AGS Format Rule 10a", [])


def test_a_fix_that_would_repeat_a_key_is_left_to_risky():
    safe = fixed(text=TWO_DEPTHS)
    assert (safe["fixed"], safe["applied"], safe["risky_available"]) == (TWO_DEPTHS.encode(), [], 1)
    risky = fixed(text=TWO_DEPTHS, include_risky=True)
    assert [(e["label"], e["risk"]) for e in risky["applied"]] == [
        ("Reformat 1.5 \u2192 1.50 to match TYPE 2DP (Rule 8) (may make the rows on lines 5 and 6 Rule 10a duplicates)",
         "risky")]
    assert len(duplicate_keys(left(risky))) == 2
    # The merge fixes what it writes as the emitter does: merged with itself,
    # the document keeps both layers and no KEY twice.
    merged = native.merge_files([safe["fixed"]] * 2)["merged"]
    assert b"Soft CLAY" in merged and b"Stiff CLAY" in merged
    assert duplicate_keys(checked(merged)) == []


def twin(cell, type_, unit):
    """A cell the safe fixes write back as `cell`: a number with one more
    zero, a date with its month named, anything else with a line break after
    it."""
    if not cell.strip():
        return cell
    if type_.endswith("DP") and type_[:-2].isdigit() and cell.lstrip("-").replace(".", "", 1).isdigit():
        return cell + ("0" if "." in cell else ".0")
    if type_ == "DT" and unit == "yyyy-mm-dd" and len(cell) == 10:
        year, month, day = cell.split("-")
        return f"{day} {'JanFebMarAprMayJunJulAugSepOctNovDec'[3 * int(month) - 3:][:3]} {year}"
    return cell + "\n"


def with_twins(text):
    """The document with every DATA row outside TRAN followed by its twin,
    whose every cell reads differently but comes back from the safe fixes as
    the row's own."""
    out, group, units, types = [], [], [], []
    for fields in records(text):
        out.append(fields)
        tag = fields[0]
        if tag == "GROUP":
            group = fields[1:2]
        elif tag in ("UNIT", "TYPE"):
            (units if tag == "UNIT" else types)[:] = fields[1:]
        elif tag == "DATA" and group != ["TRAN"]:
            out.append(["DATA"] + [twin(cell, types[c] if c < len(types) else "", units[c] if c < len(units) else "")
                                   for c, cell in enumerate(fields[1:])])
    return "".join(",".join('"' + f.replace('"', '""') + '"' for f in fields) + "\r\n" for fields in out)


# Every document at hand with a twin beside each row: the safe fixes, which
# would make each twin its row again, leave no KEY repeated that was not.
@pytest.mark.parametrize("name", CORPUS + ["generated"])
def test_no_safe_fix_repeats_a_key(name):
    text = with_twins(generated_text(300_000, 5) if name == "generated" else (ROOT / name).read_text(encoding="utf-8"))
    out = fixed(text=text)
    assert out["risky_available"] > 0
    assert duplicate_keys(left(out)) == duplicate_keys(checked(text.encode()))


# ---- the ledger -------------------------------------------------------------------


def test_applied_entries():
    out = fixed(text=SEVERAL_FAULTS)
    assert out["applied"] == [
        {"kind": "normalize_crlf", "label": "Normalise all line endings to CRLF (Rule 2a)",
         "rule": "AGS Format Rule 2a", "line": None, "risk": "safe"},
        {"kind": "pad_short_row", "label": out["applied"][1]["label"], "rule": "AGS Format Rule 4", "line": 5,
         "risk": "safe"},
        {"kind": "quote_unquoted_row", "label": out["applied"][2]["label"], "rule": "AGS Format Rule 5", "line": 6,
         "risk": "safe"},
    ]
    assert all(list(entry) == ["kind", "label", "rule", "line", "risk"] for entry in out["applied"])
    assert out["fixed"] == crlf('"GROUP","ABCD"', '"HEADING","ABCD_ID","ABCD_A","ABCD_B"', '"UNIT","","",""',
                                '"TYPE","ID","X","X"', '"DATA","1","",""', '"DATA","2","a","b"').encode()


def test_risky_fixes_need_asking():
    held = fixed(text=DUPLICATE_HEADING)
    assert (held["applied"], held["risky_available"]) == ([], 1)
    assert held["fixed"] == DUPLICATE_HEADING.encode()
    assert "AGS Format Rule 7" in rules(held)

    applied = fixed(text=DUPLICATE_HEADING, include_risky=True)
    assert applied["applied"][0]["risk"] == "risky"
    assert (kinds(applied), applied["risky_available"]) == (["rename_duplicate_heading"], 0)
    assert fixed(text=DUPLICATE_HEADING, exclude=["7"])["risky_available"] == 0


def test_a_fix_whose_edits_could_not_be_made_is_not_reported_applied():
    # The planned rename looks for the heading's text, but the line holds it
    # with a doubled quote: the fix changes nothing, so it is neither listed
    # nor counted, and its finding stays among the residual findings.
    source = replaced(DUPLICATE_HEADING, '"HEADING","ABCD_ID","ABCD_V","ABCD_V"',
                      '"HEADING","ABCD_ID","AB""V","AB""V"')
    out = fixed(text=source, include_risky=True)
    assert (out["fixes_applied"], out["applied"], out["risky_available"]) == (0, [], 0)
    assert out["fixed"] == source.encode()
    assert "AGS Format Rule 7" in rules(out)


# ---- rule filters -------------------------------------------------------------------

FILTERS = [
    ({}, ["normalize_crlf", "pad_short_row", "quote_unquoted_row"]),
    ({"only": None, "exclude": None}, ["normalize_crlf", "pad_short_row", "quote_unquoted_row"]),
    ({"only": []}, []),
    ({"only": ["4"]}, ["pad_short_row"]),
    ({"only": ("2a", "5")}, ["normalize_crlf", "quote_unquoted_row"]),
    # Rule ids are matched exactly, without the key's prefix.
    ({"only": ["AGS Format Rule 4", "2A", " 5"]}, []),
    ({"exclude": ["2a"]}, ["pad_short_row", "quote_unquoted_row"]),
    ({"exclude": []}, ["normalize_crlf", "pad_short_row", "quote_unquoted_row"]),
    ({"only": ["4", "5"], "exclude": ["5"]}, ["pad_short_row"]),
]


@pytest.mark.parametrize("filters, want", FILTERS)
def test_only_and_exclude(filters, want):
    out = fixed(text=SEVERAL_FAULTS, **filters)
    assert kinds(out) == want
    if not want:
        assert out["fixed"] == SEVERAL_FAULTS.encode()


# ---- byte-order marks and encodings ------------------------------------------------------


def test_a_byte_order_mark_is_kept_unless_its_fix_applies():
    bom = b"\xef\xbb\xbf"
    lf = bom + CLEAN.replace("\r\n", "\n").encode()
    kept = fixed(data=lf, exclude=["1"])
    assert kinds(kept) == ["normalize_crlf"]
    assert kept["fixed"] == bom + CLEAN.encode()
    untouched = fixed(data=bom + CLEAN.encode(), only=[])
    assert untouched["fixed"] == bom + CLEAN.encode()
    stripped = fixed(data=lf)
    assert kinds(stripped) == ["normalize_crlf", "strip_bom"]
    assert stripped["fixed"] == CLEAN.encode()


LATIN = crlf('"GROUP","ABCD"', '"HEADING","ABCD_ID","ABCD_T"', '"UNIT","",""', '"TYPE","ID","X"',
             '"DATA","1","20\u00b0 caf\u00e9"')


@pytest.mark.parametrize("label", ["cp1252", " Windows-1252 ", "latin1"])
@pytest.mark.parametrize("line_end", ["\r\n", "\n"])
def test_windows_1252_bytes_come_back_as_utf8(label, line_end):
    out = fixed(data=LATIN.replace("\r\n", line_end).encode("cp1252"), encoding=label, exclude=["1"])
    assert out["fixed"] == LATIN.encode("utf-8")
    assert kinds(out) == ([] if line_end == "\r\n" else ["normalize_crlf"])


def test_fixes_go_into_the_text_as_it_was_read():
    # The bytes are decoded once, as the encoding asked for says, whatever
    # byte-order mark they begin with: a windows-1252 file behind a UTF-8
    # mark keeps its degree sign, and UTF-8 text behind a UTF-16 mark is
    # not read again as UTF-16.
    lf = LATIN.replace("\r\n", "\n")
    out = fixed(data=b"\xef\xbb\xbf" + lf.encode("cp1252"), encoding="cp1252")
    assert kinds(out) == ["normalize_crlf", "strip_bom"]
    assert out["fixed"] == LATIN.encode("utf-8")
    out = fixed(data=b"\xff\xfe" + CLEAN.replace("\r\n", "\n").encode())
    assert kinds(out) == ["normalize_crlf"]
    assert out["fixed"] == "\ufffd\ufffd".encode() + CLEAN.encode()


def test_text_is_read_as_utf8_whatever_the_encoding_label():
    # A text reaches the engine as its UTF-8 bytes; decoding them as
    # windows-1252 would turn every non-ASCII character into two.
    for label in [None, "cp1252", "utf-16le"]:
        out = fixed(text=LATIN.replace("\r\n", "\n"), encoding=label, exclude=["1"])
        assert out["fixed"] == LATIN.encode("utf-8"), label
    # The label is still checked.
    assert failed(text=LATIN, encoding="klingon")[0] == "bad_args"


# ---- recode --------------------------------------------------------------------------


def test_recode_rewrites_codes_and_reports_what_it_set_aside():
    ok_doc = samp_doc(["u", "U"], ['"BH1","1.00","1","u","S1"', '"BH1","1.00","1","U","S2"'])
    out = fixed(text=ok_doc, recode={"SAMP_TYPE": {"u": "U"}})
    assert kinds(out) == ["recode_abbreviation"]
    assert b'"u","S1"' not in out["fixed"] and b'"SAMP_TYPE","u"' not in out["fixed"]
    assert out["skipped_json"] == "[]"

    clash = fixed(text=RECODE_CLASH, recode={"SAMP_TYPE": {"u": "U"}})
    assert clash["applied"] == []
    skipped = json.loads(clash["skipped_json"])
    assert clash["skipped_json"] == json.dumps(skipped, separators=(",", ":"), ensure_ascii=False)
    assert [list(s) for s in skipped] == [["heading", "codes", "target", "group", "key"]]
    assert skipped[0]["heading"] == "SAMP_TYPE" and skipped[0]["codes"] == ["u"]
    assert (skipped[0]["target"], skipped[0]["group"]) == ("U", "SAMP") and "U" in skipped[0]["key"]
    # Excluding the rule drops the fix; what it set aside is still reported.
    assert fixed(text=RECODE_CLASH, recode={"SAMP_TYPE": {"u": "U"}}, exclude=["16"])["skipped_json"] != "[]"


def test_no_recode_step_without_a_map_or_the_standard_mode():
    plain = fixed(text=RECODE_CLASH)
    assert fixed(text=RECODE_CLASH, recode={}, on_code_case="keep") == plain
    assert fixed(text=RECODE_CLASH, recode=None) == plain
    # The standard spelling is asked for: a rewrite is planned, and here set
    # aside because of the key clash.
    standard = fixed(text=RECODE_CLASH, on_code_case=" STANDARD ")
    assert standard["skipped_json"] != "[]"


def test_a_refused_recode_gives_the_failure_dictionary():
    assert failed(text=VALID, recode={"NOPE_HDNG": {"a": "b"}}) == (
        "bad_args", 5, "recode names NOPE_HDNG, which no input carries as a PA heading; only PA codes can be recoded")
    assert failed(text=VALID, recode={"SAMP_TYPE": {"Q": "B"}}) == (
        "bad_args", 5, "recode maps Q under SAMP_TYPE, but no input uses that code there (codes are matched exactly, "
        "letter case included)")
    assert failed(text=VALID, recode={"SAMP_TYPE": {"D": ""}}) == (
        "bad_args", 5, "recode maps D under SAMP_TYPE to an empty code; name the code to rewrite it to")


# ---- findings JSON ---------------------------------------------------------------------


def test_findings_json_is_compact_and_writes_non_ascii_as_utf8():
    # Unknown headings holding a tab, a DEL and "é" are named in Rule 9
    # findings; the document's other findings have no line.
    source = replaced(CLEAN, '"HEADING","ABCD_ID"', '"HEADING","ABCD_ID","AB\tC","D\x7fÉ"')
    source = source.replace('"UNIT",""', '"UNIT","","",""').replace('"TYPE","ID"', '"TYPE","ID","X","X"')
    source = source.replace('"DATA","1"', '"DATA","1","",""')
    text = fixed(text=source)["findings_json"]
    findings = json.loads(text)
    assert text == json.dumps(findings, separators=(",", ":"), ensure_ascii=False)
    assert "\\t" in text and "\x7f" in text and "É" in text
    every = [f for items in findings.values() for f in items]
    assert any(f["line"] is None for f in every)
    assert all("severity" not in f for k, items in findings.items() if k.startswith("AGS Format Rule") for f in items)
    heading = next(f for f in findings["AGS Format Rule 9"] if f.get("heading") == "AB\tC")
    assert list(heading) == ["line", "group", "desc", "target", "field_index", "heading"]
    line_only = findings["AGS Format Rule 13"][0]
    assert "target" not in line_only


def test_warnings_are_included():
    # A KEY heading declared X instead of its standard type is a warning.
    source = replaced(VALID, '"TYPE","ID","2DP","X","PA","ID"', '"TYPE","X","2DP","X","PA","ID"')
    findings = json.loads(fixed(text=source)["findings_json"])
    warnings = [f for k, items in findings.items() if k.startswith("Warning") for f in items]
    assert warnings and all(f["severity"] == "warning" for f in warnings)
    assert not [k for k in findings if k.startswith("FYI")]


# ---- failures -------------------------------------------------------------------------


def test_failures(tmp_path):
    missing = str(tmp_path / "missing.ags")
    cases = [
        ({}, ("bad_args", 5, "one of path, text, or data is required")),
        ({"path": missing}, ("not_found", 3, missing + ": " + os.strerror(errno.ENOENT) + " (os error 2)")),
        ({"path": str(tmp_path)}, ("io", 3, str(tmp_path) + ": " + os.strerror(errno.EISDIR) + " (os error 21)")),
        ({"text": "hello"}, ("not_ags4", 4, None)),
        ({"data": b""}, ("not_ags4", 4, None)),
        ({"text": AGS3}, ("unsupported_edition", 4, None)),
        ({"text": CLEAN, "dict_version": "5.0"},
         ("bad_dict", 5, 'unknown edition "5.0"; expected auto|4.0.3|4.0.4|4.1|4.1.1|4.2')),
        ({"text": CLEAN, "dict_version": "AUTO"}, ("bad_dict", 5, None)),
        ({"text": CLEAN, "encoding": "nope\t"}, ("bad_args", 5, 'unknown encoding "nope\\t"')),
        ({"text": CLEAN, "on_code_case": " Loud"},
         ("bad_args", 5, 'unknown on_code_case " Loud"; expected one of keep, standard')),
        ({"text": CLEAN, "dict_path": missing},
         ("bad_dict", 5, "cannot read --dict " + missing + ": " + os.strerror(errno.ENOENT) + " (os error 2)")),
        ({"text": CLEAN, "dict_bytes": b"{}", "dict_replace": True, "dict_version": "4.2"},
         ("bad_dict", 5, "dict_replace cannot be combined with dict_version (a forced base contradicts a full "
                         "replacement)")),
        ({"text": CLEAN, "dict_bytes": b"not a dictionary"}, ("bad_dict", 5, None)),
        # The checks run in order: the code-case mode before the edition,
        # the edition before the encoding, every option before the source.
        ({"on_code_case": "x", "dict_version": "x"}, ("bad_args", 5, None)),
        ({"dict_version": "x", "encoding": "x"}, ("bad_dict", 5, None)),
        ({"path": missing, "encoding": "x"}, ("bad_args", 5, None)),
    ]
    for kwargs, (kind, code, message) in cases:
        got = failed(**kwargs)
        assert got[:2] == (kind, code), (kwargs, got)
        if message is not None:
            assert got[2] == message, kwargs
    assert failed(text="hello")[2].startswith("not a parseable AGS4 file: ")


TRAN_TYPES = '"TYPE","X","DT","X","X","X","X","X","X","X","X"'


@pytest.mark.parametrize("ags, type_, edition", [
    ("4.1", "2DP", ("4.1", "exact")),  # "4.10" would name no edition
    ("4.1\n", "X", ("4.1", "exact")),
    ("\uff14.2", "X", ("4.1.1", "fallback")),
])
def test_no_fix_rewrites_tran_ags(ags, type_, edition):
    source = replaced(replaced(VALID, TRAN_TAIL, f'"{ags}","Client","|","+"'), TRAN_TYPES,
                      f'"TYPE","X","DT","X","X","X","{type_}","X","X","X","X"')
    out = fixed(text=source, include_risky=True)
    assert (out["applied"], out["fixed"]) == ([], source.encode())
    assert (out["dict_version"], out["resolution"]) == edition


TRAN_ROW = '"DATA","1","2024-03-05","Lab","FINAL","","4.1.1","Client","|","+",""'


# TRAN's own row draws edits on every side of TRAN_AGS: those in other cells
# are made, those in TRAN_AGS are not, and rows quoted anew or padded keep it.
@pytest.mark.parametrize("row, type_, want, edition", [
    ('"DATA","1","2024-03-05","L\na\nb","FINAL","","4.1","C\nl","|","+",""', "2DP",
     '"DATA","1","2024-03-05","L a b","FINAL","","4.1","C l","|","+",""', ("4.1", "exact")),
    ('"DATA","1","2024-03-05","L\nab","FINAL","","4.\n1","C\nl","|","+",""', "X",
     '"DATA","1","2024-03-05","L ab","FINAL","","4.\n1","C l","|","+",""', ("4.0.4", "guessed")),
    ('"DATA","1","2024-03-05","Lab","FINAL","\u201cq\u201d","\u201c4.1\u201d","\u201cC\u201d","|","+",""', "X",
     '"DATA","1","2024-03-05","Lab","FINAL","""q""","\u201c4.1\u201d","""C""","|","+",""', ("4.1.1", "fallback")),
    ('DATA,1,2024-03-05,Lab,FINAL,,4.1,Client,|,+,x', "2DP",
     '"DATA","1","2024-03-05","Lab","FINAL","","4.1","Client","|","+","x"', ("4.1", "exact")),
    ('"DATA","1","2024-03-05","Lab","FINAL","","4.1"', "2DP",
     '"DATA","1","2024-03-05","Lab","FINAL","","4.1","","","",""', ("4.1", "exact")),
])
def test_fixes_around_tran_ags_are_made(row, type_, want, edition):
    source = replaced(replaced(VALID, TRAN_ROW, row), TRAN_TYPES,
                      f'"TYPE","X","DT","X","X","X","{type_}","X","X","X","X"')
    out = fixed(text=source, include_risky=True)
    assert replaced(source, row, want).encode() == out["fixed"]
    assert (out["dict_version"], out["resolution"]) == edition


def test_fixes_that_would_make_tran_ags_name_ags3_are_refused():
    # TRAN_AGS's heading holds a full-width letter, so the cell names no
    # edition; with the letter transliterated it would name "3.1", and the
    # fixed file could not be checked.
    source = replaced(replaced(VALID, TRAN_TAIL, '"3.1","Client","|","+"'), '"TRAN_AGS"', '"TRAN_\uff21GS"')
    assert failed(text=source, include_risky=True) == (
        "unsupported_edition", 4,
        'nothing was fixed: the fixes would make TRAN_AGS name AGS edition "3.1", which is not supported (the '
        "document as given is checked under 4.1.1); exclude rule 1 to keep TRAN_AGS as it is")
    out = fixed(text=source, include_risky=True, exclude=["1"])
    assert (out["dict_version"], out["resolution"]) == ("4.1.1", "fallback")
    assert "AGS Format Rule 1" in rules(out)


def test_options_that_need_no_dictionary_are_accepted():
    # dict_replace with a forced edition is refused only with a dictionary.
    out = fixed(text=CLEAN, dict_replace=True, dict_version=" 4.2 ")
    assert (out["dict_version"], out["resolution"]) == ("4.2", "forced")
    assert fixed(text=CLEAN, dict_version="auto")["resolution"] == "fallback"


# ---- arguments that cannot be converted ---------------------------------------------------

# (arguments, exception, message, the parameter the note names).
BAD_ARGUMENTS = [
    ({"path": 5}, TypeError, "'int' object is not an instance of 'str'", "path"),
    ({"text": b"x"}, TypeError, "'bytes' object is not an instance of 'str'", "text"),
    ({"data": "x"}, TypeError, "a str cannot be taken as a sequence of bytes", "data"),
    ({"include_risky": None}, TypeError, "'None' is not an instance of 'bool'", "include_risky"),
    ({"include_risky": 1}, TypeError, "'int' object is not an instance of 'bool'", "include_risky"),
    ({"dict_replace": None}, TypeError, "'None' is not an instance of 'bool'", "dict_replace"),
    ({"on_code_case": None}, TypeError, "'None' is not an instance of 'str'", "on_code_case"),
    ({"only": "2a"}, TypeError, "a str cannot be taken as a sequence of items", "only"),
    ({"exclude": "2a"}, TypeError, "a str cannot be taken as a sequence of items", "exclude"),
    ({"only": {"2a"}}, TypeError, "'set' object is not an instance of 'Sequence'", "only"),
    ({"only": (i for i in ["2a"])}, TypeError, "'generator' object is not an instance of 'Sequence'", "only"),
    ({"exclude": ["2a", 5]}, TypeError, "'int' object is not an instance of 'str'", "exclude"),
    ({"exclude": ["\ud800"]}, UnicodeEncodeError, None, "exclude"),
    ({"recode": "x"}, TypeError, "'str' object is not an instance of 'dict'", "recode"),
    ({"recode": [("H", {})]}, TypeError, "'list' object is not an instance of 'dict'", "recode"),
    ({"recode": {"H": "x"}}, TypeError, "'str' object is not an instance of 'dict'", "recode"),
    ({"recode": {1: {}}}, TypeError, "'int' object is not an instance of 'str'", "recode"),
    ({"recode": {"H": {"a": None}}}, TypeError, "'None' is not an instance of 'str'", "recode"),
    ({"recode": {"H": {2: "b"}}}, TypeError, "'int' object is not an instance of 'str'", "recode"),
    # The first parameter that cannot be converted ends the call.
    ({"recode": "x", "only": "x", "path": 5}, TypeError, "'int' object is not an instance of 'str'", "path"),
]


@pytest.mark.parametrize("kwargs, exc, message, param", BAD_ARGUMENTS)
def test_arguments_that_cannot_be_converted_raise(kwargs, exc, message, param):
    with pytest.raises(exc) as info:
        native.fix_file(**{"text": CLEAN, **kwargs})
    if message is not None:
        assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{param}'"]


def test_matching_errors_raise():
    with pytest.raises(TypeError, match=r"^fix_file\(\) got an unexpected keyword argument 'nope'$"):
        native.fix_file(text=CLEAN, nope=1)
    with pytest.raises(TypeError, match=r"^fix_file\(\) takes from 0 to 13 positional arguments but 14 were given$"):
        native.fix_file(*([None] * 14))
    with pytest.raises(TypeError, match=r"^fix_file\(\) got multiple values for argument 'text'$"):
        native.fix_file(None, CLEAN, text=CLEAN)


def test_every_argument_by_position():
    out = native.fix_file(None, None, SEVERAL_FAULTS.encode(), "auto", "utf-8", False, ["4"], [], None, None, False,
                          "keep", {})
    assert kinds(out) == ["pad_short_row"]
