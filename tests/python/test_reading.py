"""The Reading handle of parse_arrow: typed group tables with row identities
and content fingerprints, the table object that carries them to pyarrow,
and the document written back."""
import ctypes
import gc
import subprocess

import pytest

import _borelith_native as native
from ags_documents import SAMPLE, generated_text, replaced

pa = pytest.importorskip("pyarrow")


def rec(*fields):
    return ",".join('"' + f.replace('"', '""') + '"' for f in fields) + "\r\n"


def handle(text=None, data=None):
    r = native.parse_arrow(text=text, data=data)
    assert r["ok"], r
    return r["_handle"]


@pytest.fixture(scope="module")
def generated():
    """A generated document of about 300 kB: every group, consistent keys."""
    return generated_text(300_000, 7)


@pytest.mark.parametrize("source", ["sample", "generated"])
def test_child_rows_point_at_their_parents(source, generated):
    h = handle(data=SAMPLE) if source == "sample" else handle(text=generated)
    loca = pa.table(h.table_for("LOCA"))
    loca_ids = set(loca["_id"].to_pylist())
    assert len(loca_ids) == loca.num_rows  # LOCA_ID is unique
    for child in ("SAMP", "GEOL", "ISPT"):
        t = pa.table(h.table_for(child))
        assert t.column_names[:2] == ["_id", "_parent_id"]
        assert t.schema.field("_id").type == pa.string() and t.schema.field("_id").nullable
        assert set(t["_parent_id"].to_pylist()) <= loca_ids, child
        # The parent of each row is the LOCA row with the same LOCA_ID.
        by_loca = dict(zip(loca["LOCA_ID"].to_pylist(), loca["_id"].to_pylist()))
        assert [by_loca[k] for k in t["LOCA_ID"].to_pylist()] == t["_parent_id"].to_pylist()
    # PROJ is a root; LOCA lacks its parent's key PROJ_ID, so every LOCA row
    # has the one _parent_id of PROJ with an empty PROJ_ID.
    assert pa.table(h.table_for("PROJ"))["_parent_id"].null_count == 1
    assert len(set(loca["_parent_id"].to_pylist())) == 1


def test_the_worked_row_identity_example_and_trimmed_keys():
    doc = (rec("GROUP", "LOCA") + rec("HEADING", "LOCA_ID") + rec("UNIT", "") + rec("TYPE", "ID")
           + rec("DATA", "BH1") + rec("DATA", " BH1 ") + rec("DATA", "bh1"))
    ids = pa.table(handle(doc).table_for("LOCA"))["_id"].to_pylist()
    assert ids[0] == ids[1] == "a7025a6f-d9b8-83b6-8fad-81c0c744edbc"
    assert ids[2] != ids[0]


def test_table_columns_and_options():
    h = handle(data=SAMPLE)
    plain = pa.table(h.table_for("GEOL"))
    hashed = pa.table(h.table_for("GEOL", content_hash=True))
    assert hashed.column_names == plain.column_names + ["_content_hash"]
    assert not hashed.schema.field("_content_hash").nullable
    assert hashed["_content_hash"].null_count == 0
    assert hashed.drop_columns(["_content_hash"]).equals(plain)  # the other columns are the same either way
    bare = pa.table(h.table_for("GEOL", False, False))
    assert bare.column_names == plain.column_names[2:]
    assert [f.type for f in bare.schema] == [pa.string(), pa.float64(), pa.float64(), pa.string(), pa.string()]
    assert pa.table(h.table_for(code="GEOL", with_keys=True)).equals(plain)
    # Unknown codes, case included, are no group.
    assert h.table_for("geol") is None and h.table_for("ZZZZ", content_hash=True) is None
    # Each call builds a new table.
    assert h.table_for("GEOL") is not h.table_for("GEOL")


