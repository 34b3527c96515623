"""What whoever packed an archive chooses (a link where a certificate goes,
a FIFO or a device named like a delivery, control characters in a file name
or a cell) never steers what borelith writes, never blocks or exhausts it,
and never reaches the terminal raw."""
import json
import os
import signal
import subprocess

import pytest

import borelith
from conftest import BOR, ONE_ERROR, SAMPLE, in_terminal, replaced, run_bor

VICTIM = b"the user's own file"


@pytest.fixture
def no_hang():
    """A call that blocks (a FIFO opened for reading with no writer) is
    interrupted after a while, and the test fails instead of hanging."""
    def interrupted(signum, frame):
        raise TimeoutError("blocked")
    previous = signal.signal(signal.SIGALRM, interrupted)
    # Again every few seconds: a caller may retry a read the first
    # interruption ended.
    signal.setitimer(signal.ITIMER_REAL, 30, 5)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


# ---------------------------------------------------------------- certificates


@pytest.fixture
def planted(tmp_path):
    """A clean delivery whose certificate's name is taken by a link out of
    the archive, to a file of the user's."""
    archive, outside = tmp_path / "archive", tmp_path / "outside"
    archive.mkdir()
    outside.mkdir()
    (archive / "site.ags").write_bytes(SAMPLE)
    (outside / "victim.txt").write_bytes(VICTIM)
    return archive, outside


def assert_certificate_replaced_the_link(archive, outside):
    idx = archive / "site.ags.idx"
    assert not idx.is_symlink() and idx.is_file()
    assert borelith.Certificate.read(idx).is_fresh_for(archive / "site.ags")
    assert (outside / "victim.txt").read_bytes() == VICTIM
    assert sorted(os.listdir(outside)) == ["victim.txt"]
    assert sorted(os.listdir(archive)) == ["site.ags", "site.ags.idx"]


@pytest.mark.parametrize("target", ["../outside/victim.txt", "../outside/missing.txt", "../outside"],
                         ids=["to a file", "dangling", "to a folder"])
@pytest.mark.parametrize("jobs", [1, 2])
def test_check_many_replaces_a_link_where_the_certificate_goes(planted, target, jobs):
    archive, outside = planted
    os.symlink(target, archive / "site.ags.idx")
    [item] = borelith.check_many([archive], jobs=jobs, certificates=True)
    assert (item.valid, item.certificate, item.certificate_error) == (True, "written", None)
    assert_certificate_replaced_the_link(archive, outside)


def test_bor_check_cert_never_writes_through_a_planted_link(planted):
    archive, outside = planted
    os.symlink(outside / "victim.txt", archive / "site.ags.idx")
    out = run_bor("check", "--cert", archive)
    assert (out.returncode, out.stderr) == (0, b"")
    assert_certificate_replaced_the_link(archive, outside)
    again = run_bor("check", "--cert", archive)
    assert again.returncode == 0 and b"certificates: 1 answered, 0 written" in again.stdout


def test_a_certificate_named_by_the_user_is_still_written_through_its_link(planted):
    # A user who names a link as an output means its target.
    archive, outside = planted
    os.symlink(outside / "victim.txt", archive / "mine.idx")
    borelith.Certificate.mint(archive / "site.ags").write(archive / "mine.idx")
    assert (archive / "mine.idx").is_symlink()
    assert borelith.Certificate.read(outside / "victim.txt").is_fresh_for(archive / "site.ags")


# ---------------------------------------------------------------- files that are not regular files


@pytest.fixture
def odd_files(tmp_path):
    """A folder of deliveries among which a FIFO and a link to a device
    carry the names of deliveries."""
    folder = tmp_path / "archive"
    folder.mkdir()
    (folder / "a.ags").write_bytes(SAMPLE)
    os.mkfifo(folder / "b-fifo.ags")
    os.symlink("/dev/null", folder / "c-device.ags")
    (folder / "d.ags").write_bytes(ONE_ERROR)
    return folder


REFUSED = {"b-fifo.ags": "it is a FIFO, not a regular file",
           "c-device.ags": "it is a character device, not a regular file"}

