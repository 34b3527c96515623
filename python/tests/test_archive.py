"""An archive of generated deliveries (several editions, a custom group, a
heading whose type changes, one with a heading left out, one invalid, two
unreadable) checked and exported to Parquet, here and on a Dask cluster, and
the export queried back with DuckDB and pyarrow."""
import concurrent.futures
import concurrent.futures.process
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys

import duckdb
import polars as pl
import pyarrow as pa
import pyarrow.dataset as ds
import pyarrow.parquet as pq
import pytest

import borelith
import borelith._export
from conftest import AGS3, ONE_ERROR, ROOT, SAMPLE, bor_alone, replaced, run_bor, site

sys.path.insert(0, str(ROOT / "bench"))
import gen_ags4  # noqa: E402

LOCA_STAR = b',"LOCA_STAR"'


def edition(doc, ags):
    return doc.replace(b'"4.1.1","Example Consulting"', f'"{ags}","Example Consulting"'.encode(), 1)


def without_last_loca_heading(doc):
    """LOCA without LOCA_STAR, its last column."""
    head, rest = doc.split(b'"GROUP","LOCA"', 1)
    loca, tail = rest.split(b"\r\n\r\n", 1)
    lines = [line.rsplit(b",", 1)[0] for line in loca.split(b"\r\n")]
    return head + b'"GROUP","LOCA"' + b"\r\n".join(lines) + b"\r\n\r\n" + tail


# A custom group under LOCA, declared in the document's DICT group.
CUSTOM = b"\r\n".join([
    b'',
    b'"GROUP","DICT"',
    b'"HEADING","DICT_TYPE","DICT_GRP","DICT_HDNG","DICT_STAT","DICT_DTYP","DICT_DESC","DICT_UNIT","DICT_EXMP",'
    b'"DICT_PGRP","DICT_REM","FILE_FSET"',
    b'"UNIT","","","","","","","","","","",""',
    b'"TYPE","PA","X","X","PA","PA","X","PU","X","X","X","X"',
    b'"DATA","GROUP","XSTR","","","","Vane strength","","","LOCA","",""',
    b'"DATA","HEADING","XSTR","LOCA_ID","KEY","ID","Location","","","","",""',
    b'"DATA","HEADING","XSTR","XSTR_DPTH","KEY","2DP","Depth","m","","","",""',
    b'"DATA","HEADING","XSTR","XSTR_VAL","OTHER","0DP","Strength","kPa","","","",""',
    b'',
    b'"GROUP","XSTR"',
    b'"HEADING","LOCA_ID","XSTR_DPTH","XSTR_VAL"',
    b'"UNIT","","m","kPa"',
    b'"TYPE","ID","2DP","0DP"',
    b'"DATA","BH00001","1.50","42"',
    b'"DATA","BH00002","2.00","55"',
    b'"DATA","BH00002","3.00","61"',
    b'',
])


def custom():
    """The sample with the custom group, and the units, types and
    abbreviations its DICT rows use."""
    doc = replaced(b'"DATA","%","percentage"', b'"DATA","%","percentage"\r\n"DATA","kPa","kilopascals"')
    doc = replaced(b'"DATA","PA","Text listed in ABBR Group"',
                   b'"DATA","PA","Text listed in ABBR Group"\r\n"DATA","PU","Unit"', doc)
    abbr = [("DICT_TYPE", "GROUP"), ("DICT_TYPE", "HEADING"), ("DICT_STAT", "KEY"), ("DICT_STAT", "OTHER"),
            ("DICT_DTYP", "0DP"), ("DICT_DTYP", "2DP"), ("DICT_DTYP", "ID")]
    rows = "".join(f'\r\n"DATA","{h}","{c}","{c}"' for h, c in abbr).encode()
    doc = replaced(b'"DATA","ISPT_TYPE","C","Solid cone"', b'"DATA","ISPT_TYPE","C","Solid cone"' + rows, doc)
    return doc + CUSTOM


