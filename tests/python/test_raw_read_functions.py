"""Raw reads of every group's cells, the CSV and JSON renderings of a
group, and the staged write."""
import errno
import os

import pytest

import _borelith_native as native


def ags(*records):
    return "".join(",".join(f'"{f}"' for f in r) + "\r\n" for r in records).encode()


DOC = ags(
    ["GROUP", "PROJ"], ["HEADING", "PROJ_ID", "PROJ_NAME"], ["UNIT", "", ""], ["TYPE", "ID", "X"],
    ["DATA", " P1 ", "Site"],
    ["GROUP", "LOCA"], ["HEADING", "LOCA_ID", "LOCA_TYPE", "LOCA_REM"], ["UNIT", "", "", ""], ["TYPE", "ID", "PA", "X"],
    ["DATA", "BH1", "CP", "first"], ["DATA", "BH2"],
)
DUPLICATE = ags(["GROUP", "LOCA"], ["HEADING", "LOCA_ID", "LOCA_REM", "LOCA_REM"], ["DATA", "BH1", "a", "b"])
EXCESS = ags(["GROUP", "LOCA"], ["HEADING", "LOCA_ID", "LOCA_REM"], ["DATA", "BH1", "a", "extra"])


def note(param):
    return [f"while processing '{param}'"]


@pytest.fixture
def write(tmp_path):
    def write(data, name="doc.ags"):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)
    return write


def test_read_groups_raw_pads_short_rows_and_keeps_file_order(write):
    result = native.read_groups_raw(write(DOC))
    assert list(result) == ["order", "groups"]
    assert result["order"] == ["PROJ", "LOCA"] and list(result["groups"]) == ["PROJ", "LOCA"]
    assert result["groups"]["PROJ"] == {"headings": ["PROJ_ID", "PROJ_NAME"], "rows": [["P1", "Site"]]}
    assert result["groups"]["LOCA"]["rows"] == [["BH1", "CP", "first"], ["BH2", "", ""]]


@pytest.mark.parametrize("data, kwargs, expected", [
    (DUPLICATE, {"recover_duplicate_headings": True},
     {"headings": ["LOCA_ID", "LOCA_REM", "LOCA_REM__2"], "rows": [["BH1", "a", "b"]]}),
    (EXCESS, {"truncate_excess_fields": True}, {"headings": ["LOCA_ID", "LOCA_REM"], "rows": [["BH1", "a"]]}),
])
def test_read_groups_raw_recovery(write, data, kwargs, expected):
    assert native.read_groups_raw(write(data), **kwargs)["groups"]["LOCA"] == expected


def test_read_groups_raw_reads_a_group_whose_heading_rows_differ_by_name(write):
    # The second ABCD block is headed (A, C): its values stay under their
    # own names, never under the first block's B.
    doc = ags(["GROUP", "ABCD"], ["HEADING", "A", "B"], ["DATA", "a1", "b1"],
              ["GROUP", "ABCD"], ["HEADING", "A", "C"], ["DATA", "a2", "c2"])
    assert native.read_groups_raw(write(doc))["groups"]["ABCD"] == {
        "headings": ["A", "B", "C"], "rows": [["a1", "b1", ""], ["a2", "", "c2"]]}


# The hints name the parameters that read the file anyway.
@pytest.mark.parametrize("data, start, end", [
    (DUPLICATE, "duplicate heading LOCA_REM in group LOCA (AGS4 Rule 7)",
     "; re-read with recover_duplicate_headings=True to keep both, suffixed __2, __3, \u2026"),
    (EXCESS, "row at line 3 in group LOCA has 3 field(s) but LOCA declares 2 heading(s) (AGS4 Rules 4/5)",
     " Re-read with truncate_excess_fields=True to discard them deliberately."),
    # What the reader refuses, in the words of every door that reads a document.
    (b'"HEADING","A"\r\n"GROUP","X"\r\n', "not a parseable AGS4 file: HEADING row before any GROUP", ""),
    (b"hello", "not a parseable AGS4 file: no GROUP rows found", ""),
    (b"", "not a parseable AGS4 file: no GROUP rows found", ""),
    (b'"**PROJ"\r\n"*PROJ_ID"\r\n', 'AGS edition "3.x (AGS3 format)" is not supported', ""),
    (b'\xff\xfe"\x00G\x00', "not a parseable AGS4 file: it is UTF-16LE text",
     "; only UTF-8 is read here: save it as UTF-8"),
    (b'\xff\xfe\x00\x00"\x00\x00\x00', "not a parseable AGS4 file: it is UTF-32LE text",
     "; only UTF-8 is read here: save it as UTF-8"),
])
def test_read_groups_raw_refusals(write, data, start, end):
    with pytest.raises(ValueError) as e:
        native.read_groups_raw(write(data))
    assert str(e.value).startswith(start) and str(e.value).endswith(end)