# Every kind of door a document comes in by, with the exit code of its
# refusal: the engine reading a path, and the package reading one for a
# function that takes bytes.
READERS = {
    "check": (lambda p: borelith.check(p), 3),
    "read": (lambda p: borelith.read(p), 3),
    "read_raw": (lambda p: borelith.read_raw(p), 3),
    "read_compat": (lambda p: borelith.read_compat(p), 3),
    "to_xlsx": (lambda p: borelith.to_xlsx(p, p.with_name("out.xlsx")), 3),
    "diff": (lambda p: borelith.diff(p, p.with_name("a.ags")), 3),
    "Certificate.read": (lambda p: borelith.Certificate.read(p), 3),
    "check with a dictionary": (lambda p: borelith.check(p.with_name("a.ags"), dictionary=p), 5),
    "pack": (lambda p: borelith.pack(p, p.with_name("out.zst")), 3),
    "unpack": (lambda p: borelith.unpack(p, p.with_name("out.ags")), 3),
    "lock": (lambda p: borelith.lock(p, p.with_name("out.age"), password="k", work_factor=1), 3),
    "unlock": (lambda p: borelith.unlock(p, p.with_name("out.ags"), password="k"), 3),
}


@pytest.mark.parametrize("name", REFUSED)
@pytest.mark.parametrize("reader", READERS)
def test_a_path_that_is_not_a_regular_file_is_refused_as_unreadable(odd_files, name, reader, no_hang):
    path = odd_files / name
    call, code = READERS[reader]
    with pytest.raises(borelith.Error) as e:
        call(path)
    assert e.value.exit_code == code and str(e.value).endswith(f"{path}: {REFUSED[name]}")
    assert not (odd_files / "out.xlsx").exists()


# Beside the readers, the doors whose path names what is written: an
# export's folder, a transport's file, and a file written whole.
NUL_DOORS = {
    **READERS,
    "export": (lambda p: borelith.export([p.with_name("a.ags")], p), 3),
    "pack's output": (lambda p: borelith.pack(p.with_name("a.ags"), p), 3),
    "to_xlsx's output": (lambda p: borelith.to_xlsx(SAMPLE, p), 3),
}


@pytest.mark.parametrize("reader", ["check", "read_raw", "to_xlsx", "diff", "Certificate.read", "export", "pack",
                                    "pack's output", "unpack", "lock", "unlock", "to_xlsx's output"])
def test_a_path_holding_a_nul_byte_is_refused_as_the_engine_refuses_it(tmp_path, reader):
    # No file name holds one: a file error naming the path, by the doors the
    # package reads a file for as by the engine's.
    call, code = NUL_DOORS[reader]
    with pytest.raises(borelith.FileError) as e:
        call(tmp_path / "a\0b.ags")
    assert (e.value.exit_code, str(e.value)) == (code, f"{tmp_path}/a\\0b.ags: path contains a NUL byte")
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("args, written", [
    (["check", "-j", "1", "{nul}", "a.ags"], []),
    (["export", "-j", "1", "{nul}", "-o", "out"], ["out"]),  # which lists the delivery as not read
    (["export", "-j", "1", "a.ags", "-o", "{nul}"], []),
    (["pack", "{nul}"], []),
    (["pack", "a.ags", "-o", "{nul}/a.ags.zst"], []),
    (["unpack", "{nul}", "-o", "out.ags"], []),
    (["lock", "--passphrase-env", "KEY", "--work-factor", "1", "{nul}"], []),
    (["unlock", "--passphrase-env", "KEY", "{nul}", "-o", "out.ags"], []),
], ids=["check many", "export", "export to", "pack", "pack into", "unpack", "lock", "unlock"])
def test_bor_refuses_a_path_holding_a_nul_byte_with_exit_3(tmp_path, monkeypatch, capsys, args, written):
    # No command line can hold one; a caller of bor's own entry can.
    from borelith.cli import run

    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("KEY", "k")
    (tmp_path / "a.ags").write_bytes(SAMPLE)
    code = run([arg.replace("{nul}", "a\0b.ags") for arg in args])
    assert (code, capsys.readouterr().err) == (3, "bor: error: a\\0b.ags: path contains a NUL byte\n")
    assert sorted(os.listdir(tmp_path)) == ["a.ags", *written]


# Every command that reads a file the user names, with what else it needs.
NAMED_READERS = {
    "check": [],
    "pack": [],
    "unpack": ["-o", "out.ags"],
    "lock": ["--passphrase-env", "KEY", "--work-factor", "1"],
    "unlock": ["--passphrase-env", "KEY", "-o", "out.ags"],
}


