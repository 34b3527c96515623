"""emit_ags4_compat and emit_ags4_compat_to_path: the compatibility frames
written back as AGS4, exactly as the scripting layer's peer writer does, and
the conversion of their `tables` argument."""
import datetime
import os
import pathlib
from decimal import Decimal

import pytest

import _borelith_native as native
from ags_documents import SAMPLE_PATH, generated_text
from handmade_stream import HandmadeTable

pa = pytest.importorskip("pyarrow")

LOCA = b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID"\r\n"UNIT",""\r\n"TYPE","ID"\r\n"DATA","BH1"\r\n\r\n'


def loca():
    return pa.table({"HEADING": ["UNIT", "TYPE", "DATA"], "LOCA_ID": ["", "ID", "BH1"]})


def compat_pairs(path):
    """The frames of a document as parse_compat_arrow gives them, with the
    columns named by the headings."""
    r = native.parse_compat_arrow(path=str(path))
    assert r["ok"], r
    pairs = []
    for code in r["group_order"]:
        g = r["groups"][code]
        pairs.append((code, pa.table(g["table"]).rename_columns(["HEADING"] + g["headings"])))
    return pairs


def generated(tmp_path, size, seed):
    path = tmp_path / f"generated-{seed}.ags"
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(generated_text(size, seed))
    return path


@pytest.mark.parametrize("source", ["sample", "generated small", "generated larger"])
def test_the_peer_writer_gives_the_same_bytes(source, tmp_path):
    ags4 = pytest.importorskip("python_ags4.AGS4")
    path = {"sample": lambda: SAMPLE_PATH,
            "generated small": lambda: generated(tmp_path, 20_000, 7),
            "generated larger": lambda: generated(tmp_path, 400_000, 8)}[source]()
    tables, headings = ags4.AGS4_to_dataframe(str(path))
    ags4.dataframe_to_AGS4(tables, headings, str(tmp_path / "peer.ags"))
    expected = (tmp_path / "peer.ags").read_bytes()

    pairs = compat_pairs(path)
    assert native.emit_ags4_compat(pairs) == expected
    native.emit_ags4_compat_to_path(compat_pairs(path), str(tmp_path / "ours.ags"))
    assert (tmp_path / "ours.ags").read_bytes() == expected


def test_groups_are_written_verbatim_in_the_order_given():
    assert native.emit_ags4_compat([("LOCA", loca())]) == LOCA
    assert native.emit_ags4_compat(tables=[]) == b""
    samp = pa.table({"HEADING": ["DATA", None], "X": ['a"b', "c"], "Y": ["", "d,e"]})
    assert native.emit_ags4_compat([("LOCA", loca()), ("samp", samp), ("LOCA", loca())]) == (
        LOCA + b'"GROUP","samp"\r\n"HEADING","X","Y"\r\n"DATA","a""b",""\r\n"","c","d,e"\r\n\r\n' + LOCA)


def test_cells_of_other_types_have_their_texts():
    t = pa.table({
        "HEADING": ["DATA", "DATA"],
        "B": [True, False],
        "I": pa.array([-42, None], pa.int64()),
        "F": [3.0, 1e16],
        "F32": pa.array([0.1, -0.0], pa.float32()),
        "D": pa.array([19753, 0], pa.date32()),
        "T": pa.array([1_706_704_200_000_500, 0], pa.timestamp("us", tz="Europe/Paris")),
        "DEC": pa.array([Decimal("12.30"), Decimal("-0.05")], pa.decimal128(5, 2)),
        "DICT": pa.array(["p", "q"]).dictionary_encode(),
        "L": pa.array([[1, None], []], pa.list_(pa.int64())),
    })
    body = native.emit_ags4_compat([("G", t)]).split(b"\r\n")[2:4]
    assert body == [
        b'"DATA","True","-42","3.0","0.10000000149011612","2024-01-31","2024-01-31T12:30:00.000500Z","12.30",'
        b'"p","[1, null]"',
        b'"DATA","False","","10000000000000000","-0.0","1970-01-01","1970-01-01T00:00:00Z","-0.05","q","[]"',
    ]