def test_read_groups_raw_missing_file(tmp_path):
    with pytest.raises(ValueError) as e:
        native.read_groups_raw(str(tmp_path / "missing.ags"))
    assert str(e.value).startswith("schema error: open AGS4 file: No such file or directory")


@pytest.mark.parametrize("args, param", [
    ((None,), "path"),
    ((b"doc.ags",), "path"),
    (("doc.ags", None), "recover_duplicate_headings"),
    (("doc.ags", False, 1), "truncate_excess_fields"),
])
def test_read_groups_raw_conversion_failures(args, param):
    with pytest.raises(TypeError) as e:
        native.read_groups_raw(*args)
    assert e.value.__notes__ == note(param)


@pytest.mark.parametrize("headings, rows, csv", [
    (["A", "B"], [], "A,B\n"),
    (["A,1", 'say "hi"'], [["x\ny", "z"]], '"A,1","say ""hi"""\n"x\ny",z\n'),
    (("A", "B"), (["1"], ("2", "3", "4"), []), "A,B\n1,\n2,3\n,\n"),
])
def test_render_read_csv(headings, rows, csv):
    assert native.render_read_csv(headings, rows) == csv


def test_render_read_json():
    text = native.render_read_json(["A", "B", "A"], [["1", "2", "3"], ["4"]])
    assert text == '[\n  {\n    "A": "3",\n    "B": "2"\n  },\n  {\n    "A": "",\n    "B": ""\n  }\n]\n'
    assert native.render_read_json(["A"], []).strip() == "[]"


@pytest.mark.parametrize("function", [native.render_read_csv, native.render_read_json])
@pytest.mark.parametrize("headings, rows, param, message", [
    ("AB", [], "headings", "a str cannot be taken as a sequence of items"),
    (["A"], "AB", "rows", "a str cannot be taken as a sequence of items"),
    (["A"], ["AB"], "rows", "a str cannot be taken as a sequence of items"),
    (["A"], [["1", 2]], "rows", "'int' object is not an instance of 'str'"),
    (["A"], [None], "rows", "'None' is not an instance of 'Sequence'"),
    ([None], [], "headings", "'None' is not an instance of 'str'"),
    ((h for h in ["A"]), [], "headings", "'generator' object is not an instance of 'Sequence'"),
    (["A"], {"a": 1}, "rows", "'dict' object is not an instance of 'Sequence'"),
])
def test_render_conversion_failures(function, headings, rows, param, message):
    with pytest.raises(TypeError) as e:
        function(headings, rows)
    assert str(e.value) == message
    assert e.value.__notes__ == note(param)


# ---- staged_write ---------------------------------------------------------

def leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith(".borelith-build-")]


def test_staged_write_creates_and_replaces(tmp_path):
    dest = tmp_path / "out.bin"
    assert native.staged_write(str(dest), b"first") is None
    assert dest.read_bytes() == b"first"

    class Blob(bytes):
        pass

    native.staged_write(path=str(dest), data=Blob(b""))
    assert dest.read_bytes() == b""
    assert leftovers(tmp_path) == []


def test_staged_write_into_the_current_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    native.staged_write("plain.bin", b"x")
    assert (tmp_path / "plain.bin").read_bytes() == b"x"
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("make, exc, text", [
    # the folder is missing: nothing is created
    (lambda root: root / "missing" / "out.bin", FileNotFoundError, "No such file or directory (os error 2)"),
    # a path through a regular file
    (lambda root: (root / "file.txt").write_text("x") and root / "file.txt" / "out.bin",
     NotADirectoryError, "Not a directory (os error 20)"),
    # a folder is refused before anything is written
    (lambda root: (root / "dir").mkdir() or (root / "dir" / "keep").write_text("x") and root / "dir",
     IsADirectoryError, "cannot replace {root}/dir: it is a folder, not a regular file (os error 21)"),
    # so is a FIFO, which has no error number of its own
    (lambda root: os.mkfifo(root / "pipe") or root / "pipe",
     OSError, "cannot replace {root}/pipe: it is a FIFO, not a regular file"),
])
def test_staged_write_failures_raise_the_matching_os_error(tmp_path, make, exc, text):
    dest = make(tmp_path)
    with pytest.raises(exc) as e:
        native.staged_write(str(dest), b"data")
    assert type(e.value) is exc
    assert e.value.args == (text.format(root=tmp_path),)
    for folder, _, _ in os.walk(tmp_path):
        assert leftovers(folder) == []