def deliveries():
    generated = lambda kb, seed: gen_ags4.generate(kb * 1000, seed).encode()  # noqa: E731
    return {
        "a.ags": generated(12, 1),
        "2024/b.ags": edition(generated(9, 2), "4.0.4"),
        "2024/deep/c.AGS": edition(generated(15, 3), "4.1"),
        "custom.ags": custom(),
        # LOCA_GL declared as text: the heading comes with two types.
        "text-gl.ags": replaced(b'"TYPE","ID","PA","2DP","2DP","2DP"', b'"TYPE","ID","PA","2DP","2DP","X"'),
        "narrow.ags": without_last_loca_heading(SAMPLE),
        "invalid.ags": ONE_ERROR,
        "old.ags": AGS3,
        "junk.ags": b"not an AGS4 file\n",
        "notes.txt": b"not a delivery",
    }


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    root = tmp_path_factory.mktemp("archive")
    for name, data in deliveries().items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return root


@pytest.fixture(scope="module")
def exported(archive, tmp_path_factory):
    out = tmp_path_factory.mktemp("exports") / "out"
    seen = []
    result = borelith.export([archive], out, jobs=2, on_delivery=seen.append)
    return result, out, seen


@pytest.fixture(scope="module")
def dask_cluster():
    from dask.distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        yield client, cluster.scheduler_address


@pytest.fixture(scope="module")
def dask_executor(dask_cluster):
    return dask_cluster[0].get_executor()


def sql(query, *params):
    return duckdb.execute(query, list(params)).fetchall()


def parquet(out, code, union=True):
    return f"read_parquet('{out}/{code}/*.parquet'{', union_by_name=true' if union else ''})"


def valid_sources(archive):
    """The valid deliveries of the archive, with their checks."""
    for path in sorted(archive.rglob("*.[aA][gG][sS]")):
        try:
            result = borelith.check(path)
        except borelith.Error:
            continue
        if result.valid:
            yield str(path), result


def source_tables(archive, code):
    """Each valid delivery's typed table of a group, by path."""
    tables = {}
    for path, _ in valid_sources(archive):
        doc = borelith.read(path)
        if code in doc:
            tables[path] = doc.table(code, keys=False).to_arrow()
    return tables


def test_every_delivery_is_accounted_for(exported, archive):
    result, out, seen = exported
    assert (result.deliveries, result.exported, result.invalid, result.skipped, result.failed) == (9, 6, 1, 1, 2)
    assert result.exit_code == 4
    assert sorted(item.source for item in seen) == sorted(
        str(p) for p in archive.rglob("*") if p.suffix.lower() == ".ags")
    errors = pq.read_table(out / "_errors.parquet").to_pylist()
    by_name = {pathlib.Path(e["_source"]).name: e for e in errors}
    assert sorted(by_name) == ["invalid.ags", "junk.ags", "old.ags"]
    invalid = by_name["invalid.ags"]
    assert (invalid["status"], invalid["included"], invalid["errors"], invalid["error_kind"]) == (
        "invalid", False, 1, None)
    assert invalid["_sha256"] == hashlib.sha256(ONE_ERROR).hexdigest()
    assert (by_name["old.ags"]["status"], by_name["old.ags"]["error_kind"]) == ("failed", "unsupported_edition")
    junk = by_name["junk.ags"]
    assert (junk["error_kind"], junk["errors"]) == ("not_ags4", None)
    with pytest.raises(borelith.NotAGS4Error) as raised:
        borelith.check(archive / "junk.ags")
    assert junk["message"] == str(raised.value)
    # Nothing but datasets and the list of errors; no staging left beside.
    assert sorted(os.listdir(out)) == ["ABBR", "DICT", "GEOL", "ISPT", "LOCA", "PROJ", "SAMP", "TRAN", "TYPE",
                                       "UNIT", "XSTR", "_errors.parquet"]
    assert [p.name for p in out.parent.iterdir()] == ["out"]


@pytest.mark.parametrize("code", ["LOCA", "SAMP", "GEOL", "XSTR"])
def test_rows_and_values_are_the_sources(exported, archive, code):
    result, out, _ = exported
    for path, table in source_tables(archive, code).items():
        headings = table.column_names
        got = duckdb.sql(f"select {', '.join(headings)} from {parquet(out, code)} where _source = ? order by _line",
                         params=[path]).to_arrow_table()
        want = table
        if code == "LOCA":  # LOCA_GL is text in the dataset: one delivery declares it so
            got = got.set_column(got.schema.get_field_index("LOCA_GL"), "LOCA_GL",
                                 got["LOCA_GL"].cast(pa.float64()))
        assert got.cast(want.schema) == want, path


