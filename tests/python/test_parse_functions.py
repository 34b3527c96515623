"""parse_primitives, parse_arrow and parse_compat_arrow: one document handed
to Python in three shapes, with the failure dictionary for a document that
cannot be read."""
import errno
import os
import sys
import threading
import time

import pytest

import _borelith_native as native
from ags_documents import AGS3, SAMPLE, SAMPLE_PATH

pa = pytest.importorskip("pyarrow")

PARSERS = [native.parse_primitives, native.parse_arrow, native.parse_compat_arrow]


def rec(*fields):
    return ",".join('"' + f.replace('"', '""') + '"' for f in fields) + "\r\n"


# Two groups; T is reopened by a later GROUP row, has no UNIT row, a short
# and a long DATA row; U has no HEADING row at all.
SMALL = (rec("GROUP", "T") + rec("HEADING", "T_A", "T_B") + rec("TYPE", "X", "0DP") + rec("DATA", "a", "1")
         + rec("DATA", "short") + "\r\n" + rec("GROUP", "U") + rec("DATA", "x", "y") + "\r\n"
         + rec("GROUP", "T") + rec("DATA", "b", "2", "extra") + rec("DATA", 'say "hi"', " 3 "))


def test_the_shared_head_and_the_group_keys_of_each_function():
    heads = [list(f(text=SMALL))[:3] for f in PARSERS]
    assert heads == [["ok", "group_order", "tran_ags"]] * 3
    prim = native.parse_primitives(text=SMALL)
    assert list(prim) == ["ok", "group_order", "tran_ags", "groups"]
    assert prim["group_order"] == ["T", "U"] and prim["tran_ags"] is None
    t = prim["groups"]["T"]
    assert list(t) == ["group_line", "heading_line", "unit_line", "type_line", "headings", "units", "types", "rows"]
    assert (t["group_line"], t["heading_line"], t["unit_line"], t["type_line"]) == (1, 2, None, 3)
    assert (t["headings"], t["units"], t["types"]) == (["T_A", "T_B"], [], ["X", "0DP"])
    # Rows keep their own field counts and their texts as stored: quotes
    # undoubled, nothing trimmed; the reopened group's rows follow.
    assert t["rows"] == [{"line": 4, "values": ["a", "1"]}, {"line": 5, "values": ["short"]},
                         {"line": 11, "values": ["b", "2", "extra"]}, {"line": 12, "values": ['say "hi"', " 3 "]}]
    assert prim["groups"]["U"] == {"group_line": 7, "heading_line": None, "unit_line": None, "type_line": None,
                                   "headings": [], "units": [], "types": [], "rows": [{"line": 8, "values": ["x", "y"]}]}

    arrow = native.parse_arrow(text=SMALL)
    assert list(arrow) == ["ok", "group_order", "tran_ags", "groups", "_handle"]
    assert list(arrow["groups"]["T"]) == ["group_line", "heading_line", "unit_line", "type_line", "headings",
                                          "units", "types", "line_numbers"]
    assert arrow["groups"]["T"]["line_numbers"] == [4, 5, 11, 12]
    assert type(arrow["_handle"]).__name__ == "Reading"

    compat = native.parse_compat_arrow(text=SMALL)
    assert list(compat) == ["ok", "group_order", "tran_ags", "group_records", "groups"]
    assert compat["group_records"] == [("T", 1), ("U", 7), ("T", 10)]
    t = compat["groups"]["T"]
    assert list(t) == ["headings", "group_line", "heading_line", "unit_line", "type_line", "line_numbers", "ragged",
                       "table"]
    assert t["ragged"] == [(5, 1), (11, 3)]
    assert pa.table(t["table"]).to_pydict() == {
        "HEADING": ["UNIT", "TYPE", "DATA", "DATA", "DATA", "DATA"],
        "c0": ["", "X", "a", "short", "b", 'say "hi"'],
        "c1": ["", "0DP", "1", "", "2", " 3 "],
    }
    u = pa.table(compat["groups"]["U"]["table"])
    assert u.column_names == ["HEADING"] and u.num_rows == 3
    assert all(not f.nullable for f in pa.table(t["table"]).schema)


def test_path_text_and_bytes_give_the_same_result():
    for parse in PARSERS:
        by_path = parse(path=str(SAMPLE_PATH))
        by_text = parse(text=SAMPLE.decode())
        by_data = parse(data=SAMPLE)
        assert by_path["ok"] and by_path["tran_ags"] == "4.1.1"
        if parse is native.parse_primitives:
            assert by_path == by_text == by_data
        else:
            for result in (by_text, by_data):
                assert list(result) == list(by_path)
                assert result["group_order"] == by_path["group_order"]


def test_the_source_chosen_and_the_encoding_it_is_read_with():
    latin = rec("GROUP", "T") + rec("HEADING", "T_A") + rec("DATA", "caf\u00e9")
    for parse in PARSERS:
        # path wins over data, text over data.
        assert parse(path=str(SAMPLE_PATH), data=b"junk")["group_order"][0] == "PROJ"
        assert parse(text=latin, data=b"junk")["group_order"] == ["T"]
    prim = native.parse_primitives
    cell = lambda r: r["groups"]["T"]["rows"][0]["values"][0]
    assert cell(prim(data=latin.encode("latin-1"), encoding="latin1")) == "caf\u00e9"
    # A text is read as UTF-8 whatever the label says.
    assert cell(prim(text=latin, encoding="latin-9")) == "caf\u00e9"
    # Bytes that are not UTF-8 read as U+FFFD, no failure.
    assert cell(prim(data=latin.encode("latin-1"))) == "caf\ufffd"