def test_staged_write_keeps_what_the_destination_is(tmp_path):
    # A link stays a link: its final target is written, through a chain.
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "target.bin"
    target.write_bytes(b"old")
    os.symlink("real/target.bin", tmp_path / "first")
    os.symlink(tmp_path / "first", tmp_path / "second")
    native.staged_write(str(tmp_path / "second"), b"new")
    assert (tmp_path / "first").is_symlink() and (tmp_path / "second").is_symlink()
    assert target.read_bytes() == b"new"
    # A private file stays private.
    secret = tmp_path / "secret.bin"
    secret.write_bytes(b"old")
    secret.chmod(0o600)
    native.staged_write(str(secret), b"decrypted")
    assert secret.stat().st_mode & 0o7777 == 0o600 and secret.read_bytes() == b"decrypted"
    for folder, _, _ in os.walk(tmp_path):
        assert leftovers(folder) == []


def test_staged_write_permission_denied(tmp_path):
    # A folder the writer may not create files in. The superuser may write
    # anywhere, so a forked child gives up its privileges first; the module
    # is already loaded in it.
    folder = tmp_path / "locked"
    folder.mkdir()
    folder.chmod(0o500)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        outcome = b"no error"
        try:
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
            native.staged_write(str(folder / "out.bin"), b"x")
        except BaseException as e:
            outcome = repr(e).encode()
        finally:
            os.write(write_end, outcome)
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as r:
        outcome = r.read().decode()
    os.waitpid(pid, 0)
    folder.chmod(0o755)
    assert outcome == "PermissionError('Permission denied (os error 13)')"
    assert os.listdir(folder) == []


@pytest.mark.parametrize("code, exc", [
    (errno.ENOENT, FileNotFoundError), (errno.EACCES, PermissionError), (errno.EPERM, PermissionError),
    (errno.ECONNREFUSED, ConnectionRefusedError), (errno.ECONNRESET, ConnectionResetError),
    (errno.ECONNABORTED, ConnectionAbortedError), (errno.EPIPE, BrokenPipeError), (errno.EEXIST, FileExistsError),
    (errno.EAGAIN, BlockingIOError), (errno.ENOTDIR, NotADirectoryError), (errno.EISDIR, IsADirectoryError),
    (errno.ETIMEDOUT, TimeoutError), (errno.EINTR, InterruptedError), (errno.ENOMEM, MemoryError),
    (errno.ENOSPC, OSError), (errno.EROFS, OSError),
])
def test_each_system_error_raises_its_own_exception(hooks, code, exc):
    with pytest.raises(BaseException) as e:
        hooks._test_os_error(code)
    assert type(e.value) is exc
    assert e.value.args == (f"{os.strerror(code)} (os error {code})",)


@pytest.mark.parametrize("args, param, message", [
    (("out.bin", bytearray(b"x")), "data", "'bytearray' object is not an instance of 'bytes'"),
    (("out.bin", memoryview(b"x")), "data", "'memoryview' object is not an instance of 'bytes'"),
    (("out.bin", None), "data", "'None' is not an instance of 'bytes'"),
    (("out.bin", "x"), "data", "'str' object is not an instance of 'bytes'"),
    ((None, b"x"), "path", "'None' is not an instance of 'str'"),
])
def test_staged_write_conversion_failures(tmp_path, args, param, message):
    with pytest.raises(TypeError) as e:
        native.staged_write(*args)
    assert str(e.value) == message and e.value.__notes__ == note(param)


@pytest.mark.parametrize("enabled", [True, False])
def test_large_results_leave_the_collector_as_they_found_it(write, enabled):
    # The collector pauses while the rows are built and comes back as it was.
    import gc
    path = write(DOC)
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        assert native.read_groups_raw(path)["groups"]["LOCA"]["rows"][1] == ["BH2", "", ""]
        assert gc.isenabled() == enabled
        assert native.run_check(path=path)["ok"]
        assert gc.isenabled() == enabled
    finally:
        gc.enable() if was else gc.disable()
