"""Numbers under nDP, nSF and nSCI: what the emitter writes, the hint of the
check that refuses a cell and the safe fix of that cell agree with an
independent model in decimal arithmetic, and the check passes every text
any of them writes."""
import collections
import io
import json
import random
import struct
from decimal import ROUND_HALF_EVEN, ROUND_HALF_UP, Decimal, localcontext

import pytest

import _borelith_native as native

pa = pytest.importorskip("pyarrow")


def exact(x):
    return Decimal(x)  # every double's binary value, digit for digit


def quantized(x, places, rounding):
    with localcontext() as ctx:
        ctx.prec = 1200
        return exact(x).quantize(Decimal(1).scaleb(-places), rounding)


def model(x, suffix, n):
    """x under the TYPE nSUFFIX, n at most 30."""
    if suffix == "DP":
        return f"{quantized(x, n, ROUND_HALF_EVEN):f}"
    if suffix == "SCI":
        e, m = 0, Decimal(0)
        if x != 0:
            e = exact(abs(x)).adjusted()
            with localcontext() as ctx:
                ctx.prec = 1200
                m = exact(abs(x)).scaleb(-e).quantize(Decimal(1).scaleb(-n), ROUND_HALF_EVEN)
                if m >= 10:  # 9.96 to one decimal: 1.0 of the next power
                    e += 1
                    m = exact(abs(x)).scaleb(-e).quantize(Decimal(1).scaleb(-n), ROUND_HALF_EVEN)
        mantissa = f"{m:.{n}f}".replace(".", "")
        sign = "-" if str(x).startswith("-") else ""
        # One digit and the point, also with no digit after it.
        return f"{sign}{mantissa[0]}.{mantissa[1:]}e{e}"
    # SF: the magnitude is that of the value's shortest text (Python's repr
    # reads back as the same double); the figures are those of its exact
    # value, a half left of the point away from zero, right of it to even.
    if x == 0:
        return "0" if n <= 1 else "0." + "0" * (n - 1)
    e = Decimal(repr(abs(x))).adjusted()
    while True:
        places = n - 1 - e
        r = quantized(x, places, ROUND_HALF_EVEN if places >= 0 else ROUND_HALF_UP)
        if abs(r) < Decimal(10) ** (e + 1):
            return f"{r:f}"
        e += 1  # rounded up to the next power of ten: n figures of that


def sample_values(count, seed):
    """Doubles of every magnitude, the doubles at and beside the powers of
    ten, and short decimals whose rounding carries into a new digit."""
    rng = random.Random(seed)
    values = []
    for k in range(-307, 300, 7):
        p = float(f"1e{k}")
        values += [p, -p, struct.unpack("<d", struct.pack("<q", struct.unpack("<q", struct.pack("<d", p))[0] + 1))[0]]
    values += [1e-6, 1e-7, 1e-11, 1e-12, 1e23, 1.25e-29, 9.96, 0.0999, 99.95, 0.95, 9.5, 5e-324, 1e-323, -0.0, 0.0]
    for _ in range(count):
        bits = rng.getrandbits(52) | (rng.randrange(1, 2030) << 52)
        values.append(struct.unpack("<d", struct.pack("<Q", bits))[0] * rng.choice((1, -1)))
        values.append(float(f"{rng.choice('123456789')}{'9' * rng.randrange(0, 4)}e{rng.randrange(-40, 40)}"))
    return values


COLUMNS = [(s, n) for s in ("DP", "SF", "SCI") for n in range(0 if s != "SF" else 1, 31)]


def heading(suffix, n):
    return f"XTST_{suffix}{n}"


def document(rows, columns):
    lines = ['"GROUP","XTST"', '"HEADING",' + ",".join(f'"{heading(*c)}"' for c in columns),
             '"UNIT",' + ",".join('""' for _ in columns), '"TYPE",' + ",".join(f'"{n}{s}"' for s, n in columns)]
    lines += ['"DATA",' + ",".join(f'"{cell}"' for cell in row) for row in rows]
    return "".join(line + "\r\n" for line in lines)


