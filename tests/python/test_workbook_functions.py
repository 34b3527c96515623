"""The workbook functions: AGS4 to XLSX and back, read and written by the
peers engineers use (openpyxl, python-ags4), and their argument and failure
contracts."""
import csv
import io
import os
import random
from decimal import Decimal, InvalidOperation

import openpyxl
import pytest
from python_ags4 import AGS4

import _borelith_native as native
from ags_documents import SAMPLE, SAMPLE_PATH, generated_text

EXIT6 = "borelith error (exit 6): schema error: "


def note(param):
    return [f"while processing '{param}'"]


def records(ags4):
    """Each group as its code, HEADING, UNIT, TYPE and DATA rows, in file order."""
    groups = []
    for row in csv.reader(io.StringIO(ags4.decode(), newline="")):
        if not row:
            continue
        tag, rest = row[0], row[1:]
        if tag == "GROUP":
            groups.append({"code": rest[0], "DATA": []})
        elif tag == "DATA":
            groups[-1]["DATA"].append(rest)
        else:
            groups[-1][tag] = rest
    return groups


EDGES = (b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_GL","LOCA_REM"\r\n'
         b'"UNIT","","m",""\r\n"TYPE","ID","2DP","X"\r\n'
         b'"DATA","BH1","12.50","a ""quoted"" remark, with a comma"\r\n'
         b'"DATA","BH2","0.1",""\r\n'
         b'"DATA","BH3","",""\r\n'
         b'"DATA","BH4","1e3","_x0041_ \xe2\x82\xac \xf0\x9f\x98\x80"\r\n')


def test_openpyxl_reads_groups_as_text_worksheets():
    workbook, stats = native.ags4_bytes_to_xlsx(SAMPLE)
    assert stats == {"sheets_written": 9, "rows_written": 123, "warnings": []}
    assert list(stats) == ["sheets_written", "rows_written", "warnings"]
    book = openpyxl.load_workbook(io.BytesIO(workbook))
    assert book.sheetnames == ["PROJ", "TRAN", "UNIT", "TYPE", "ABBR", "LOCA", "GEOL", "SAMP", "ISPT"]
    loca = [list(r) for r in book["LOCA"].iter_rows(values_only=True)]
    assert [r[0] for r in loca] == ["HEADING", "UNIT", "TYPE"] + ["DATA"] * (len(loca) - 3)
    assert loca[0][:3] == ["HEADING", "LOCA_ID", "LOCA_TYPE"]
    values = [v for r in loca for v in r if v is not None]
    assert all(isinstance(v, str) for v in values)
    assert "524088.46" in values

    book = openpyxl.load_workbook(io.BytesIO(native.ags4_bytes_to_xlsx(EDGES)[0]))
    rows = list(book["LOCA"].iter_rows(values_only=True))
    assert rows[3] == ("DATA", "BH1", "12.50", 'a "quoted" remark, with a comma')
    assert rows[5] == ("DATA", "BH3", None, None)


@pytest.mark.parametrize("doc", [SAMPLE, EDGES], ids=["sample", "edges"])
def test_round_trip_gives_the_same_records(doc):
    workbook, _ = native.ags4_bytes_to_xlsx(doc)
    back, stats = native.xlsx_bytes_to_ags4(workbook, format_numeric_columns=False)
    assert back == doc and stats["warnings"] == []


def test_round_trip_trims_cells_as_the_read_codec_does():
    padded = EDGES.replace(b'"BH2","0.1"', b'"  BH2 ","  0.1\t"')
    back, _ = native.xlsx_bytes_to_ags4(native.ags4_bytes_to_xlsx(padded)[0], False)
    assert back == EDGES


def test_the_numeric_pass_leaves_conforming_cells_alone():
    workbook, _ = native.ags4_bytes_to_xlsx(SAMPLE)
    assert native.xlsx_bytes_to_ags4(workbook)[0] == SAMPLE
    back = records(native.xlsx_bytes_to_ags4(native.ags4_bytes_to_xlsx(EDGES)[0])[0])
    assert [r[1] for r in back[0]["DATA"]] == ["12.50", "0.10", "", "1000.00"]