def test_children_join_their_parents_across_the_archive(exported, archive):
    result, out, _ = exported
    samp = source_tables(archive, "SAMP")
    # Every delivery names boreholes BH00001, BH00002, ...: a join on the
    # row identities alone must not match another delivery's borehole.
    (joined,) = sql(f"select count(*) from {parquet(out, 'SAMP')} s join {parquet(out, 'LOCA')} l "
                    "on s._parent_id = l._id")
    assert joined[0] == sum(t.num_rows for t in samp.values())
    mismatched = sql(f"select count(*) from {parquet(out, 'SAMP')} s join {parquet(out, 'LOCA')} l "
                     "on s._parent_id = l._id where s._source <> l._source or s.LOCA_ID <> l.LOCA_ID")
    assert mismatched == [(0,)]
    custom = sql(f"select count(*) from {parquet(out, 'XSTR')} x join {parquet(out, 'LOCA')} l "
                    "on x._parent_id = l._id")
    assert custom == [(3,)]


def test_provenance_columns(exported, archive):
    result, out, _ = exported
    rows = sql(f"select distinct _source, _sha256, _edition from {parquet(out, 'PROJ')} order by _source")
    want = [(path, hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest(), result.edition)
            for path, result in valid_sources(archive)]
    assert rows == sorted(want)
    assert {r[2] for r in rows} >= {"4.1.1", "4.0.4", "4.1"}
    lines = (archive / "custom.ags").read_bytes().split(b"\r\n")
    for code, key in [("LOCA", "BH00002"), ("XSTR", "BH00001")]:
        (line,) = sql(f"select _line from {parquet(out, code)} where _source like '%custom.ags' and LOCA_ID = ?", key)
        assert lines[line[0] - 1].startswith(f'"DATA","{key}"'.encode())


def test_a_heading_of_two_types_becomes_text_and_says_so(exported):
    result, out, _ = exported
    loca = result.groups["LOCA"]
    assert dict(loca.widened) == {"LOCA_GL": ("double", "string")}
    schema = pq.read_table(out / "LOCA").schema
    assert schema.field("LOCA_GL").type == pa.string() and schema.field("LOCA_NATE").type == pa.float64()
    meta = json.loads(schema.metadata[b"borelith"])
    assert meta["columns"]["LOCA_GL"] == {"type": "string", "types_seen": ["double", "string"],
                                          "ags_types": ["2DP", "X"], "units": ["m"]}
    assert meta["group"] == "LOCA" and meta["rows"] == loca.rows
    # Both readers see one schema with the unified types; every part agrees.
    for part in (out / "LOCA").glob("part-*.parquet"):
        assert pq.read_schema(part).field("LOCA_GL").type == pa.string()
    types = dict(sql(f"select column_name, column_type from (describe select * from {parquet(out, 'LOCA')})"))
    assert (types["LOCA_GL"], types["LOCA_NATE"], types["LOCA_STAR"]) == ("VARCHAR", "DOUBLE", "TIMESTAMP")
    table = pq.read_table(out / "LOCA")
    assert table.schema.remove_metadata() == loca.schema.remove_metadata()
    assert result.dataset("LOCA").to_table().num_rows == loca.rows == table.num_rows
    # A heading some deliveries lack reads as null for their rows.
    assert sql(f"select count(*) from {parquet(out, 'LOCA')} where _source like '%narrow.ags' "
               "and LOCA_STAR is null") == [(2,)]
    assert sql(f"select distinct LOCA_GL from {parquet(out, 'LOCA')} where _source like '%text-gl.ags' "
               "order by 1") == [("28.77",), ("34.16",)]