@pytest.mark.parametrize("name", REFUSED)
@pytest.mark.parametrize("command", NAMED_READERS)
def test_bor_refuses_a_named_fifo_or_device_with_exit_3(odd_files, name, command):
    before = sorted(os.listdir(odd_files))
    out = run_bor(command, *NAMED_READERS[command], odd_files / name, cwd=odd_files, env={"KEY": "k"}, timeout=30)
    assert (out.returncode, out.stdout) == (3, b"")
    assert out.stderr.decode() == f"bor: error: {odd_files / name}: {REFUSED[name]}\n"
    assert sorted(os.listdir(odd_files)) == before


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_bor_check_of_a_folder_reports_what_is_not_a_file_and_goes_on(odd_files, jobs, pooled):
    out = run_bor("check", "-j", jobs, odd_files, env=pooled, timeout=30)
    assert out.returncode == 3
    errors = out.stderr.decode().splitlines()
    assert errors == [f"bor: error: {odd_files / name}: {why}" for name, why in REFUSED.items()]
    assert f"{odd_files / 'd.ags'}: invalid" in out.stdout.decode()
    assert "4\t1\t1\t2\t" in out.stdout.decode()  # files, valid, invalid, not checked


def test_check_many_and_its_certificates_never_block_on_a_fifo(odd_files, no_hang):
    os.mkfifo(odd_files / "a.ags.idx")  # where a.ags's certificate goes
    items = {os.path.basename(i.path): i for i in borelith.check_many([odd_files], jobs=1, certificates=True)}
    assert [(n, items[n].exit_code) for n in sorted(items)] == [
        ("a.ags", 0), ("b-fifo.ags", 3), ("c-device.ags", 3), ("d.ags", 1)]
    assert str(items["b-fifo.ags"].error) == f"{odd_files / 'b-fifo.ags'}: {REFUSED['b-fifo.ags']}"
    assert "it is a FIFO, not a regular file" in str(items["a.ags"].certificate_error)
    assert (odd_files / "a.ags.idx").is_fifo()


def test_an_export_lists_what_is_not_a_file_as_not_read(odd_files, tmp_path, no_hang):
    pytest.importorskip("pyarrow")
    result = borelith.export([odd_files], tmp_path / "out", jobs=1)
    assert (result.deliveries, result.exported, result.failed, result.exit_code) == (4, 1, 2, 3)


def test_bor_check_dash_reads_standard_input_and_a_named_pipe_is_refused(tmp_path):
    # A pipeline checks through "-": /dev/stdin names the pipe itself, which
    # is not a regular file.
    piped = subprocess.run([str(BOR), "check", "-"], input=ONE_ERROR, capture_output=True, timeout=30, check=False)
    assert piped.returncode == 1 and piped.stdout.decode().startswith("<stdin>: invalid (AGS 4.1.1, exact): 1 error")
    named = subprocess.run([str(BOR), "check", "/dev/stdin"], input=SAMPLE, capture_output=True, timeout=30,
                           check=False)
    assert named.returncode == 3 and named.stderr.decode().endswith(": it is a FIFO, not a regular file\n")


# What cannot be checked on standard input, named as its verdict would be.
STDIN_FAILURES = {
    "closed": (dict(preexec_fn=lambda: os.close(0)), 3, "standard input is not open"),
    "not AGS4": (dict(input=b"hello"), 4, "not a parseable AGS4 file: no GROUP rows found"),
}


@pytest.mark.parametrize("case", STDIN_FAILURES)
def test_bor_check_dash_fails_in_one_line_naming_stdin(case):
    how, code, message = STDIN_FAILURES[case]
    out = subprocess.run([str(BOR), "check", "-"], capture_output=True, timeout=30, check=False, **how)
    assert (out.returncode, out.stdout) == (code, b"")
    assert out.stderr.decode() == f"bor: error: <stdin>: {message}\n"


# ---------------------------------------------------------------- terminal text

# A cell that sets the window title and clears the screen.
HOSTILE = "\x1b]0;owned\x07\x1b[2J"
SHOWN = r"\u{1b}]0;owned\u{7}\u{1b}[2J"


def test_bor_diff_shows_control_characters_in_cells_escaped(tmp_path):
    (tmp_path / "a.ags").write_bytes(SAMPLE)
    row = b'"DATA","BH00002","CP","524211.20","179817.64","28.77","",'
    (tmp_path / "b.ags").write_bytes(replaced(row, row.replace(b'""', f'"{HOSTILE}"'.encode())))
    out = run_bor("diff", "a.ags", "b.ags", cwd=tmp_path)
    assert out.returncode == 1 and b"\x1b" not in out.stdout and b"\x07" not in out.stdout
    assert f"  ~ BH00002 (line 58 -> 58): LOCA_REM '' -> {SHOWN}\n" in out.stdout.decode()