def test_a_workbook_edited_in_openpyxl_comes_back_with_numbers_to_their_type():
    book = openpyxl.load_workbook(io.BytesIO(native.ags4_bytes_to_xlsx(EDGES)[0]))
    sheet = book["LOCA"]
    sheet["C5"] = 0.1      # a number typed over the text "0.1"
    sheet["C6"] = 2.675    # rounded from its decimal digits, not the double below them
    sheet["E4"] = "notes"  # a column without a heading
    out = io.BytesIO()
    book.save(out)
    ags4, stats = native.xlsx_bytes_to_ags4(out.getvalue())
    assert [r[1] for r in records(ags4)[0]["DATA"]] == ["12.50", "0.10", "2.68", "1000.00"]
    # 2.675 is a measured value the TYPE rounds: the caller is told.
    assert stats["warnings"] == [
        "LOCA: column E dropped as its HEADING cell is empty",
        "LOCA: LOCA_GL (column C, TYPE 2DP): 1 number rounded to the TYPE, which changed its value (first in row 6)",
    ]


def roughened(doc, seed):
    """A generated document made to look like real ones: some measured values
    with more digits than their TYPE, or fewer, and some remarks on more
    than one line."""
    rnd = random.Random(seed)
    out, types = io.StringIO(), []
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
    for row in csv.reader(io.StringIO(doc, newline="")):
        if not row:
            out.write("\r\n")
            continue
        if row[0] == "TYPE":
            types = row
        elif row[0] == "DATA":
            for i, cell in enumerate(row[1:], start=1):
                if types[i].endswith("DP") and cell and rnd.random() < 0.1:
                    row[i] = rnd.choice([str(float(cell) + rnd.random() / 7), "155.1", "1.5", "87.2985775371889"])
                elif types[i] == "X" and cell and rnd.random() < 0.05:
                    row[i] = cell + rnd.choice(["\r\n", "\n", "\r\n\r\n"]) + "more"
        writer.writerow(row)
    return out.getvalue().encode()


def test_a_round_trip_changes_no_value_without_a_warning():
    def value(text):
        try:
            return Decimal(text.strip())
        except InvalidOperation:
            return text.strip()

    doc = roughened(generated_text(200_000, 5), 5)
    back, stats = native.xlsx_bytes_to_ags4(native.ags4_bytes_to_xlsx(doc)[0])
    warned = {(w.split(": ")[0], w.split(": ")[1].split(" ")[0]) for w in stats["warnings"]}
    changed = set()
    for before, after in zip(records(doc), records(back)):
        for row_before, row_after in zip(before["DATA"], after["DATA"]):
            for heading, a, b in zip(before["HEADING"], row_before, row_after):
                if value(a) != value(b):
                    changed.add((before["code"], heading))
    assert changed and changed <= warned
    # Texts the TYPE would round are kept as written, and reported.
    assert any("kept as written" in w for w in stats["warnings"])


def test_every_value_kept_against_a_numeric_type_is_reported():
    cells = ["abc", " 1.5", "1,5", "1e400", "inf", "1.234", "1.5", None]
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "LOCA"
    for row in (["HEADING", "LOCA_ID", "LOCA_GL"], ["UNIT", "", "m"], ["TYPE", "ID", "2DP"]):
        sheet.append(row)
    for i, cell in enumerate(cells):
        sheet.append(["DATA", f"BH{i}", cell])
    out = io.BytesIO()
    book.save(out)
    back, stats = native.xlsx_bytes_to_ags4(out.getvalue())
    assert [row[1] for row in records(back)[0]["DATA"]] == cells[:6] + ["1.50", ""]
    assert stats["warnings"] == [
        "LOCA: LOCA_GL (column C, TYPE 2DP): 1 text kept as written, as rounding to the TYPE would change its value "
        "(first in row 9); 5 values kept as written, as they are no numbers the TYPE can show (first in row 4)"]