def test_pyarrow_polars_and_duckdb_read_every_group_folder(exported):
    # Parts lack the columns their deliveries lack: polars fills them in
    # when asked to (a part, the schema part, has them all).
    result, out, _ = exported
    for code, group in result.groups.items():
        folder = out / code
        table = pq.read_table(folder)
        assert table.num_rows == group.rows, code
        assert json.loads(table.schema.metadata[b"borelith"])["group"] == code
        for read in (lambda: pl.read_parquet(folder, missing_columns="insert"),
                     lambda: pl.scan_parquet(folder, missing_columns="insert").collect(),
                     lambda: pl.read_parquet(f"{folder}/*.parquet", missing_columns="insert")):
            frame = read()
            assert (frame.height, frame.columns) == (group.rows, table.column_names), code
        assert sql(f"select count(*) from {parquet(out, code)}") == [(group.rows,)]


def test_integers_past_what_a_double_holds_widen_to_text(tmp_path):
    # ISPT_NVAL is 0DP in one delivery, with a value a double cannot hold
    # exactly, and 1DP in the other: the column becomes text, every value
    # as it was, rather than the export failing or the value rounding.
    big = replaced(b'"450","32","11,10', b'"450","9007199254740993","11,10')
    decimals = replaced(b'"TYPE","ID","2DP","0DP","0DP","0DP","0DP","X"',
                        b'"TYPE","ID","2DP","0DP","0DP","0DP","1DP","X"')
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "big.ags").write_bytes(big)
    (tmp_path / "in" / "decimals.ags").write_bytes(decimals)
    result = borelith.export([tmp_path / "in"], tmp_path / "out", jobs=1, include_invalid=True)
    assert result.groups["ISPT"].widened == {"ISPT_NVAL": ("int64", "double")}
    assert result.groups["ISPT"].schema.field("ISPT_NVAL").type == pa.string()
    assert sql(f"select _source from {parquet(tmp_path / 'out', 'ISPT')} "
               "where ISPT_NVAL = '9007199254740993'") == [(str(tmp_path / "in" / "big.ags"),)]


def test_include_invalid_and_uniform(archive, tmp_path):
    out = tmp_path / "all"
    result = borelith.export([archive, archive / "a.ags"], out, jobs=1, include_invalid=True, uniform=True)
    assert (result.deliveries, result.exported, result.invalid, result.skipped) == (9, 7, 1, 0)
    (row,) = [r for r in pq.read_table(out / "_errors.parquet").to_pylist() if r["status"] == "invalid"]
    assert row["included"] is True
    # Every part holds every column: DuckDB reads it without union_by_name.
    assert sql(f"select count(*) from {parquet(out, 'LOCA', union=False)}") == [(result.groups["LOCA"].rows,)]
    names = {tuple(pq.read_schema(p).names) for p in (out / "LOCA").glob("*.parquet")}
    assert len(names) == 1
    # And polars with no option.
    assert pl.read_parquet(out / "LOCA").height == pl.scan_parquet(out / "LOCA").collect().height == \
        result.groups["LOCA"].rows


def test_the_output_folder_is_complete_or_absent(archive, tmp_path):
    out = tmp_path / "out"
    (out / "keep").mkdir(parents=True)
    with pytest.raises(borelith.ArgumentError, match="already holds files"):
        borelith.export([archive / "a.ags"], out, jobs=1)
    assert os.listdir(out) == ["keep"]

    def stop(item):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        borelith.export([archive], out, jobs=1, overwrite=True, on_delivery=stop)
    assert os.listdir(out) == ["keep"] and sorted(os.listdir(tmp_path)) == ["out"]
    result = borelith.export([archive / "a.ags"], out, jobs=1, overwrite=True)
    assert "keep" not in os.listdir(out) and result.exported == 1
    assert sorted(os.listdir(tmp_path)) == ["out"]


# Replaces an export with overwrite, and looks at the output folder before
# every step that renames or removes anything, and at the end.
WATCH_OUT = """
import os, sys, borelith
archive, out = sys.argv[1:]
borelith.export([archive], out, jobs=1)
missing = []
def watch(event, args):
    if event in ("os.rename", "os.rmdir", "os.remove", "shutil.rmtree", "ctypes.call_function", "end"):
        if not (os.path.isdir(out) and "_errors.parquet" in os.listdir(out)):
            missing.append(event)
sys.addaudithook(watch)
borelith.export([archive], out, jobs=1, overwrite=True)
watch("end", ())
print(missing)
"""