def pyarrow_columns():
    """One column of each kind pyarrow exports, with the cells it gives."""
    np = pytest.importorskip("numpy")
    union_children = [pa.array([1, 2]), pa.array(["x", "y"])]
    return [
        (pa.array(["a", None], pa.large_string()), ["a", ""]),
        (pa.array(["short", "a text longer than twelve"], pa.string_view()), ["short", "a text longer than twelve"]),
        (pa.array([b"\x00\xab", None], pa.binary()), ["00AB", ""]),
        (pa.array([b"ab"], pa.binary(2)), ["6162"]),
        (pa.array(np.array([1.5, -2], dtype=np.float16)), ["1.5", "-2"]),
        (pa.array([45000], pa.time32("s")), ["12:30:00"]),
        (pa.array([45_015_000_001], pa.time64("us")), ["12:30:15.000001"]),
        (pa.array([90, -1], pa.duration("ms")), ["PT0.090S", "-PT0.001S"]),
        (pa.array([datetime.date(2024, 1, 31)], pa.date64()), ["2024-01-31"]),
        (pa.array([datetime.datetime(2024, 1, 31, 12, 30)], pa.timestamp("s")), ["2024-01-31T12:30:00"]),
        (pa.array([(1, 2, 3)], pa.month_day_nano_interval()), ["P1M2DT0.000000003S"]),
        (pa.array([{"a": 1, "b": "x"}, None]), ['{a: 1, b: "x"}', ""]),
        (pa.array([[("k", 1)]], pa.map_(pa.string(), pa.int64())), ['{"k": 1}']),
        (pa.array([[1.5, None]], pa.large_list(pa.float64())), ["[1.5, null]"]),
        (pa.array([[1, 2]], pa.list_(pa.int8(), 2)), ["[1, 2]"]),
        (pa.array([[1], [2, 3]], pa.list_view(pa.int32())), ["[1]", "[2, 3]"]),
        (pa.nulls(2), ["", ""]),
        (pa.RunEndEncodedArray.from_arrays([2, 3], ["a", "b"]), ["a", "a", "b"]),
        (pa.UnionArray.from_sparse(pa.array([0, 1], pa.int8()), union_children), ["1", "y"]),
        (pa.UnionArray.from_dense(pa.array([0, 1], pa.int8()), pa.array([1, 0], pa.int32()), union_children),
         ["2", "x"]),
        (pa.array([Decimal("-1.5")], pa.decimal256(40, 1)), ["-1.5"]),
        (pa.array(["p", "q", "p"]).dictionary_encode().cast(pa.dictionary(pa.int64(), pa.large_string())),
         ["p", "q", "p"]),
        (pa.array(["a", "b", "c", "d"]).slice(1, 2), ["b", "c"]),
    ]


def test_every_type_pyarrow_exports_is_read():
    for column, cells in pyarrow_columns():
        t = pa.table({"HEADING": ["DATA"] * len(column), "V": column})
        records = native.emit_ags4_compat([("G", t)]).split(b"\r\n")[2:-2]
        assert records == [('"DATA","' + c.replace('"', '""') + '"').encode() for c in cells], column.type


def test_every_kind_of_exporter_is_accepted():
    table = loca()
    reader = pa.RecordBatchReader.from_batches(table.schema, table.to_batches(max_chunksize=1))
    handmade = HandmadeTable(["HEADING", "LOCA_ID"], [[["UNIT", "TYPE"], ["", "ID"]], [["DATA"], ["BH1"]]])
    for t in (table, reader, handmade):
        assert native.emit_ags4_compat([("LOCA", t)]) == LOCA
    assert handmade.released == 4  # the stream, its schema and its two batches, once each
    # The engine's own table object: positions count, names are written as they are.
    own = native.parse_compat_arrow(text=LOCA.decode())["groups"]["LOCA"]["table"]
    assert native.emit_ags4_compat([("LOCA", own)]) == LOCA.replace(b'"LOCA_ID"\r\n"UNIT"', b'"c0"\r\n"UNIT"')


class NotAStream:
    def __arrow_c_stream__(self, requested_schema=None):
        return 42


class SchemaCapsule:
    def __arrow_c_stream__(self, requested_schema=None):
        return pa.schema([("a", pa.int64())]).__arrow_c_schema__()


