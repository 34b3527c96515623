"""write and write_compat: AGS4 from tables of pyarrow, polars and pandas,
byte for byte what the engine's emitters give."""
import pytest

import _borelith_native as native
import borelith
from conftest import LOCA_TYPES, LOCA_UNITS, SAMPLE, replaced

pa = pytest.importorskip("pyarrow")

STAMP = dict(issue="9", date="2026-12-01", producer="Writer", recipient="Client", status="Final")


def sample_tables():
    doc = borelith.read(SAMPLE)
    return {code: doc.table(code, keys=False).to_arrow() for code in doc}


def test_write_is_the_engines_emit():
    tables = sample_tables()
    result = borelith.write(tables, mode="report", tran=borelith.Tran(**STAMP), row_order="key")
    raw = native.emit_ags4_from_arrow(list(tables.items()), mode="report", row_order="key",
                                      **{f"tran_{k}": v for k, v in STAMP.items()})
    assert result.raw == raw and result.data == raw[0] and result.to_json() == raw[1]
    assert result.valid and result.fixes == ()
    assert borelith.check(result.data).valid


def test_polars_and_pandas_tables_write_the_same_bytes():
    pl = pytest.importorskip("polars")
    pytest.importorskip("pandas")
    tables = sample_tables()
    expected = borelith.write(tables).data
    assert borelith.write({c: pl.from_arrow(t) for c, t in tables.items()}).data == expected
    frames = {c: t.to_pandas() for c, t in tables.items()}
    frames["LOCA"].index = [10, 11]  # an index is not a column
    assert borelith.write(frames).data == expected
    assert borelith.write(list(tables.items())).data == expected
    doc = borelith.read(SAMPLE)
    assert borelith.write({c: doc.table(c, keys=False) for c in doc}).data == expected


def test_autofix_fixes_are_listed():
    tables = sample_tables()
    geol = tables["GEOL"]
    # Depths as text, the first with one decimal place too few for 2DP.
    depths = ["%.2f" % v for v in geol.column("GEOL_TOP").to_pylist()]
    depths[0] = depths[0][:-1]
    tables["GEOL"] = geol.set_column(geol.schema.get_field_index("GEOL_TOP"), "GEOL_TOP", pa.array(depths))
    raw = native.emit_ags4_from_arrow(list(tables.items()))
    result = borelith.write(tables)
    assert [f.kind for f in result.fixes] == [e["kind"] for e in raw[2]] and raw[3] == len(result.fixes)
    assert [f.kind for f in result.fixes] == ["reformat_numeric"] and result.valid
    assert (result.fixes[0].rule, result.fixes[0].line) == (raw[2][0]["rule"], raw[2][0]["line"])


def test_write_to_a_path(tmp_path):
    tables = sample_tables()
    result = borelith.write(tables, tmp_path / "out.ags", metadata=True, dict_rows="prune")
    assert (tmp_path / "out.ags").read_bytes() == result.data
    raw = native.emit_ags4_from_arrow(list(tables.items()), synthesise_metadata=True, dict_rows="prune")
    assert result.data == raw[0]


def test_units_and_types_override_the_dictionary():
    loca = pa.table({"LOCA_ID": ["BH1"], "LOCA_GL": [1.5]})
    result = borelith.write({"LOCA": loca}, mode="report", units={"LOCA": {"LOCA_GL": "ft"}},
                            types={"LOCA": {"LOCA_GL": "1DP"}})
    assert b'"UNIT","","ft"' in result.data and b'"TYPE","ID","1DP"' in result.data


# A valid delivery whose LOCA_GL is in millimetres and free text (TYPE X),
# where the dictionary has metres and 2DP.
OWN_UNITS_AND_TYPES = replaced(b'"34.16"', b'"about 34"', replaced(
    LOCA_UNITS, LOCA_UNITS.replace(b'"m","m","m"', b'"m","m","mm"'), replaced(
        LOCA_TYPES, LOCA_TYPES.replace(b'"2DP","X","2DP","DT"', b'"X","X","2DP","DT"'))))


def loca_rows(data):
    lines = data.decode().split("\r\n")
    start = lines.index('"GROUP","LOCA"')
    return lines[start + 2], lines[start + 3]