def test_an_output_replaced_is_there_at_every_step(archive, tmp_path):
    done = subprocess.run([sys.executable, "-c", WATCH_OUT, archive, tmp_path / "out"], capture_output=True,
                          text=True, timeout=120, check=False)
    assert (done.returncode, done.stdout) == (0, "[]\n"), done.stderr
    assert os.listdir(tmp_path) == ["out"]


def test_an_output_replaced_where_folders_cannot_be_exchanged(archive, tmp_path, monkeypatch):
    # File systems without an exchange of two folders (NFS): the old output
    # is renamed aside, the new one put in its place, and the old removed.
    monkeypatch.setattr(borelith._export, "_exchange", lambda a, b: False)
    out = tmp_path / "out"
    borelith.export([archive / "a.ags"], out, jobs=1)
    borelith.export([archive / "narrow.ags"], out, jobs=1, overwrite=True)
    assert os.listdir(tmp_path) == ["out"]
    assert pq.read_table(out / "LOCA").column("_source").unique().to_pylist() == [str(archive / "narrow.ags")]


@pytest.mark.parametrize("before", ["an export", "nothing"])
def test_an_output_named_by_a_link_is_written_where_it_points(archive, tmp_path, before):
    # As every output named: the link stays, its folder gets the dataset,
    # and nothing is left beside either.
    if before == "an export":
        borelith.export([archive / "a.ags"], tmp_path / "real", jobs=1)
    else:
        (tmp_path / "real").mkdir()
    os.symlink("real", tmp_path / "out")
    done = run_bor("export", archive / "narrow.ags", "-o", "out", "--overwrite", "-j", "1", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, b"")
    assert sorted(os.listdir(tmp_path)) == ["out", "real"] and os.readlink(tmp_path / "out") == "real"
    assert pq.read_table(tmp_path / "real" / "LOCA").column("_source").unique().to_pylist() == [
        str(archive / "narrow.ags")]


def test_overwrite_never_replaces_a_folder_holding_the_deliveries(archive):
    before = sorted(os.listdir(archive))
    with pytest.raises(borelith.ArgumentError, match="holds the delivery"):
        borelith.export([archive], archive, jobs=1, overwrite=True)
    assert sorted(os.listdir(archive)) == before


def test_names_from_deliveries_never_steer_paths(tmp_path):
    # An invalid delivery with a group code that would climb out of the
    # folder, and a heading that would shadow the export's own columns.
    bad = SAMPLE.replace(b'"GROUP","GEOL"', b'"GROUP","../../GEOL"', 1).replace(
        b'"HEADING","PROJ_ID"', b'"HEADING","_source"', 1)
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "bad.ags").write_bytes(bad)
    out = tmp_path / "out"
    result = borelith.export([tmp_path / "in"], out, jobs=1, include_invalid=True)
    assert sorted(os.listdir(tmp_path)) == ["in", "out"]
    assert "GEOL" not in result.groups and "PROJ" not in result.groups and "LOCA" in result.groups
    (row,) = pq.read_table(out / "_errors.parquet").to_pylist()
    assert row["skipped_groups"] == ["PROJ", "../../GEOL"]
    assert "group ../../GEOL not exported: its code is not upper-case letters and digits" in row["message"]
    names = sorted(p.name for p in (out / "LOCA").iterdir())
    assert names[0] == "part-00000000-schema.parquet" and len(names) == 2
    assert re.fullmatch(r"part-00000001-\d{4}\.parquet", names[1])


def test_options_are_judged_before_any_file(tmp_path):
    with pytest.raises(borelith.DictionaryError):
        borelith.export([tmp_path / "missing.ags"], tmp_path / "out", edition="9.9")
    with pytest.raises(borelith.ArgumentError, match="unknown compression"):
        borelith.export([tmp_path / "missing.ags"], tmp_path / "out", compression="zip")
    assert os.listdir(tmp_path) == []


def outcome(item):
    if item.error is not None:
        return item.path, item.exit_code, item.error.error_kind, str(item.error)
    return item.path, item.exit_code, item.result.to_json(), item.size


def test_checks_on_a_dask_cluster_equal_local_ones(archive, dask_executor):
    local = sorted(map(outcome, borelith.check_many([archive], jobs=1, warnings=True, fyi=True)))
    remote = sorted(map(outcome, borelith.check_many([archive], executor=dask_executor, warnings=True, fyi=True)))
    assert remote == local and len(local) == 9


