"""A small writer of XLSB workbooks (BIFF12 records in a zip package), for
fixtures: no spreadsheet program on a build machine exports XLSB.

It writes worksheets of text cells kept in shared strings, in the form a
spreadsheet program reads (checked with pyxlsb and with LibreOffice's XLSB
import). `xlsb_of` takes each sheet as its name and its rows, a row being a
list of texts with None for an empty cell. With `compact`, a cell that
directly follows another in its row is written in the compact form other
producers use, without its column (the one after the previous cell's).
"""
import io
import struct
import zipfile

# Record types.
ROW_HEADER = 0
CELL_SHARED = 7
SHORT_CELL_SHARED = 18
SHARED_ITEM = 19
BEGIN_SHEET = 129
END_SHEET = 130
BEGIN_BOOK = 131
END_BOOK = 132
BEGIN_SHEETS = 143
END_SHEETS = 144
BEGIN_SHEET_DATA = 145
END_SHEET_DATA = 146
SHEET_DIMENSION = 148
WORKBOOK_PROPERTIES = 153
SHEET = 156
BEGIN_SHARED = 159
END_SHARED = 160

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def varint(n, most):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            break
    assert len(out) <= most
    return bytes(out)


def record(kind, data=b""):
    return varint(kind, 2) + varint(len(data), 4) + data


def wide(text):
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def workbook_bin(names):
    out = record(BEGIN_BOOK)
    out += record(WORKBOOK_PROPERTIES, struct.pack("<II", 0, 0) + wide(""))
    out += record(BEGIN_SHEETS)
    for i, name in enumerate(names):
        out += record(SHEET, struct.pack("<II", 0, i + 1) + wide(f"rId{i + 1}") + wide(name))
    out += record(END_SHEETS)
    return out + record(END_BOOK)


def sheet_bin(rows, index_of, compact=False):
    width = max((len(r) for r in rows), default=1)
    out = record(BEGIN_SHEET)
    out += record(SHEET_DIMENSION, struct.pack("<IIII", 0, max(len(rows) - 1, 0), 0, max(width - 1, 0)))
    out += record(BEGIN_SHEET_DATA)
    for r, row in enumerate(rows):
        # Row number, style, height, flags, and one span of columns.
        out += record(ROW_HEADER, struct.pack("<IIHHBIII", r, 0, 300, 0, 0, 1, 0, max(len(row) - 1, 0)))
        previous = None
        for c, text in enumerate(row):
            if text is None:
                continue
            if compact and previous == c - 1:
                # The style, then the string's index.
                out += record(SHORT_CELL_SHARED, struct.pack("<II", 0, index_of(text)))
            else:
                # The column, the style, then the string's index.
                out += record(CELL_SHARED, struct.pack("<III", c, 0, index_of(text)))
            previous = c
    out += record(END_SHEET_DATA)
    return out + record(END_SHEET)


def xlsb_of(sheets, compact=False):
    texts, index = [], {}
    count = 0

    def index_of(text):
        nonlocal count
        count += 1
        if text not in index:
            index[text] = len(texts)
            texts.append(text)
        return index[text]

    sheet_parts = [sheet_bin(rows, index_of, compact) for _, rows in sheets]
    shared = record(BEGIN_SHARED, struct.pack("<II", count, len(texts)))
    for text in texts:
        shared += record(SHARED_ITEM, b"\0" + wide(text))
    shared += record(END_SHARED)

    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i + 1}.bin" '
        'ContentType="application/vnd.ms-excel.worksheet"/>' for i in range(len(sheets)))
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.bin" '
        'ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
        f'{overrides}'
        '<Override PartName="/xl/sharedStrings.bin" ContentType="application/vnd.ms-excel.sharedStrings"/>'
        '</Types>')
    root_rels = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{PACKAGE_REL}">'
                 f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.bin"/>'
                 '</Relationships>')
    workbook_rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="{REL}/worksheet" Target="worksheets/sheet{i + 1}.bin"/>'
        for i in range(len(sheets)))
    workbook_rels = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{PACKAGE_REL}">'
                     f'{workbook_rels}<Relationship Id="rId{len(sheets) + 1}" Type="{REL}/sharedStrings" '
                     'Target="sharedStrings.bin"/></Relationships>')

    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data):
            # A fixed time stamp: the same sheets give the same bytes.
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
        add("[Content_Types].xml", content_types)
        add("_rels/.rels", root_rels)
        add("xl/workbook.bin", workbook_bin([name for name, _ in sheets]))
        add("xl/_rels/workbook.bin.rels", workbook_rels)
        for i, part in enumerate(sheet_parts):
            add(f"xl/worksheets/sheet{i + 1}.bin", part)
        add("xl/sharedStrings.bin", shared)
    return out.getvalue()


def sheets_of_xlsx(workbook):
    """The sheets of an XLSX workbook as `xlsb_of` takes them (read with openpyxl)."""
    import openpyxl
    book = openpyxl.load_workbook(io.BytesIO(workbook))
    return [(sheet.title, [list(row) for row in sheet.iter_rows(values_only=True)]) for sheet in book.worksheets]