@pytest.fixture
def hostile_names(tmp_path):
    """Invalid deliveries, and one that cannot be read, named with control
    characters."""
    for name in (f"clear{HOSTILE}.ags", "two\nlines.ags"):
        (tmp_path / name).write_bytes(ONE_ERROR)
    os.symlink("missing", tmp_path / "tab\there.ags")
    return tmp_path


def test_bor_check_shows_control_characters_in_file_names_escaped(hostile_names):
    out = run_bor("check", "-j", "1", hostile_names, timeout=30)
    stdout, stderr = out.stdout.decode(), out.stderr.decode()
    assert out.returncode == 3
    assert f"{hostile_names}/clear{SHOWN}.ags: invalid" in stdout
    assert f"{hostile_names}/two\\nlines.ags: invalid" in stdout
    assert stderr == f"bor: error: {hostile_names}/tab\\there.ags: No such file or directory (os error 2)\n"
    assert not {"\x1b", "\x07"} & set(stdout + stderr)
    one = run_bor("check", f"missing{HOSTILE}.ags", cwd=hostile_names)
    assert one.returncode == 3 and one.stderr.decode().startswith(f"bor: error: missing{SHOWN}.ags: ")


def test_a_terminal_shows_control_characters_in_file_names_escaped(hostile_names):
    code, shown = in_terminal(["check", "-j", "1", "."], hostile_names, env={"BOR_PROGRESS_AFTER": "60"})
    assert code == 3
    assert b"\x1b]0;owned" not in shown and b"\x1b[2J" not in shown
    assert SHOWN.encode() in shown and b"two\\nlines.ags" in shown and b"tab\\there.ags" in shown


# Beside the C0 controls, DEL and the C1 controls: U+009B opens a control
# sequence as ESC [ does on terminals that take 8-bit controls.
CONTROLS = HOSTILE + "\x7f\x9b2J"
ESCAPES = str.maketrans({"\x1b": r"\u{1b}", "\x07": r"\u{7}", "\x7f": r"\u{7f}", "\x9b": r"\u{9b}"})


@pytest.fixture
def hostile_cell(tmp_path):
    row = b'"DATA","BH00002","CP","524211.20","179817.64","28.77","",'
    (tmp_path / "site.ags").write_bytes(replaced(row, row.replace(b'""', f'"{CONTROLS}"'.encode())))
    return tmp_path


def test_bor_read_shows_a_cell_escaped_on_a_terminal_and_byte_for_byte_elsewhere(hostile_cell):
    csv = borelith.read_raw(hostile_cell / "site.ags")["LOCA"].to_csv()
    assert CONTROLS in csv
    piped = run_bor("read", "site.ags", "LOCA", cwd=hostile_cell)
    assert (piped.returncode, piped.stdout) == (0, csv.encode())
    # On a terminal: the same lines, each escaped as every other line bor shows.
    code, shown = in_terminal(["read", "site.ags", "LOCA"], hostile_cell)
    assert (code, shown.decode().replace("\r\n", "\n")) == (0, csv.translate(ESCAPES))


def test_bor_fix_to_standard_output_shows_the_document_escaped_on_a_terminal_only(hostile_cell):
    fixed = borelith.fix(hostile_cell / "site.ags").data
    assert CONTROLS.encode() in fixed and b"\r\n" in fixed
    piped = run_bor("fix", "site.ags", "-o", "-", cwd=hostile_cell)
    assert (piped.returncode, piped.stdout) == (0, fixed)
    # The terminal shows the ledger, uncoloured, after the document.
    code, shown = in_terminal(["fix", "site.ags", "-o", "-"], hostile_cell, env={"NO_COLOR": "1"})
    assert code == 0 and shown.replace(b"\r\r\n", b"\r\n").startswith(fixed.decode().translate(ESCAPES).encode())
    assert not {0x1b, 0x07, 0x7f} & set(shown)


def test_bor_read_json_escapes_every_control_character(hostile_cell):
    out = run_bor("read", "--json", "site.ags", "LOCA", cwd=hostile_cell)
    assert out.returncode == 0 and json.loads(out.stdout)[1]["LOCA_REM"] == CONTROLS
    assert r'"LOCA_REM": "\u001b]0;owned\u0007\u001b[2J\u007f\u009b2J",' in out.stdout.decode()