def test_a_file_checked_again_on_dask_is_checked_anew(tmp_path, dask_executor):
    # Dask's executor takes calls with equal arguments for one and the same
    # by default: a changed file must not get its old verdict.
    path = tmp_path / "site.ags"
    for data, code in [(SAMPLE, 0), (ONE_ERROR, 1), (SAMPLE, 0)]:
        path.write_bytes(data)
        assert [i.exit_code for i in borelith.check_many([path], executor=dask_executor)] == [code]


def test_an_export_on_a_dask_cluster_equals_the_local_one(archive, exported, dask_executor, tmp_path):
    local, local_out, _ = exported
    result = borelith.export([archive], tmp_path / "out", executor=dask_executor)
    assert repr(result).replace(str(tmp_path / "out"), "") == repr(local).replace(str(local_out), "")
    for code, group in local.groups.items():
        assert result.groups[code].schema.equals(group.schema, check_metadata=True)
    # The batches differ (another number of processes): the rows do not.
    same_datasets(local_out, tmp_path / "out")
    assert pq.read_table(tmp_path / "out" / "_errors.parquet").sort_by("_source").equals(
        pq.read_table(local_out / "_errors.parquet").sort_by("_source"))


class _DiesAfterWriting(concurrent.futures.Executor):
    """Runs each call at once; the call for narrow.ags then fails as a
    worker killed after writing its parts would."""

    def submit(self, fn, /, *args, **kwargs):
        future = concurrent.futures.Future()
        value = fn(*args, **kwargs)
        if "narrow.ags" in repr(args):
            future.set_exception(concurrent.futures.process.BrokenProcessPool("killed"))
        else:
            future.set_result(value)
        return future


def test_a_delivery_whose_worker_died_leaves_nothing_behind(archive, tmp_path):
    out = tmp_path / "out"
    result = borelith.export([archive], out, executor=_DiesAfterWriting())
    assert (result.exported, result.failed, result.exit_code) == (5, 3, 70)
    (row,) = [r for r in pq.read_table(out / "_errors.parquet").to_pylist() if r["_source"].endswith("narrow.ags")]
    assert (row["status"], row["error_kind"], row["included"]) == ("failed", "worker_failed", False)
    assert sql(f"select count(*) from {parquet(out, 'PROJ')} where _source like '%narrow.ags'") == [(0,)]
    assert result.groups["PROJ"].deliveries == 5



def test_a_part_written_after_its_worker_was_reported_dead_is_removed(archive, tmp_path, monkeypatch):
    # A pool reports its calls failed before it stops its other processes:
    # one of them may still complete a part of a batch the caller has just
    # swept, whose deliveries are then exported again.
    late = []

    class Late(concurrent.futures.Executor):
        def submit(self, fn, /, *args, **kwargs):
            future = concurrent.futures.Future()
            if "narrow.ags" in repr(args):
                late.append((fn, args))
                future.set_exception(concurrent.futures.process.BrokenProcessPool("killed"))
            else:
                future.set_result(fn(*args, **kwargs))
            return future

    sweep = borelith._export._remove_batch

    def swept_then_written(staging, batch):
        sweep(staging, batch)
        while late:
            fn, args = late.pop()
            fn(*args)

    monkeypatch.setattr(borelith._export, "_remove_batch", swept_then_written)
    result = borelith.export([archive], tmp_path / "out", executor=Late())
    assert result.failed == 3
    assert sql(f"select count(*) from {parquet(tmp_path / 'out', 'PROJ')} where _source like '%narrow.ags'") == [(0,)]
    assert sql(f"select count(*) from {parquet(tmp_path / 'out', 'PROJ')}") == [(result.groups["PROJ"].rows,)]


class _RunsLate(concurrent.futures.Executor):
    """Runs the first call at once and holds the others back until
    ``run_held``: as a cluster's tasks in flight run on after the caller
    stopped the export."""

    def __init__(self):
        self.ran, self.held = False, []

    def submit(self, fn, /, *args, **kwargs):
        future = concurrent.futures.Future()
        if self.ran:
            self.held.append((fn, args))
        else:
            self.ran = True
            future.set_result(fn(*args, **kwargs))
        return future

    def run_held(self):
        for fn, args in self.held:
            try:
                fn(*args)
            except Exception:
                pass