def test_slices_scoped_identities_and_lines(generated):
    r = native.parse_arrow(text=generated)
    h = r["_handle"]
    whole = pa.table(h.table_for("SAMP", key_prefix="d1:", with_lines=True, content_hash=True))
    n = whole.num_rows
    assert n > 3 and whole.column_names.index("_line") == whole.num_columns - 2
    assert whole["_line"].to_pylist() == r["groups"]["SAMP"]["line_numbers"]
    plain = pa.table(h.table_for("SAMP"))
    for key in ("_id", "_parent_id"):
        assert whole[key].to_pylist() == [None if v is None else "d1:" + v for v in plain[key].to_pylist()]
    # Slices, however cut, are the whole table's rows.
    for step in (1, n // 3, n):
        slices = [pa.table(h.table_for("SAMP", key_prefix="d1:", with_lines=True, content_hash=True, first_row=first,
                                       row_count=step)) for first in range(0, n, step)]
        assert pa.concat_tables(slices).equals(whole)
    assert pa.table(h.table_for("SAMP", first_row=n + 5)).num_rows == 0
    with pytest.raises((OverflowError, ValueError)):
        h.table_for("SAMP", first_row=-1)


def test_groups_without_identity_or_headings():
    doc = (rec("GROUP", "ZZZA") + rec("HEADING", "ZZZA_X") + rec("DATA", "1") + rec("GROUP", "ZZZB")
           + rec("DATA", "1") + rec("DATA", "2") + rec("GROUP", "LOCA") + rec("HEADING", "LOCA_ID"))
    h = handle(doc)
    # Neither in the dictionary nor declared in DICT: no identity columns.
    assert pa.table(h.table_for("ZZZA")).column_names == ["ZZZA_X"]
    # No headings and no keys: the rows, without a column.
    empty = pa.table(h.table_for("ZZZB"))
    assert (empty.num_rows, empty.num_columns) == (2, 0)
    assert pa.table(h.table_for("ZZZB", content_hash=True)).column_names == ["_content_hash"]
    # No DATA rows: no rows, the same columns.
    loca = pa.table(h.table_for("LOCA"))
    assert (loca.num_rows, loca.column_names) == (0, ["_id", "_parent_id", "LOCA_ID"])


def test_plain_integers_keep_every_digit():
    doc = (rec("GROUP", "T") + rec("HEADING", "T_N") + rec("TYPE", "0DP") + rec("DATA", "9007199254740993")
           + rec("DATA", "9223372036854775807") + rec("DATA", "12.9"))
    column = pa.table(handle(doc).table_for("T", with_keys=False))["T_N"]
    assert column.to_pylist() == [9007199254740993, 9223372036854775807, 12]


@pytest.mark.parametrize("kwargs,parameter", [
    ({"code": 1}, "code"),
    ({"code": "LOCA", "content_hash": None}, "content_hash"),
    ({"code": "LOCA", "with_keys": 1}, "with_keys"),
])
def test_table_for_arguments_that_cannot_be_converted_raise(kwargs, parameter):
    with pytest.raises(TypeError) as caught:
        handle(data=SAMPLE).table_for(**kwargs)
    assert caught.value.__notes__ == ["while processing '" + parameter + "'"]


def test_the_reading_class():
    h = handle(data=SAMPLE)
    cls = type(h)
    assert (cls.__name__, cls.__module__) == ("Reading", "builtins")
    assert cls.table_for.__text_signature__ == "($self, code, content_hash=False, with_keys=True, key_prefix=None, with_lines=False, first_row=0, row_count=None)"
    assert cls.emit.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        h.table_for()
    assert not hasattr(native, "Reading")


# --- emit ------------------------------------------------------------------

def emitted(source):
    return handle(text=source).emit() if isinstance(source, str) else handle(data=source).emit()


@pytest.mark.parametrize("source", ["sample", "generated"])
def test_emit_is_idempotent(source, generated):
    original = SAMPLE if source == "sample" else generated
    once = emitted(original)
    assert emitted(once) == once
    # Both sources are already in the one output form: nothing changes.
    assert once.encode() == (original if source == "sample" else original.encode())


def test_emit_normalises_the_form_and_keeps_every_data_cell():
    doc = ("GROUP,T\nHEADING,T_A,T_B\nUNIT,m\n" + rec("TYPE", "X", "X", "X") + rec("DATA", "1", "2", "3")
           + rec("DATA", "1") + rec("GROUP", "U") + rec("HEADING", "U_A"))
    assert emitted(doc) == (rec("GROUP", "T") + rec("HEADING", "T_A", "T_B") + rec("UNIT", "m", "")
                            + rec("TYPE", "X", "X") + rec("DATA", "1", "2", "3") + rec("DATA", "1", "") + "\r\n"
                            + rec("GROUP", "U") + rec("HEADING", "U_A") + rec("UNIT", "") + rec("TYPE", ""))


def test_emit_refuses_a_cell_holding_a_line_break():
    doc = replaced(b'"Northfield Relief Road"', b'"Northfield\r\nRelief Road"')
    h = handle(data=doc)
    with pytest.raises(ValueError) as caught:
        h.emit()
    assert str(caught.value) == (
        'ags4 emit: cell contains an embedded CR/LF (field 2 of a "DATA" row); AGS4 Rule 6 forbids newlines within '
        "a field and there is no in-field escape \u2014 fix the value (fold CR/LF to a space) before emitting")
    # The handle keeps working.
    assert pa.table(h.table_for("PROJ"))["PROJ_NAME"].to_pylist() == ["Northfield\r\nRelief Road"]
    assert handle(data=SAMPLE).emit().encode() == SAMPLE


# --- the table object ------------------------------------------------------

def capsule_name(capsule):
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    return get_name(capsule).decode()


def test_the_table_object_speaks_the_capsule_protocol(hooks):
    gc.collect()
    baseline = hooks._test_live_arrow_exports()
    t = handle(data=SAMPLE).table_for("SAMP", content_hash=True)
    assert (type(t).__name__, type(t).__module__) == ("ArrowTable", "builtins")
    assert repr(t) == "<ArrowTable 44 rows, 11 columns>"
    with pytest.raises(TypeError):
        type(t)()

    # A capsule nobody consumes releases its stream and schema itself.
    stream, schema = t.__arrow_c_stream__(), t.__arrow_c_schema__()
    assert (capsule_name(stream), capsule_name(schema)) == ("arrow_array_stream", "arrow_schema")
    assert hooks._test_live_arrow_exports() > baseline
    del stream, schema
    assert hooks._test_live_arrow_exports() == baseline

    # A requested schema is accepted; the table's own schema is used.
    expected = pa.table(t)
    assert pa.schema(t) == expected.schema
    reader = pa.RecordBatchReader.from_stream(t, schema=expected.schema)
    assert pa.Table.from_batches(list(reader), expected.schema).equals(expected)
    assert capsule_name(t.__arrow_c_stream__(requested_schema=expected.schema.__arrow_c_schema__())) == \
        "arrow_array_stream"
    del reader

    # Consumed ones are released by their consumer, once: nothing is left
    # once pyarrow lets go of the data.
    del expected
    gc.collect()
    assert hooks._test_live_arrow_exports() == baseline
    assert t.__arrow_c_stream__(None) is not None  # the table object stays usable
    gc.collect()
    assert hooks._test_live_arrow_exports() == baseline


def test_compat_tables_are_table_objects_too():
    t = native.parse_compat_arrow(data=SAMPLE, only_groups=["GEOL"])["groups"]["GEOL"]["table"]
    reader = pa.RecordBatchReader.from_stream(t)
    batches = list(reader)
    assert len(batches) == 1 and batches[0].num_columns == 6