def data_rows(ags):
    return [line[len('"DATA","'):-1].split('","') for line in ags.split("\r\n") if line.startswith('"DATA"')]


def rule8(text):
    return json.loads(native.run_check(text=text)["json"])["findings"].get("AGS Format Rule 8", [])


def test_the_emitter_writes_what_the_model_gives_and_the_check_passes_it():
    values = [v for v in sample_values(120, 5) if abs(v) < 1e307]
    table = pa.table({heading(*c): pa.array(values, pa.float64()) for c in COLUMNS})
    out = native.emit_ags4_from_arrow_unchecked([("XTST", table)],
                                                types={"XTST": {heading(*c): f"{c[1]}{c[0]}" for c in COLUMNS}})
    rows = data_rows(out.decode())
    for x, row in zip(values, rows):
        for (suffix, n), cell in zip(COLUMNS, row):
            assert cell == model(x, suffix, n), (x, suffix, n)
    assert rule8(out.decode()) == []


def test_every_hint_is_the_models_text_passes_when_written_and_is_what_the_fix_writes():
    values = [v for v in sample_values(60, 6) if v != 0 and abs(v) < 1e307]
    columns = [c for c in COLUMNS if c[0] == "SF"]
    # Each value as its shortest text, positional where the check wants
    # that form: some pass as they stand, most do not.
    cells = [[f"{Decimal(repr(x)):f}"] * len(columns) for x in values]
    doc = document(cells, columns)
    findings = rule8(doc)
    assert findings
    hints = {}
    for f in findings:
        x = values[f["data_row"] - 1]
        suffix, n = columns[f["field_index"]]
        expected = model(x, suffix, n)
        assert f["desc"].endswith(f" (Expected: {expected})"), (x, n, f["desc"])
        hints[f["data_row"] - 1, f["field_index"]] = expected
    # A cell the check passed is never touched; every other one becomes its
    # hint: by a safe fix where the value stays, else by a risky one.
    safe = data_rows(native.fix_file(text=doc)["fixed"].decode())
    fixed = native.fix_file(text=doc, include_risky=True)["fixed"].decode()
    for r, row in enumerate(data_rows(fixed)):
        for c, cell in enumerate(row):
            assert cell == hints.get((r, c), cells[r][c]), (values[r], columns[c])
            assert safe[r][c] in (cells[r][c], cell)
            if (r, c) not in hints:
                assert safe[r][c] == cell
    assert rule8(fixed) == []


@pytest.mark.parametrize("cell, type_, expected", [
    # n figures at a power of ten whose double lies just below it
    ("0.000001", "1SF", None),
    ("0.0000010", "2SF", None),
    ("0.0000010", "1SF", "0.000001"),
    ("0.00000100", "2SF", "0.0000010"),
    ("100000000000000000000000", "1SF", None),
    ("0.00000000000000000000000000001", "1SF", None),
    ("0.0000000000000000000000000000125", "1SF", "0.00000000000000000000000000001"),
    # a value rounded up to the next power of ten has n figures of it
    ("9.96", "2SF", "10"),
    ("0.0999", "2SF", "0.10"),
    ("10", "2SF", None),
    ("10.0", "2SF", "10"),
])
def test_a_cell_written_with_n_figures_passes(cell, type_, expected):
    findings = rule8(document([[cell]], [(type_[-2:], int(type_[:-2]))]))
    assert [f["desc"].rsplit("(Expected: ", 1)[-1][:-1] for f in findings] == ([] if expected is None else [expected])