def stop(item):
    raise RuntimeError("stopped")


def test_an_export_stopped_leaves_nothing_beside_out(archive, tmp_path):
    # The local pool's processes finish the batches in hand; a cluster's
    # tasks may run on: neither leaves a staging folder behind.
    with pytest.raises(RuntimeError, match="stopped"):
        borelith.export([archive], tmp_path / "out", jobs=2, on_delivery=stop)
    assert os.listdir(tmp_path) == []
    late = _RunsLate()
    with pytest.raises(RuntimeError, match="stopped"):
        borelith.export([archive], tmp_path / "out", executor=late, jobs=2, on_delivery=stop)
    assert late.held
    late.run_held()
    assert os.listdir(tmp_path) == []


def test_ctrl_c_as_the_staging_folder_is_made_leaves_nothing_beside_out(archive, tmp_path):
    # Pressed the moment the folder and its lock exist, before anything
    # else of the export has started.
    code = """\
        import os, signal
        import borelith._export as export
        made = export._make_staging
        def interrupted(target):
            staging = made(target)
            os.kill(os.getpid(), signal.SIGINT)
            return staging
        export._make_staging = interrupted
        """
    status, err, left = bor_alone(["export", "-j", "2", archive, "-o", tmp_path / "out"], tmp_path,
                                  site(tmp_path, code))
    assert (status, err.strip(), left) == (130, "bor: error: interrupted", [])
    assert os.listdir(tmp_path) == ["site"]


def test_ctrl_c_while_an_export_removes_what_a_killed_one_left_stops_it_then(archive, tmp_path):
    # What a killed export left may be a whole archive's parts, long to
    # remove: Ctrl-C stops bor there, not once it is all gone.
    code = """\
        import os, signal, time
        import borelith._export as export
        def sweep(*args):
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(60)
        export._sweep = sweep
        """
    status, err, left = bor_alone(["export", "-j", "1", archive, "-o", tmp_path / "out"], tmp_path,
                                  site(tmp_path, code), timeout=20)
    assert (status, err.strip(), left) == (130, "bor: error: interrupted", [])
    assert os.listdir(tmp_path) == ["site"]


# ---------------------------------------------------------------- bor



def bor(*args, cwd=None, env=None):
    return run_bor(*args, cwd=cwd, env=env, text=True, timeout=300)


def same_datasets(a, b):
    for folder in sorted(os.listdir(a)):
        if folder.startswith("_"):
            continue
        left = pq.read_table(a / folder).sort_by([("_source", "ascending"), ("_line", "ascending")])
        right = pq.read_table(b / folder).sort_by([("_source", "ascending"), ("_line", "ascending")])
        assert left.equals(right), folder
    assert sorted(os.listdir(a)) == sorted(os.listdir(b))


def test_bor_export_writes_what_the_package_writes(archive, exported, tmp_path):
    _, local_out, _ = exported
    done = bor("export", archive, "-o", tmp_path / "out", "-j", "2")
    assert done.returncode == 4, done.stderr
    assert sorted(done.stderr.splitlines()) == [
        f"bor: error: {archive}/junk.ags: not a parseable AGS4 file: no GROUP rows found",
        "bor: error: " + str(pytest.raises(borelith.Error, borelith.check, archive / "old.ags").value),
        f"bor: warning: {archive}/invalid.ags: invalid (1 error), not exported",
    ]
    lines = done.stdout.splitlines()
    assert lines[:3] == ["Export", "deliveries\texported\tinvalid\tleft out\tnot read\tgroups\trows",
                         f"9\t6\t1\t1\t2\t11\t{exported[0].rows}"]
    assert lines[3].endswith(f", 2 processes; written to {tmp_path / 'out'}")
    assert lines[4] == "columns of several types, now the wider one (see the datasets' metadata): LOCA.LOCA_GL"
    same_datasets(local_out, tmp_path / "out")

    again = bor("export", archive / "a.ags", "-o", tmp_path / "out")
    assert again.returncode == 5 and again.stdout == ""
    assert again.stderr == f"bor: error: {tmp_path / 'out'}: the folder already holds files; give an empty or " \
                           "new folder, or --overwrite to replace it\n"
    with pytest.raises(borelith.ArgumentError, match="or overwrite=True to replace it$"):
        borelith.export([archive / "a.ags"], tmp_path / "out")
    assert bor("export", archive / "a.ags", "-o", tmp_path / "out", "--overwrite").returncode == 0
    assert pq.read_table(tmp_path / "out" / "LOCA").column("_source").unique().to_pylist() == [str(archive / "a.ags")]