def test_tables_read_bring_their_documents_units_and_types():
    assert borelith.check(OWN_UNITS_AND_TYPES).valid
    doc = borelith.read(OWN_UNITS_AND_TYPES)
    result = borelith.write({code: doc[code] for code in doc})
    assert result.valid and result.fixes == ()
    assert loca_rows(result.data) == loca_rows(OWN_UNITS_AND_TYPES)
    assert borelith.read(result.data)["LOCA"].to_arrow().equals(doc["LOCA"].to_arrow())
    # The caller's map still wins, heading by heading.
    result = borelith.write({"LOCA": doc.table("LOCA", keys=False)}, mode="report", units={"LOCA": {"LOCA_GL": "ft"}},
                            types={"LOCA": {"LOCA_NATE": "3DP"}})
    units, types = loca_rows(result.data)
    assert units == '"UNIT","","","m","m","ft","","m","yyyy-mm-dd"'
    assert types == '"TYPE","ID","PA","3DP","2DP","X","X","2DP","DT"'


def test_a_table_must_speak_arrow():
    with pytest.raises(TypeError, match="not an Arrow table"):
        borelith.write({"LOCA": [[1, 2]]})


def test_compat_frames_write_back_byte_for_byte(tmp_path, sample_file):
    pytest.importorskip("pandas")
    doc = borelith.read_compat(sample_file)
    frames = doc.to_pandas()
    data = borelith.write_compat(frames)
    assert data == native.emit_ags4_compat([(c, g.to_arrow()) for c, g in doc.groups.items()])
    assert borelith.read_compat(data).to_pandas()["LOCA"].equals(frames["LOCA"])
    assert borelith.write_compat(frames, tmp_path / "copy.ags") is None
    assert (tmp_path / "copy.ags").read_bytes() == data


def peer_edit(frames, edit):
    column, row, value = edit
    if row is None:  # the whole column, as python-ags4's convert_to_numeric makes it
        pandas = pytest.importorskip("pandas")
        frames["LOCA"][column] = pandas.to_numeric(frames["LOCA"][column], errors="coerce")
    else:
        frames["LOCA"].loc[row, column] = value


@pytest.mark.parametrize("edit", [
    ("LOCA_GL", 2, 35.5),
    ("LOCA_GL", 3, 7),
    ("LOCA_FDEP", 2, None),
    ("LOCA_FDEP", 3, float("nan")),
    ("LOCA_TYPE", 2, True),
    ("LOCA_NATE", 2, 1e16),
    ("LOCA_NATN", 3, 1e-5),
    ("LOCA_GL", None, None),
], ids=["float", "int", "None", "NaN", "bool", "large float", "small float", "numeric column"])
@pytest.mark.parametrize("heading", [b'"LOCA_REM"', b'"LOCA_ID"'], ids=["as delivered", "a heading twice"])
def test_compat_frames_write_back_as_python_ags4_writes_them(tmp_path, edit, heading):
    python_ags4 = pytest.importorskip("python_ags4.AGS4")
    source = tmp_path / "site.ags"
    source.write_bytes(replaced(b'"LOCA_GL","LOCA_REM"', b'"LOCA_GL",' + heading))
    theirs, their_headings = python_ags4.AGS4_to_dataframe(str(source))
    ours = borelith.read_compat(source).to_pandas()
    peer_edit(theirs, edit)
    peer_edit(ours, edit)
    python_ags4.dataframe_to_AGS4(theirs, their_headings, str(tmp_path / "theirs.ags"))
    expected = (tmp_path / "theirs.ags").read_bytes()
    assert borelith.write_compat(ours) == expected
    borelith.write_compat(ours, tmp_path / "ours.ags")
    assert (tmp_path / "ours.ags").read_bytes() == expected


def test_a_frame_that_cannot_be_written_names_its_group_and_column():
    pandas = pytest.importorskip("pandas")
    # A typed table takes one type per column.
    loca = pandas.DataFrame({"LOCA_ID": ["BH1", "BH2"], "LOCA_GL": ["12.50", 13.5]})
    with pytest.raises(borelith.ArgumentError, match="LOCA.*LOCA_GL"):
        borelith.write({"LOCA": loca})

    class Unprintable:
        def __str__(self):
            raise ValueError("no text")

    frame = pandas.DataFrame({"HEADING": ["DATA"], "LOCA_ID": [Unprintable()]})
    with pytest.raises(borelith.ArgumentError, match="LOCA.*LOCA_ID.*no text"):
        borelith.write_compat({"LOCA": frame})
