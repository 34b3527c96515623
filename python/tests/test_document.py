"""read and read_compat: the engine's parse, with its typed tables for
pyarrow, pandas, polars and DuckDB, and its all-text tables for python-ags4
users."""
import pytest

import _borelith_native as native
import borelith
from conftest import SAMPLE

pa = pytest.importorskip("pyarrow")


def test_a_document_holds_the_engines_metadata(sample_file):
    doc = borelith.read(sample_file)
    raw = native.parse_arrow(path=str(sample_file))
    assert doc.codes == tuple(raw["group_order"]) and list(doc) == raw["group_order"]
    assert len(doc) == len(raw["groups"]) and "LOCA" in doc and "NONE" not in doc
    assert doc.tran_ags == raw["tran_ags"] == "4.1.1"
    for code, engine in raw["groups"].items():
        group = doc.groups[code]
        assert (list(group.headings), list(group.units), list(group.types)) == (
            engine["headings"], engine["units"], engine["types"])
        assert (group.line, group.heading_line, group.unit_line, group.type_line) == (
            engine["group_line"], engine["heading_line"], engine["unit_line"], engine["type_line"])
        assert list(group.line_numbers) == engine["line_numbers"] and group.num_rows == len(engine["line_numbers"])
    assert "LOCA(2)" in repr(doc)


@pytest.mark.parametrize("options", [{}, {"keys": False}, {"content_hash": True}])
def test_tables_are_the_engines_tables(options):
    doc = borelith.read(SAMPLE)
    reading = native.parse_arrow(data=SAMPLE)["_handle"]
    for code in doc:
        table = doc.table(code, **options)
        engine = reading.table_for(code, with_keys=options.get("keys", True),
                                   content_hash=options.get("content_hash", False))
        assert pa.table(table).equals(pa.table(engine))
        assert table.to_arrow().num_rows == table.num_rows == doc.groups[code].num_rows
    names = doc.table("SAMP", **options).to_arrow().column_names
    assert (names[:2] == ["_id", "_parent_id"]) is options.get("keys", True)
    assert (names[-1] == "_content_hash") is options.get("content_hash", False)


def test_a_group_the_document_lacks_is_a_key_error():
    with pytest.raises(KeyError):
        borelith.read(SAMPLE)["NONE"]


def test_tables_go_straight_into_polars_pandas_and_duckdb():
    pl = pytest.importorskip("polars")
    duckdb = pytest.importorskip("duckdb")
    doc = borelith.read(SAMPLE)
    loca = doc["LOCA"]
    expected = pa.table(loca.native)
    assert pl.DataFrame(loca).to_arrow().equals(pl.from_arrow(expected).to_arrow())
    assert doc.to_polars("LOCA").equals(pl.from_arrow(expected))
    assert doc.to_pandas("LOCA").equals(expected.to_pandas())
    assert duckdb.sql("select LOCA_ID from loca order by LOCA_ID").fetchall() == [("BH00001",), ("BH00002",)]
    frames = doc.to_pandas(keys=False)
    assert list(frames) == list(doc.codes) and frames["GEOL"].shape[0] == doc.groups["GEOL"].num_rows
    assert set(doc.to_arrow()) == set(doc.to_polars()) == set(doc.codes)
    # A child row's _parent_id is its parent row's _id.
    samp = doc["SAMP"].to_arrow()
    assert set(samp.column("_parent_id").to_pylist()) <= set(expected.column("_id").to_pylist())


def test_emit_is_the_engines_re_emission():
    doc = borelith.read(SAMPLE)
    assert doc.emit() == native.parse_arrow(data=SAMPLE)["_handle"].emit()
    assert borelith.read(text=doc.emit()).codes == doc.codes


def test_the_encoding_labels_the_bytes():
    latin = SAMPLE.replace(b"Benchmark data", "Benchmark data \u00b0".encode("latin-1"))
    doc = borelith.read(latin, encoding="latin-1")
    assert "Benchmark data \u00b0" in doc.emit()


def test_compat_tables_are_the_engines(sample_file):
    doc = borelith.read_compat(sample_file, groups=["LOCA", "GEOL"])
    raw = native.parse_compat_arrow(path=str(sample_file), only_groups=["LOCA", "GEOL"])
    assert doc.codes == tuple(raw["group_order"])
    assert doc.group_records == tuple(raw["group_records"])
    loca = doc["LOCA"]
    assert loca.headings == tuple(raw["groups"]["LOCA"]["headings"])
    assert pa.table(loca.table).equals(pa.table(raw["groups"]["LOCA"]["table"]))
    assert doc.groups["PROJ"].table is None
    assert list(doc.to_pandas()) == ["LOCA", "GEOL"]
    assert loca.to_arrow().column_names == ["HEADING", *loca.headings]


LOCA_HEADINGS = b'"HEADING","LOCA_ID","LOCA_TYPE","LOCA_NATE","LOCA_NATN","LOCA_GL","LOCA_REM","LOCA_FDEP","LOCA_STAR"'


@pytest.mark.parametrize("headings", [
    LOCA_HEADINGS,
    LOCA_HEADINGS.replace(b'"LOCA_REM"', b'"LOCA_ID"'),
    LOCA_HEADINGS.replace(b'"LOCA_NATN","LOCA_GL"', b'"LOCA_NATE","LOCA_NATE"'),
    LOCA_HEADINGS.replace(b'"LOCA_REM"', b'"HEADING"'),
], ids=["as delivered", "a heading twice", "a heading three times", "a heading named HEADING"])
def test_compat_frames_are_python_ags4s_frames(tmp_path, headings):
    pytest.importorskip("pandas")
    python_ags4 = pytest.importorskip("python_ags4.AGS4")
    path = tmp_path / "site.ags"
    path.write_bytes(SAMPLE.replace(LOCA_HEADINGS, headings))
    theirs, _ = python_ags4.AGS4_to_dataframe(str(path))
    ours = borelith.read_compat(path).to_pandas()
    assert list(ours) == list(theirs)
    for code, frame in theirs.items():
        assert list(ours[code].columns) == list(frame.columns), code
        assert ours[code].equals(frame.astype(object).reset_index(drop=True)), code


def test_a_ragged_row_is_reported():
    short = SAMPLE.replace(b'"DATA","BH00002","CP","524211.20","179817.64","28.77","","28.79","2026-02-02"',
                           b'"DATA","BH00002","CP"')
    doc = borelith.read_compat(short)
    (line, fields), = doc["LOCA"].ragged
    assert fields == 2 and line == doc["LOCA"].line_numbers[1]