def test_python_ags4_workbooks_convert_back_to_the_same_records(tmp_path):
    workbook = tmp_path / "peer.xlsx"
    AGS4.AGS4_to_excel(str(SAMPLE_PATH), str(workbook))
    ags4, stats = native.xlsx_bytes_to_ags4(workbook.read_bytes())
    assert records(ags4) == records(SAMPLE)
    assert stats["sheets_written"] == 9 and stats["warnings"] == []


def test_python_ags4_reads_our_workbooks(tmp_path):
    workbook = tmp_path / "ours.xlsx"
    native.ags4_to_excel(str(SAMPLE_PATH), str(workbook))
    AGS4.excel_to_AGS4(str(workbook), str(tmp_path / "peer.ags"), format_numeric_columns=False)
    tables, _ = AGS4.AGS4_to_dataframe(str(tmp_path / "peer.ags"))
    expected, _ = AGS4.AGS4_to_dataframe(str(SAMPLE_PATH))
    assert list(tables) == list(expected)
    for code in expected:
        assert tables[code].equals(expected[code]), code


def test_file_functions(tmp_path):
    src, xlsx, ags4 = tmp_path / "in.ags", tmp_path / "out.xlsx", tmp_path / "back.ags"
    src.write_bytes(SAMPLE)
    xlsx.write_bytes(b"previous")
    assert native.ags4_to_excel(str(src), str(xlsx), ["LOCA", "XXXX"]) == {
        "sheets_written": 1, "rows_written": 2, "warnings": ["skip XXXX: not in parsed AGS4 input"]}
    stats = native.excel_to_ags4(str(xlsx), str(ags4), format_numeric_columns=True)
    assert stats == {"sheets_written": 1, "rows_written": 2, "warnings": []}
    assert ags4.read_bytes().startswith(b'"GROUP","LOCA"\r\n')

    # A failed conversion leaves the output as it was.
    before = ags4.read_bytes()
    with pytest.raises(RuntimeError) as e:
        native.excel_to_ags4(str(src), str(ags4))
    assert str(e.value) == EXIT6 + "open xlsx: Cannot detect file format"
    assert ags4.read_bytes() == before

    missing = tmp_path / "missing.ags"
    with pytest.raises(RuntimeError) as e:
        native.ags4_to_excel(str(missing), str(xlsx))
    assert str(e.value) == EXIT6 + f"read {missing}: No such file or directory (os error 2)"


def test_a_group_whose_heading_rows_differ_is_written_by_name():
    doc = (b'"GROUP","ABCD"\r\n"HEADING","A","B"\r\n"DATA","a1","b1"\r\n\r\n'
           b'"GROUP","ABCD"\r\n"HEADING","A","C"\r\n"DATA","a2","c2"\r\n')
    sheet = openpyxl.load_workbook(io.BytesIO(native.ags4_bytes_to_xlsx(doc)[0]))["ABCD"]
    assert [[c.value for c in row] for row in sheet.iter_rows()] == [
        ["HEADING", "A", "B", "C"], ["UNIT", None, None, None], ["TYPE", None, None, None],
        ["DATA", "a1", "b1", None], ["DATA", "a2", None, "c2"]]


def test_a_destination_that_is_the_source_is_refused(tmp_path):
    src, xlsx = tmp_path / "in.ags", tmp_path / "out.xlsx"
    src.write_bytes(SAMPLE)
    native.ags4_to_excel(str(src), str(xlsx))
    workbook = xlsx.read_bytes()
    os.symlink(src, tmp_path / "link")
    for call, path, dest in ((native.ags4_to_excel, src, src), (native.ags4_to_excel, src, tmp_path / "link"),
                             (native.excel_to_ags4, xlsx, xlsx)):
        with pytest.raises(RuntimeError) as e:
            call(str(path), str(dest))
        assert str(e.value) == f"borelith error (exit 5): destination {dest} is the same file as source {path}; " \
                               "nothing was written"
    assert src.read_bytes() == SAMPLE and xlsx.read_bytes() == workbook
    assert sorted(os.listdir(tmp_path)) == ["in.ags", "link", "out.xlsx"]


