"""XLS, XLSB and ODS workbooks read into AGS4 exactly as XLSX is: fixtures
made by LibreOffice from our XLSX (tools/make-workbook-fixtures), XLSB
written by the tests' own writer and checked with pyxlsb, and workbooks
whose cells a spreadsheet program typed."""
import collections
import html
import io
import json
import os
import re
import shutil
import zipfile

import openpyxl
import pytest
import pyxlsb

import _borelith_native as native
from ags_documents import SAMPLE
import xlsb_writer

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "..", "borelith-ags4-excel", "tests", "fixtures")
EXIT6 = "borelith error (exit 6): schema error: "


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def sources():
    return {"sample": SAMPLE, "generated": fixture("generated.ags")}


@pytest.mark.parametrize("fmt", ["xls", "ods", "xlsb"])
@pytest.mark.parametrize("name", ["sample", "generated"])
@pytest.mark.parametrize("numeric", [True, False])
def test_each_format_gives_the_ags4_of_the_xlsx(tmp_path, name, fmt, numeric):
    xlsx = native.ags4_bytes_to_xlsx(sources()[name])[0]
    expected, expected_stats = native.xlsx_bytes_to_ags4(xlsx, numeric)
    assert native.xlsx_bytes_to_ags4(fixture(f"{name}.{fmt}"), numeric) == (expected, expected_stats)

    source = tmp_path / f"{name}.{fmt}"
    shutil.copy(os.path.join(FIXTURES, f"{name}.{fmt}"), source)
    stats = native.excel_to_ags4(str(source), str(tmp_path / "out.ags"), numeric)
    assert stats == expected_stats
    assert (tmp_path / "out.ags").read_bytes() == expected


@pytest.mark.parametrize("name", ["sample", "generated"])
def test_xlsb_writer_output_reads_in_pyxlsb_as_the_xlsx_reads_in_openpyxl(name):
    xlsx = native.ags4_bytes_to_xlsx(sources()[name])[0]
    sheets = xlsb_writer.sheets_of_xlsx(xlsx)
    xlsb = xlsb_writer.xlsb_of(sheets)
    with pyxlsb.open_workbook(io.BytesIO(xlsb)) as book:
        assert book.sheets == [title for title, _ in sheets]
        for index, (title, rows) in enumerate(sheets, start=1):
            with book.get_sheet(index) as sheet:
                read = [[c.v for c in row] for row in sheet.rows()]
            width = max(len(r) for r in rows)
            assert read == [r + [None] * (width - len(r)) for r in rows], title
    assert native.xlsx_bytes_to_ags4(xlsb) == native.xlsx_bytes_to_ags4(xlsx)


@pytest.mark.parametrize("name", ["sample", "generated"])
def test_xlsb_compact_cells_read_as_their_full_forms(name):
    # Every cell after a row's first without its column, as several
    # producers write them.
    xlsx = native.ags4_bytes_to_xlsx(sources()[name])[0]
    sheets = xlsb_writer.sheets_of_xlsx(xlsx)
    compact = xlsb_writer.xlsb_of(sheets, compact=True)
    assert compact != xlsb_writer.xlsb_of(sheets)
    assert native.xlsx_bytes_to_ags4(compact) == native.xlsx_bytes_to_ags4(xlsx)


# Cells as LibreOffice typed them from one workbook (typed.xlsx): the XLS
# keeps numbers, dates as day numbers, booleans, errors and formula texts;
# the ODS keeps dates and times as ISO texts and booleans as numbers.
TYPED_XLS = [
    ["1.5", "two  spaces  and\ttab"],
    ["45293.75", "plain"],
    ["true", "Div0"],
    ["0.5208333333333334", "ab"],
    ["0.25", "  lead"],
    ["3", "NA"],
    ["merged", ""],
    ["true", ""],
    ["1.25", ""],
    ["123456789", ""],
    ["-0.001", ""],
    ["é€ and a long text " + "x" * 300, ""],
]
TYPED_ODS = [row[:] for row in TYPED_XLS]
TYPED_ODS[1][0] = "2024-01-02T18:00:00"
TYPED_ODS[2][0] = "1"
TYPED_ODS[3][0] = "PT12H30M00S"
TYPED_ODS[7][0] = "1"
TYPED_ODS[8][0] = "PT30H00M00S"