@pytest.mark.parametrize("tables, error, message", [
    ("LOCA", TypeError, "a str cannot be taken as a sequence of items"),
    (42, TypeError, "'int' object is not an instance of 'Sequence'"),
    ([["LOCA", loca()]], TypeError, "'list' object is not an instance of 'tuple'"),
    ([("LOCA",)], ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ([(1, loca())], TypeError, "'int' object is not an instance of 'str'"),
    ([("LOCA", object())], ValueError, "Expected an object with dunder __arrow_c_stream__"),
    ([("LOCA", NotAStream())], TypeError, "'int' object is not an instance of 'PyCapsule'"),
    ([("LOCA", SchemaCapsule())], ValueError, "PyCapsule_GetPointer called with incorrect name"),
    ([("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA"], ["x"]], [["DATA"]]]))], TypeError,
     "All batches must have same schema"),
    ([("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA"], ["x"]]], fail_at=1, error=b"disk gone"))], TypeError,
     'arrow table of group "LOCA": the stream failed at batch 1: disk gone'),
    # A producer's text that is not UTF-8 shows its stray bytes escaped.
    ([("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA"], ["x"]]], fail_at=0, error=b"bad \xff\xfe \xc3\xa9"))],
     TypeError, 'arrow table of group "LOCA": the stream failed at batch 0: bad \\xff\\xfe \u00e9'),
    ([("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA", "DATA"], ["x", "y"]]], offsets={(0, 1): [0, 1, 0]}))],
     ValueError, 'arrow table of group "LOCA": column 1 (A): offsets that decrease at value 1 (batch 0)'),
    ([("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA"], [b"\xff"]]]))], ValueError,
     'arrow table of group "LOCA": column 1 (A): value 0 is not valid UTF-8 (batch 0)'),
    ([("\udcff", loca())], UnicodeEncodeError, None),
])
def test_the_tables_argument_refuses_what_it_cannot_read(tables, error, message):
    for call in (lambda: native.emit_ags4_compat(tables), lambda: native.emit_ags4_compat_to_path(tables, "x.ags")):
        with pytest.raises(error) as caught:
            call()
        if message is not None:
            assert str(caught.value) == message
            assert caught.value.__notes__ == ["while processing 'tables'"]


def test_a_refusal_survives_release_callbacks_that_run_python(tmp_path):
    # The producers' release callbacks are Python functions; they run while
    # the refusal unwinds, and the refusal is what the caller gets.
    def tables():
        return [("LOCA", HandmadeTable(["HEADING", "A"], [[["DATA"], ["x"]]])),
                ("SAMP", HandmadeTable(["HEADING", "A"], [[["DATA"], ["a\nb"]]]))]
    cr_lf = "ags4 emit: cell contains an embedded CR/LF"
    for call, error, start in (
            (lambda t: native.emit_ags4_compat(t), ValueError, cr_lf),
            (lambda t: native.emit_ags4_compat_to_path(t, str(tmp_path / "x.ags")), ValueError, cr_lf),
            (lambda t: native.emit_ags4_compat_to_path(t, None), TypeError, "'None' is not an instance of 'str'")):
        given = tables()
        with pytest.raises(error) as caught:
            call(given)
        assert str(caught.value).startswith(start)
        assert [t.released for _, t in given] == [3, 3]
    assert list(tmp_path.iterdir()) == []


def test_a_stream_of_an_unreadable_type_is_refused_naming_the_column():
    t = pa.table({"HEADING": ["DATA"], "T": pa.array([86_400 * 10**9], pa.time64("ns"))})
    with pytest.raises(ValueError) as caught:
        native.emit_ags4_compat([("LOCA", t)])
    assert str(caught.value) == (
        'ags4 emit: group "LOCA", column "T" (time64[ns]), row 0: time 86400000000000 ns lies outside a day; '
        "no text can stand for it")


def test_records_with_a_line_break_are_refused():
    newline = "ags4 emit: cell contains an embedded CR/LF (field {} of a \"{}\" row); AGS4 Rule 6 forbids newlines " \
              "within a field and there is no in-field escape \u2014 fix the value (fold CR/LF to a space) before " \
              "emitting"
    cases = [
        ([("LO\nCA", loca())], newline.format(1, "GROUP")),
        ([("LOCA", loca()), ("SAMP", pa.table({"HEADING": ["DATA"], "A": ["x"], "B": ["a\rb"]}))],
         newline.format(2, "DATA")),
        ([("LOCA", pa.table({"HEAD\nING": ["DATA"]}))], newline.format(0, "HEAD\nING")),
    ]
    for tables, message in cases:
        with pytest.raises(ValueError) as caught:
            native.emit_ags4_compat(tables)
        assert str(caught.value) == message