@pytest.mark.parametrize("encoding, cell, values", [
    # A byte that leads no character is one U+FFFD; the quote after it is
    # read once, as itself, and still closes the field.
    ("euc-kr", b"\xff", ["\ufffd", "b"]),
    ("euc-kr", b"\xc7", ["\ufffd", "b"]),
    ("euc-kr", b"\x80", ["\ufffd", "b"]),
    ("euc-jp", b"\x80", ["\ufffd", "b"]),
    ("euc-jp", b"\x8f\xa1", ["\ufffd", "b"]),
    ("big5", b"\x81", ["\ufffd", "b"]),
    ("shift_jis", b"\x81", ["\ufffd", "b"]),
    ("gbk", b"\x81\x30", ["\ufffd0", "b"]),
    ("euc-kr", b"\xc7\xd1", ["\ud55c", "b"]),
])
def test_a_lead_byte_without_its_trail_keeps_the_next_field(encoding, cell, values):
    data = rec("GROUP", "T").encode() + rec("HEADING", "T_A", "T_B").encode() + b'"DATA","' + cell + b'","b"\r\n'
    assert native.parse_primitives(data=data, encoding=encoding)["groups"]["T"]["rows"][0]["values"] == values


def missing_path(tmp_path):
    return str(tmp_path / "missing.ags")


@pytest.mark.parametrize("parse", PARSERS)
def test_a_document_that_cannot_be_read_gives_the_failure_dictionary(parse, tmp_path):
    missing = missing_path(tmp_path)
    cases = [
        ({}, ("bad_args", 5, "one of path, text, or data is required")),
        ({"text": SMALL, "encoding": ' no"pe\\'}, ("bad_args", 5, 'unknown encoding " no\\"pe\\\\"')),
        ({"encoding": "nope"}, ("bad_args", 5, 'unknown encoding "nope"')),
        ({"text": ""}, ("not_ags4", 4, "not a parseable AGS4 file: no GROUP rows found")),
        ({"text": "just text\r\n"}, ("not_ags4", 4, "not a parseable AGS4 file: no GROUP rows found")),
        ({"data": AGS3}, ("unsupported_edition", 4, 'AGS edition "3.x (AGS3 format)" is not supported \u2014 only '
                                                    "AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are bundled")),
        ({"path": missing, "data": SAMPLE}, ("not_found", 3, "file not found: " + missing)),
        ({"path": str(tmp_path)}, ("io", 3, "read error on " + str(tmp_path) + ": " + os.strerror(errno.EISDIR))),
        # A NUL byte names no file, whatever the path before it names.
        ({"path": str(tmp_path) + "\0x"}, ("io", 3, "read error on " + str(tmp_path) + "\\0x: path contains a NUL byte")),
    ]
    for kwargs, (kind, code, message) in cases:
        r = parse(**kwargs)
        assert list(r) == ["ok", "error_kind", "error", "exit_code"]
        assert (r["ok"], r["error_kind"], r["exit_code"], r["error"]) == (False, kind, code, message), kwargs


@pytest.mark.parametrize("parse,kwargs,parameter", [
    (native.parse_arrow, {"data": "text"}, "data"),
    (native.parse_primitives, {"path": 1}, "path"),
    (native.parse_compat_arrow, {"text": SMALL, "only_groups": "T"}, "only_groups"),
    (native.parse_compat_arrow, {"text": SMALL, "only_groups": ["T", 1]}, "only_groups"),
    # Every argument is converted, also one a later step would ignore.
    (native.parse_arrow, {"path": str(SAMPLE_PATH), "encoding": b"utf-8"}, "encoding"),
])
def test_arguments_that_cannot_be_converted_raise(parse, kwargs, parameter):
    with pytest.raises(TypeError) as caught:
        parse(**kwargs)
    assert caught.value.__notes__ == ["while processing '" + parameter + "'"]


def test_only_groups_selects_the_groups_that_get_a_table():
    def tables(**kwargs):
        r = native.parse_compat_arrow(text=SMALL, **kwargs)
        return sorted(code for code, g in r["groups"].items() if "table" in g)
    assert tables() == tables(only_groups=[]) == tables(only_groups=None) == ["T", "U"]
    assert tables(only_groups=("U", "U", "ZZZZ")) == ["U"]
    assert tables(only_groups=["t"]) == []  # codes are matched exactly


def document_of_megabytes(mb):
    row = rec("DATA", "BH1", "1.50", "some description of the stratum")
    head = rec("GROUP", "T") + rec("HEADING", "T_A", "T_B", "T_C") + rec("TYPE", "ID", "2DP", "X")
    return head + row * int(mb * 1e6 / len(row))


@pytest.mark.parametrize("parse,releases", [
    (native.parse_arrow, True),
    (native.parse_compat_arrow, True),
    (native.parse_primitives, False),
])
def test_the_interpreter_lock_is_released_while_parsing(parse, releases):
    # With a switch interval far beyond the test, the counting thread runs
    # only while the main thread lets the lock go of its own accord: in a
    # call that releases it, never in one that holds it.
    data = document_of_megabytes(4).encode()
    counter, stop, started = [0], threading.Event(), threading.Event()

    def count():
        started.set()
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # hands the lock back at once

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    thread = threading.Thread(target=count)
    try:
        thread.start()
        started.wait()
        runs = []
        for _ in range(3):
            before = counter[0]
            assert parse(data=data)["ok"]
            runs.append(counter[0] - before)
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
    if releases:
        assert max(runs) > 0
    else:
        assert runs == [0, 0, 0]