def data_rows(ags4, group):
    import csv
    rows, current = [], None
    for row in csv.reader(io.StringIO(ags4.decode(), newline="")):
        if row and row[0] == "GROUP":
            current = row[1]
        elif row and row[0] == "DATA" and current == group:
            rows.append(row[1:])
    return rows


@pytest.mark.parametrize("fmt, expected", [("xls", TYPED_XLS), ("ods", TYPED_ODS)])
def test_typed_cells_of_a_spreadsheet_program(fmt, expected):
    ags4, stats = native.xlsx_bytes_to_ags4(fixture("typed." + fmt), False)
    assert stats == {"sheets_written": 2, "rows_written": 13, "warnings": []}
    assert data_rows(ags4, "T") == expected
    # The hidden sheet is read like any other.
    assert data_rows(ags4, "Hidden") == [["h"]]


# One workbook of dates, times of day and durations under DT and T headings
# (tools/make-workbook-fixtures), saved by LibreOffice in each format and
# in each day base: whatever each format stores (day numbers from 1900 or
# 1904, ISO date and duration texts), all give this one AGS4 text. Each DT
# value is laid out as its UNIT asks, the check's way of reading it.
DATED = (
    b'"GROUP","DATE"\r\n'
    b'"HEADING","DATE_DAY","DATE_MIN","DATE_SEC","DATE_TOD","DATE_FULL","DATE_DMY","DATE_MY","DATE_DMYT","DATE_AT",'
    b'"DATE_1904","DATE_DUR","DATE_SPAN"\r\n'
    b'"UNIT","yyyy-mm-dd","yyyy-mm-ddThh:mm","yyyy-mm-ddThh:mm:ss","hh:mm","","dd/mm/yyyy","mm/yyyy",'
    b'"dd/mm/yyyy hh:mm","yyyy-mm-ddThh:mm","hh:mm","hh:mm:ss","hh:mm"\r\n'
    b'"TYPE","DT","DT","DT","DT","DT","DT","DT","DT","DT","DT","T","T"\r\n'
    b'"DATA","2024-01-01","2024-01-01T18:00","2024-01-01T18:00:30","18:00","2024-01-01T18:00:00","01/02/2024",'
    b'"02/2024","01/02/2024 10:00","18:30:00","1904-01-01T06:00:00","30:00:00","01:30"\r\n'
    b'"DATA","2024-03-15T09:30:00","1999-12-31T23:59","2000-02-29T00:00:01","07:05","1970-01-01T00:00:00",'
    b'"31/12/1999","02/2000","01/01/1970 00:00","2024-03-15T09:30","23:59","00:00:59","100:00"\r\n'
)


@pytest.mark.parametrize("fmt", ["xlsx", "xls", "ods"])
@pytest.mark.parametrize("name", ["dated", "dated1904"])
def test_one_dated_workbook_in_every_format_gives_one_ags4_text(name, fmt):
    ags4, stats = native.xlsx_bytes_to_ags4(fixture(f"{name}.{fmt}"))
    assert ags4 == DATED
    # What a UNIT cannot show is written in full, and the caller told: a
    # time of day under a date; no UNIT at all; a time alone, for which no
    # date is made up; a date, in the 1904 day base as in the 1900 one, under
    # a time of day.
    assert stats["warnings"] == [
        "DATE: DATE_DAY (column B, UNIT yyyy-mm-dd): 1 date or time written in full, "
        "as the UNIT would drop part of its value (first in row 5)",
        "DATE: DATE_FULL (column F, no UNIT): 2 dates or times written in full, "
        "as the column has no UNIT to lay them out (first in row 4)",
        "DATE: DATE_AT (column J, UNIT yyyy-mm-ddThh:mm): 1 time of day written in full, "
        "as it has no date the UNIT could show (first in row 4)",
        "DATE: DATE_1904 (column K, UNIT hh:mm): 1 date or time written in full, "
        "as the UNIT would drop part of its value (first in row 4)",
    ]