def folder_entries(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir())


def test_to_path_replaces_the_file_only_once_all_is_written(tmp_path):
    dest = tmp_path / "out.ags"
    native.emit_ags4_compat_to_path([("LOCA", loca())], str(dest))
    assert dest.read_bytes() == LOCA
    native.emit_ags4_compat_to_path(tables=[], path=str(dest))
    assert dest.read_bytes() == b""

    dest.write_bytes(b"previous")
    bad = pa.table({"HEADING": ["DATA"], "A": ["line\nbreak"]})
    with pytest.raises(ValueError, match="embedded CR/LF"):
        native.emit_ags4_compat_to_path([("LOCA", loca()), ("SAMP", bad)], str(dest))
    assert dest.read_bytes() == b"previous"
    assert folder_entries(tmp_path) == ["out.ags"]

    with pytest.raises(RuntimeError) as caught:
        native.emit_ags4_compat_to_path([("LOCA", loca())], str(tmp_path / "missing" / "out.ags"))
    assert str(caught.value) == ("compat write: temp file: No such file or directory (os error 2) at path "
                                 f'"{tmp_path / "missing"}"')
    assert folder_entries(tmp_path) == ["out.ags"]
    assert dest.read_bytes() == b"previous"


def test_to_path_takes_a_str_and_a_bare_name_writes_in_the_current_folder(tmp_path, monkeypatch):
    with pytest.raises(TypeError) as caught:
        native.emit_ags4_compat_to_path([("LOCA", loca())], tmp_path / "out.ags")
    assert caught.value.__notes__ == ["while processing 'path'"]
    monkeypatch.chdir(tmp_path)
    native.emit_ags4_compat_to_path([("LOCA", loca())], "here.ags")
    assert (tmp_path / "here.ags").read_bytes() == LOCA
    assert folder_entries(tmp_path) == ["here.ags"]


def test_to_path_refuses_a_folder_as_destination(tmp_path):
    with pytest.raises(RuntimeError, match="^compat write: temp file: cannot replace .*: it is a folder"):
        native.emit_ags4_compat_to_path([("LOCA", loca())], str(tmp_path))
    assert folder_entries(tmp_path) == []


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")
def test_to_path_in_a_folder_it_cannot_write(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    (folder / "out.ags").write_bytes(b"previous")
    folder.chmod(0o500)
    try:
        with pytest.raises(RuntimeError, match="^compat write: temp file: Permission denied"):
            native.emit_ags4_compat_to_path([("LOCA", loca())], str(folder / "out.ags"))
    finally:
        folder.chmod(0o700)
    assert (folder / "out.ags").read_bytes() == b"previous"


def test_the_units_and_types_maps_are_dicts_of_dicts_of_str(hooks):
    assert hooks._test_str_map() is None
    assert hooks._test_str_map(None) is None
    assert hooks._test_str_map({}) == {}
    converted = hooks._test_str_map({"LOCA": {"LOCA_GL": "m", "LOCA_FDEP": "m"}, "GEOL": {}})
    assert converted == {"GEOL": {}, "LOCA": {"LOCA_FDEP": "m", "LOCA_GL": "m"}}
    assert list(converted) == ["GEOL", "LOCA"] and list(converted["LOCA"]) == ["LOCA_FDEP", "LOCA_GL"]
    for units, message in [
        ([("LOCA", {})], "'list' object is not an instance of 'dict'"),
        ({"LOCA": "m"}, "'str' object is not an instance of 'dict'"),
        ({1: {}}, "'int' object is not an instance of 'str'"),
        ({"LOCA": {"LOCA_GL": None}}, "'None' is not an instance of 'str'"),
    ]:
        with pytest.raises(TypeError) as caught:
            hooks._test_str_map(units)
        assert str(caught.value) == message
        assert caught.value.__notes__ == ["while processing 'units'"]