def test_bor_sends_checks_and_exports_to_a_dask_scheduler(archive, exported, dask_cluster, tmp_path):
    _, address = dask_cluster
    local = bor("check", "-j", "2", "--warnings", archive)
    remote = bor("check", "--scheduler", address, "--warnings", archive)
    assert (remote.returncode, remote.stderr) == (local.returncode, local.stderr) == (4, local.stderr)
    *report, last = remote.stdout.splitlines()
    assert report == local.stdout.splitlines()[:-1]
    assert last.endswith(f", the Dask cluster at {address} (2 workers, 2 threads)")

    done = bor("export", "--scheduler", address, archive, "-o", tmp_path / "out")
    assert done.returncode == 4, done.stderr
    assert f"the Dask cluster at {address} (2 workers, 2 threads); written to" in done.stdout
    same_datasets(exported[1], tmp_path / "out")


def test_bor_imports_dask_only_for_a_scheduler(archive, tmp_path):
    code = ("import sys; from borelith.cli import run; "
            f"run(['export', {str(archive / 'a.ags')!r}, '-o', {str(tmp_path / 'o')!r}, '-j', '1']); "
            f"run(['check', {str(archive)!r}, '-j', '1']); "
            "print('dask' in sys.modules, 'distributed' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert out.stdout.splitlines()[-1] == "False False", out.stderr


def test_a_delivery_named_in_another_encoding_is_listed_with_its_bytes_shown(tmp_path):
    # Older archives hold names in a legacy encoding; the engine opens only
    # UTF-8 paths, so such a delivery is listed as not read, and the rest
    # are exported.
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "good.ags").write_bytes(SAMPLE)
    (folder / os.fsdecode(b"caf\xe9.ags")).write_bytes(SAMPLE)
    done = bor("export", folder, "-o", tmp_path / "out", "-j", "1")
    assert done.returncode == 3, done.stderr
    assert "Traceback" not in done.stderr and "caf\\xe9.ags" in done.stderr
    errors = pq.read_table(tmp_path / "out" / "_errors.parquet").to_pylist()
    assert [(e["_source"], e["status"], e["error_kind"]) for e in errors] == [
        (f"{folder}/caf\\xe9.ags", "failed", "io")]
    assert pq.read_table(tmp_path / "out" / "LOCA").column("_source").unique().to_pylist() == [str(folder / "good.ags")]


def test_each_failure_names_its_delivery_once_as_given(tmp_path, pooled):
    # Named as the user named the folder, not by the absolute path a worker
    # opens: the line of bor, and the message of the list of errors.
    (tmp_path / "arch").mkdir()
    (tmp_path / "arch" / "junk.ags").write_bytes(b"hello")
    (tmp_path / "arch" / os.fsdecode(b"caf\xe9.ags")).write_bytes(SAMPLE)
    expected = {"arch/junk.ags: not a parseable AGS4 file: no GROUP rows found",
                "arch/caf\\xe9.ags: the name is not valid UTF-8, and borelith opens only UTF-8 paths"}
    done = bor("export", "arch", "-o", "out", "-j", "1", cwd=tmp_path)
    assert set(done.stderr.splitlines()) == {f"bor: error: {e}" for e in expected}
    assert {e["message"] for e in pq.read_table(tmp_path / "out" / "_errors.parquet").to_pylist()} == expected
    for jobs in ("1", "2"):
        checked = bor("check", "-j", jobs, "arch", cwd=tmp_path, env=pooled)
        assert set(checked.stderr.splitlines()) == {f"bor: error: {e}" for e in expected}