def test_failures(tmp_path):
    repeated = b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_ID"\r\n"DATA","a","b"\r\n'
    with pytest.raises(RuntimeError) as e:
        native.ags4_bytes_to_xlsx(repeated)
    assert str(e.value).startswith("borelith error (exit 6): ") and "LOCA_ID" in str(e.value)
    # The hint names what the caller can pass: the function's own parameter,
    # or, for ags4_to_excel, which has none, its in-memory twin's.
    assert str(e.value).endswith("; re-read with recover_duplicate_headings=True to keep both, suffixed __2, __3, "
                                 "\u2026")
    long_row = b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID"\r\n"DATA","a","b"\r\n'
    with pytest.raises(RuntimeError) as e:
        native.ags4_bytes_to_xlsx(long_row)
    assert str(e.value).endswith(" Re-read with truncate_excess_fields=True to discard them deliberately.")
    src = tmp_path / "in.ags"
    for data, end in ((repeated, "; convert the bytes with ags4_bytes_to_xlsx(data, recover_duplicate_headings=True) "
                                 "to keep both, suffixed __2, __3, \u2026"),
                      (long_row, " Convert the bytes with ags4_bytes_to_xlsx(data, truncate_excess_fields=True) to "
                                 "discard them deliberately.")):
        src.write_bytes(data)
        with pytest.raises(RuntimeError) as e:
            native.ags4_to_excel(str(src), str(tmp_path / "out.xlsx"))
        assert str(e.value).endswith(end)
    assert not (tmp_path / "out.xlsx").exists()
    workbook, _ = native.ags4_bytes_to_xlsx(repeated, recover_duplicate_headings=True)
    assert openpyxl.load_workbook(io.BytesIO(workbook))["LOCA"]["C1"].value == "LOCA_ID__2"

    with pytest.raises(RuntimeError) as e:
        native.ags4_bytes_to_xlsx(SAMPLE, [])
    assert str(e.value) == EXIT6 + "No valid AGS4 data found in input file."
    with pytest.raises(RuntimeError) as e:
        native.xlsx_bytes_to_ags4(b"")
    assert str(e.value) == EXIT6 + "open xlsx: Cannot detect file format"


def test_arguments():
    assert native.ags4_bytes_to_xlsx(SAMPLE, ("LOCA",))[1]["sheets_written"] == 1
    result = native.ags4_bytes_to_xlsx(data=SAMPLE, ordered_keys=None)
    assert isinstance(result, tuple) and len(result) == 2 and isinstance(result[0], bytes)

    with pytest.raises(TypeError) as e:
        native.ags4_bytes_to_xlsx(SAMPLE, "LOCA")
    assert e.value.__notes__ == note("ordered_keys")
    with pytest.raises(TypeError) as e:
        native.ags4_bytes_to_xlsx(SAMPLE, ["LOCA", 1])
    assert e.value.__notes__ == note("ordered_keys")
    with pytest.raises(TypeError) as e:
        native.ags4_bytes_to_xlsx(bytearray(SAMPLE))
    assert str(e.value) == "'bytearray' object is not an instance of 'bytes'"
    assert e.value.__notes__ == note("data")
    workbook = result[0]
    for bad in (None, 1):
        with pytest.raises(TypeError) as e:
            native.xlsx_bytes_to_ags4(workbook, bad)
        assert e.value.__notes__ == note("format_numeric_columns")
    with pytest.raises(TypeError) as e:
        native.ags4_to_excel(None, "out.xlsx")
    assert str(e.value) == "'None' is not an instance of 'str'"
    assert e.value.__notes__ == note("input_file")
    with pytest.raises(TypeError):
        native.excel_to_ags4("a.xlsx")