def test_integers_are_written_as_the_check_reads_them():
    # Beyond 2^53 the check reads an integer's text as the nearest double:
    # under nSF that double's figures are the ones to write.
    rng = random.Random(7)
    values = [2**53 + 1, 2**63 - 1, -(2**63), 6661059033143252700, 7, -1234, 0]
    values += [rng.randrange(2**53, 2**63) * rng.choice((1, -1)) for _ in range(40)]
    columns = [(s, n) for s, n in COLUMNS if s != "DP"]
    table = pa.table({heading(*c): pa.array(values, pa.int64()) for c in columns})
    out = native.emit_ags4_from_arrow_unchecked([("XTST", table)],
                                                types={"XTST": {heading(*c): f"{c[1]}{c[0]}" for c in columns}})
    for v, row in zip(values, data_rows(out.decode())):
        for (suffix, n), cell in zip(columns, row):
            # Under nSCI the integer's own digits: that check reads the form.
            assert cell == model(v if suffix == "SCI" else float(v), suffix, n), (v, suffix, n)
    assert rule8(out.decode()) == []


def test_numbers_a_workbook_holds_come_back_as_the_check_wants_them():
    openpyxl = pytest.importorskip("openpyxl")
    import io
    doc = document([["1", "1", "1"]], [("SCI", 0), ("SF", 3), ("SF", 1)])
    book = openpyxl.load_workbook(io.BytesIO(native.ags4_bytes_to_xlsx(doc.encode())[0]))
    sheet = book["XTST"]
    for row, values in ((5, ("DATA", 1500, 99.95, 1e-6)), (6, ("DATA", -96, 0.0999, 9.6))):
        for column, value in zip("ABCD", values):
            sheet[f"{column}{row}"] = value
    out = io.BytesIO()
    book.save(out)
    ags4 = native.xlsx_bytes_to_ags4(out.getvalue())[0].decode()
    assert data_rows(ags4)[1:] == [["2.E3", "100", "0.000001"], ["-1.E2", "0.0999", "10"]]
    assert rule8(ags4) == []


def test_every_numeric_cell_a_workbook_gives_passes_the_check_or_is_counted():
    # Below the least normal double a double holds fewer figures than a TYPE
    # may ask for: such numbers are written with the double's own figures,
    # which the check expects; a text that says otherwise is kept and counted.
    openpyxl = pytest.importorskip("openpyxl")
    types = ["1SF", "3SF", "15SF", "2DP", "3SCI"]
    # The least double, others below the least normal one (the greatest
    # last), the least normal double, and one far above.
    subnormals = [5e-324, 1e-323, 1.5e-323, 1e-310, 2.225073858507201e-308]
    values = [v for x in subnormals + [2.2250738585072014e-308, 0.1] for v in (x, -x)]
    cells = values + [repr(v) for v in values] + ["abc"]
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "XTST"
    headings = [f"XTST_{t}" for t in types]
    for row in (["HEADING"] + headings, ["UNIT"] + [""] * len(types), ["TYPE"] + types):
        sheet.append(row)
    for cell in cells:
        sheet.append(["DATA"] + [cell] * len(types))
    out = io.BytesIO()
    book.save(out)
    ags4, stats = native.xlsx_bytes_to_ags4(out.getvalue())
    # "XTST: XTST_3SF (column C, TYPE 3SF): 2 numbers rounded ...; 4 texts kept as written, ..."
    counted = collections.Counter()
    for w in stats["warnings"]:
        heading, _, rest = w.removeprefix("XTST: ").partition(" (column ")
        for part in rest.split("): ", 1)[1].split("; "):
            if "kept as written" in part:
                counted[heading] += int(part.split(" ")[0])
    findings = rule8(ags4.decode())
    assert collections.Counter(f["heading"] for f in findings) == counted, ags4.decode()
    # Every number passes, written with the double's figures.
    assert all(f["data_row"] > len(values) for f in findings)
    rows = data_rows(ags4.decode())
    for x, row in zip(values, rows):
        for t, cell in zip(types, row):
            if t.endswith("SF"):
                assert cell == model(x, "SF", int(t[:-2])), (x, t)