# Dates before 1900-03-01: LibreOffice counts the days of its 1900 base
# straight from 1899-12-30 (60 is 1900-02-28, below 0 before 1899-12-30),
# Excel and the programs that write as it does (openpyxl here) count a
# 29 February 1900 that never was, and show no date for a day number below
# 0, which openpyxl writes for a date before 1899-12-30. Each producer's
# workbook reads as it wrote it, in every format.
EARLY = (
    b'"GROUP","EARL"\r\n"HEADING","EARL_DATE"\r\n"UNIT","yyyy-mm-dd"\r\n"TYPE","DT"\r\n'
    b'"DATA","1900-02-28"\r\n"DATA","1899-12-29"\r\n"DATA","1850-06-15"\r\n"DATA","1900-02-27"\r\n'
    b'"DATA","1900-03-01"\r\n"DATA","1900-01-01"\r\n'
)
EARLY_EXCEL = EARLY.replace(b"1899-12-29", b"-1").replace(b"1850-06-15", b"-18095")


EARLY_READ = {
    "early.xlsx": (EARLY, []), "early.xls": (EARLY, []), "early.ods": (EARLY, []),
    "early-excel.xlsx": (EARLY_EXCEL, ["EARL: EARL_DATE (column B, UNIT yyyy-mm-dd): 2 day numbers kept as written, "
                                       "as they are no dates (first in row 5)"]),
}


@pytest.mark.parametrize("name", EARLY_READ)
def test_dates_before_march_1900_read_as_their_producer_counts(name):
    ags4, warnings = EARLY_READ[name]
    assert native.xlsx_bytes_to_ags4(fixture(name)) == (ags4, {"sheets_written": 1, "rows_written": 6,
                                                               "warnings": warnings})


@pytest.mark.parametrize("fmt", ["xls", "ods"])
def test_password_protected_workbooks_are_refused_as_such(fmt):
    with pytest.raises(RuntimeError) as caught:
        native.xlsx_bytes_to_ags4(fixture("encrypted." + fmt))
    assert str(caught.value) == (EXIT6 + "open xlsx: the workbook is password-protected (encrypted); "
                                 "remove the password and convert it again")


# Every DT cell a conversion writes either passes the check or its column is
# named in a warning: UNITs the check reads and UNITs it refuses, against
# dates, times, spans, day numbers that are no dates, numbers, booleans and
# texts, from XLSX written as Excel and as LibreOffice write them in both
# day bases, and from ODS with several null dates.
SWEEP_UNITS = ["yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss", "yyyy-mm-ddThh:mm:ss.sss", "hh:mm",
               "hh:mm:ss.sss", " yyyy-mm-dd ", "dd/mm/yy", "yyyy", ""]
# Those under which some dates pass.
SWEEP_READ = ["yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss", "hh:mm", "dd/mm/yy", "yyyy"]
# (value, number format); a format of None leaves openpyxl's own.
SWEEP_XLSX_VALUES = [
    (45356.6043, "yyyy-mm-dd hh:mm:ss"), (45356, "yyyy-mm-dd"), (45292, "yyyy-mm-dd"), (0.75, "hh:mm"),
    (1.5, "[h]:mm"),
    (-1, "yyyy-mm-dd"), (-100, "yyyy-mm-dd"), (-0.25, "hh:mm"), (0, "yyyy-mm-dd"), (60, "yyyy-mm-dd"),
    (-100000, "yyyy-mm-dd"), (200000, "yyyy-mm-dd"), (3e6, "yyyy-mm-dd"), (45356, "General"), (45356.5, "0.00"),
    (True, None), ("2024-03-05", None), ("abc", None),
]
SWEEP_ODS_CELLS = [
    'office:value-type="date" office:date-value="2024-03-05T14:30:15"',
    'office:value-type="date" office:date-value="2024-03-05"',
    'office:value-type="date" office:date-value="2024-01-01"',
    'office:value-type="date" office:date-value="1500-01-01"',
    'office:value-type="date" office:date-value="2300-01-01T00:00:00"',
    'office:value-type="time" office:time-value="PT36H"',
    'office:value-type="time" office:time-value="PT18H"',
    'office:value-type="time" office:time-value="PT36H30M15.5S"',
    'office:value-type="float" office:value="45356"',
    'office:value-type="boolean" office:boolean-value="true"',
    'office:value-type="string" office:string-value="2024-03-05"',
    'office:value-type="string" office:string-value="abc"',
]
LIBREOFFICE = "LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2"


def records_of(ags4):
    return [line for line in ags4.split(b"\r\n") if line.startswith(b'"DATA"')]


def sweep_headings():
    return [f"DATE_U{i}" for i in range(len(SWEEP_UNITS))]


def sweep_xlsx(producer, date1904):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "DATE"
    if date1904:
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for row in (["HEADING"] + sweep_headings(), ["UNIT"] + SWEEP_UNITS, ["TYPE"] + ["DT"] * len(SWEEP_UNITS)):
        sheet.append(row)
    for r, (value, number_format) in enumerate(SWEEP_XLSX_VALUES, start=4):
        sheet.cell(r, 1, "DATA")
        for c in range(2, len(SWEEP_UNITS) + 2):
            cell = sheet.cell(r, c, value)
            if number_format:
                cell.number_format = number_format
    out = io.BytesIO()
    book.save(out)
    if producer == "excel":
        return out.getvalue()
    # The same package, its extended properties naming LibreOffice.
    renamed = io.BytesIO()
    with zipfile.ZipFile(out) as src, zipfile.ZipFile(renamed, "w") as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "docProps/app.xml":
                data = re.sub(rb"<Application>[^<]*</Application>",
                              f"<Application>{LIBREOFFICE}</Application>".encode(), data)
            dst.writestr(item, data)
    return renamed.getvalue()


def sweep_ods(null_date):
    def text(t):
        return f'<table:table-cell office:value-type="string"><text:p>{html.escape(t)}</text:p></table:table-cell>'

    rows = ["".join(text(t) for t in ["HEADING"] + sweep_headings()),
            "".join(text(t) for t in ["UNIT"] + SWEEP_UNITS),
            "".join(text(t) for t in ["TYPE"] + ["DT"] * len(SWEEP_UNITS))]
    rows += [text("DATA") + f"<table:table-cell {cell}/>" * len(SWEEP_UNITS) for cell in SWEEP_ODS_CELLS]
    settings = ("" if null_date is None else
                f'<table:calculation-settings><table:null-date table:date-value="{null_date}"/>'
                "</table:calculation-settings>")
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
               'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">'
               f'<office:body><office:spreadsheet>{settings}<table:table table:name="DATE">'
               + "".join(f"<table:table-row>{r}</table:table-row>" for r in rows)
               + "</table:table></office:spreadsheet></office:body></office:document-content>")
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)
    return out.getvalue()


SWEEP_WORKBOOKS = {
    **{f"xlsx-{producer}-{base}": (lambda p=producer, b=base: sweep_xlsx(p, b == 1904))
       for producer in ("excel", "libreoffice") for base in (1900, 1904)},
    **{f"ods-{null_date}": (lambda n=null_date: sweep_ods(n))
       for null_date in (None, "1899-12-30", "1904-01-01", "1900-01-01")},
}


@pytest.mark.parametrize("name", SWEEP_WORKBOOKS)
def test_every_dt_cell_written_passes_the_check_or_is_warned(name):
    ags4, stats = native.xlsx_bytes_to_ags4(SWEEP_WORKBOOKS[name]())
    # Each warning counts cells of one column: "DATE: DATE_U1 (column C, UNIT ...): 2 ..."
    warned = collections.Counter()
    for w in stats["warnings"]:
        column, _, rest = w.partition(" (column ")
        warned[column.removeprefix("DATE: ")] += int(rest.split("): ", 1)[1].split(" ")[0])
    findings = json.loads(native.run_check(data=ags4)["json"])["findings"].get("AGS Format Rule 8", [])
    failing = collections.Counter(f["heading"] for f in findings)
    # Exactly the cells the warnings count fail; under each UNIT the check
    # reads, dates pass.
    assert failing == warned, ags4.decode()
    passing = {unit for h, unit in zip(sweep_headings(), SWEEP_UNITS) if failing[h] < len(records_of(ags4))}
    assert passing == set(SWEEP_READ)
