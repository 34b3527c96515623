"""The bor command line as users run it: the installed console script in a
subprocess (exit codes, stdout, stderr, files written), and under a
pseudo-terminal where colours, the progress bar and the passphrase prompt
matter."""
import io
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import zipfile

import pytest

import borelith
from conftest import AGS3, BOR, ONE_ERROR, ONE_WARNING, OTHER_TYPE, OTHER_UNIT, REVISED, SAMPLE, in_terminal, replaced, run_bor

# A value under 2DP whose only fix rounds it: a risky fix.
ROUNDED = replaced(b'"0.00","3.12"', b'"0.005","3.12"')
DUPLICATE_HEADING = b'"GROUP","PROJ"\r\n"HEADING","PROJ_ID","PROJ_ID"\r\n"UNIT","",""\r\n"TYPE","ID","ID"\r\n' \
                    b'"DATA","1","2"\r\n'
ESC = b"\x1b["


bor = run_bor


@pytest.fixture
def work(tmp_path):
    for name, data in {"site.ags": SAMPLE, "err.ags": ONE_ERROR, "warn.ags": ONE_WARNING, "rev.ags": REVISED,
                       "unit.ags": OTHER_UNIT, "ags3.ags": AGS3, "hello.ags": b"hello", "rounded.ags": ROUNDED,
                       "dup.ags": DUPLICATE_HEADING}.items():
        (tmp_path / name).write_bytes(data)
    return tmp_path


def text(out):
    return out.decode("utf-8")


# ---------------------------------------------------------------- check

def test_check_reports_the_verdict_and_findings_by_rule_and_group(work):
    ok = bor("check", "site.ags", cwd=work)
    assert (ok.returncode, ok.stderr) == (0, b"")
    assert text(ok.stdout) == "site.ags: valid (AGS 4.1.1, exact): no findings\n"

    bad = bor("check", "--warnings", "err.ags", cwd=work)
    assert (bad.returncode, bad.stderr) == (1, b"")
    assert text(bad.stdout) == (
        "err.ags: invalid (AGS 4.1.1, exact): 1 error\n"
        "  AGS Format Rule 8: 1 error\n"
        "    GEOL\n"
        '      line 64: Value "0.0" in GEOL_TOP does not match its declared TYPE "2DP".\n'
    )
    warned = bor("check", "-w", "--warnings-as-errors", "warn.ags", cwd=work)
    assert warned.returncode == 1
    assert "Warning (Related to Rule 8): 1 warning\n    GEOL\n      line 63: " in text(warned.stdout)


@pytest.mark.parametrize("fmt", ["json", "ndjson"])
def test_check_prints_the_engines_texts(work, fmt, monkeypatch):
    monkeypatch.chdir(work)
    out = bor("check", "--format", fmt, "--warnings", "--fyi", "err.ags")
    result = borelith.check("err.ags", warnings=True, fyi=True)
    assert out.returncode == 1
    assert out.stdout == (result.to_json() + "\n" if fmt == "json" else result.to_ndjson()).encode()


def test_check_takes_the_engines_options(work):
    forced = bor("check", "--edition", "4.2", "--fyi", "site.ags", cwd=work)
    assert forced.returncode == 0 and "(AGS 4.2, forced)" in text(forced.stdout)
    latin = work / "latin.ags"
    latin.write_bytes(replaced(b"Northfield", "Nörthfield".encode("windows-1252")))
    read = bor("check", "--encoding", "windows-1252", "--format", "json", latin)
    assert read.stdout == (borelith.check(latin, encoding="windows-1252").to_json() + "\n").encode()
    missing = work / "missing.json"
    custom = bor("check", "--dict", missing, "site.ags", cwd=work)
    assert custom.returncode == 5
    assert text(custom.stderr) == f"bor: error: {_error(borelith.check, work / 'site.ags', dictionary=missing)}\n"


def test_check_with_certificates_writes_then_trusts_them(work):
    first = bor("check", "--cert", "site.ags", cwd=work)
    assert first.returncode == 0 and "answered" not in text(first.stdout)
    assert borelith.Certificate.read(work / "site.ags.idx").is_fresh_for(work / "site.ags")
    again = bor("check", "--cert", "site.ags", cwd=work)
    assert text(again.stdout) == "site.ags: valid (AGS 4.1.1, exact): no findings; answered by its certificate\n"


def archive(root, count=6):
    """A folder of generated deliveries: clean ones (every one a different
    file), two invalid ones in a subfolder, and one that is not AGS4."""
    folder = root / "archive"
    (folder / "2024").mkdir(parents=True)
    for i in range(count):
        (folder / f"site{i:02}.ags").write_bytes(SAMPLE.replace(b"28.77", f"{28 + i / 100:.2f}".encode()))
    (folder / "2024" / "bad.ags").write_bytes(ONE_ERROR)
    (folder / "2024" / "bad2.AGS").write_bytes(ONE_ERROR)
    (folder / "2024" / "notes.ags").write_bytes(b"hello")
    (folder / "readme.txt").write_text("not a delivery")
    return folder


def test_check_of_a_folder_in_parallel(tmp_path, pooled):
    folder = archive(tmp_path)
    out = bor("check", "--jobs", "3", "archive", cwd=tmp_path, env=pooled)
    assert out.returncode == 4  # the worst: a file that is not AGS4
    report = text(out.stdout)
    assert report.startswith("archive/2024/bad.ags: invalid (AGS 4.1.1, exact): 1 error\n")
    assert "archive/2024/bad2.AGS: invalid" in report and "site00" not in report
    assert "Summary\nfiles\tvalid\tinvalid\tnot checked\terrors\twarnings\tFYI\n9\t6\t2\t1\t2\t0\t0\n" in report
    assert re.search(r"\n[0-9.]+ MB in [0-9.]+ s \([0-9.]+ MB/s\), 3 processes\n$", report)
    assert text(out.stderr) == "bor: error: archive/2024/notes.ags: not a parseable AGS4 file: no GROUP rows found\n"
    # As few files as these are checked in bor itself, as the summary says.
    here = text(bor("check", "--jobs", "3", "archive", cwd=tmp_path).stdout)
    assert re.search(r"\n[0-9.]+ MB in [0-9.]+ s \([0-9.]+ MB/s\), 1 process\n$", here)
    assert here.rsplit("\n", 2)[0] == report.rsplit("\n", 2)[0]

    (tmp_path / "empty").mkdir()
    empty = bor("check", "empty", cwd=tmp_path)
    assert (empty.returncode, text(empty.stderr)) == (0, "bor: warning: no .ags files in empty\n")

    valid_only = bor("check", "-j", "2", *sorted(folder.glob("site*.ags")))
    assert valid_only.returncode == 0 and "\n6\t6\t0\t0\t0\t0\t0\n" in text(valid_only.stdout)

    as_json = bor("check", "--jobs", "2", "--format", "json", folder)
    documents = json.loads(as_json.stdout)
    assert [d["file"] for d in documents] == [str(p) for p in borelith.ags_files(folder) if "notes" not in p]
    bad = next(d for d in documents if d["file"].endswith("bad.ags"))
    assert bad == json.loads(borelith.check(folder / "2024" / "bad.ags").to_json())

    as_ndjson = bor("check", "--jobs", "2", "--format", "ndjson", folder)
    lines = [json.loads(line) for line in text(as_ndjson.stdout).splitlines()]
    engine = json.loads(borelith.check(folder / "2024" / "bad.ags").to_ndjson())
    assert lines == [{"file": str(folder / "2024" / n), **engine} for n in ("bad.ags", "bad2.AGS")]


# ---------------------------------------------------------------- failures


def _error(call, *args, **kwargs):
    with pytest.raises(borelith.Error) as caught:
        call(*args, **kwargs)
    return str(caught.value)


FAILURES = [
    # (arguments, exit code, the package call that fails the same way, run in
    # the same folder)
    (["check", "missing.ags"], 3, lambda: _error(borelith.check, "missing.ags")),
    (["check", "hello.ags"], 4, lambda: _error(borelith.check, "hello.ags")),
    (["check", "ags3.ags"], 4, lambda: _error(borelith.check, "ags3.ags")),
    (["check", "--edition", "5.0", "site.ags"], 5, lambda: _error(borelith.check, "site.ags", edition="5.0")),
    (["check", "--encoding", "klingon", "site.ags"], 5,
     lambda: _error(borelith.check, "site.ags", encoding="klingon")),
    (["fix", "missing.ags", "-o", "out.ags"], 3, lambda: _error(borelith.fix, "missing.ags")),
    (["fix", "site.ags", "-o", "site.ags"], 5,
     lambda: "destination site.ags is the same file as source site.ags; nothing was written"),
    (["read", "dup.ags", "PROJ"], 4, lambda: _error(borelith.read_raw, "dup.ags")),
    (["read", "hello.ags", "LOCA"], 4, lambda: _error(borelith.check, "hello.ags")),
    (["read", "ags3.ags", "LOCA"], 4, lambda: _error(borelith.check, "ags3.ags")),
    (["read", "site.ags", "NOPE"], 5,
     lambda: "site.ags has no group NOPE; it holds PROJ, TRAN, UNIT, TYPE, ABBR, LOCA, GEOL, SAMP, ISPT"),
    (["merge", "site.ags", "unit.ags", "-o", "out.ags"], 6,
     lambda: _error(borelith.merge, ["site.ags", "unit.ags"])),
    (["merge", "site.ags", "rev.ags", "-o", "out.ags", "--on-type-clash", "guess"], 5,
     lambda: _error(borelith.merge, ["site.ags", "rev.ags"], on_type_clash="guess")),
    (["diff", "site.ags", "hello.ags"], 4, lambda: _error(borelith.diff, "site.ags", "hello.ags")),
    (["convert", "hello.ags", "out.ags"], 5, lambda: "cannot convert hello.ags to out.ags: give an .ags file and "
     "an .xlsx file, or a workbook (.xlsx, .xls, .xlsb, .ods) and an .ags file"),
    (["convert", "hello.ags", "out.xlsx"], 6, lambda: _error(borelith.to_xlsx, "hello.ags")),
    (["unpack", "site.ags", "-o", "out.ags"], 6, lambda: _error(borelith.unpack, "site.ags", "out.ags")),
    (["dict", "groups", "--edition", "3.1"], 5, lambda: _error(borelith.groups, "3.1")),
]


@pytest.mark.parametrize("args, code, message", FAILURES, ids=[" ".join(f[0][:2]) for f in FAILURES])
def test_a_failure_is_one_line_with_the_engines_message_and_exit_code(work, args, code, message, monkeypatch):
    monkeypatch.chdir(work)
    out = bor(*args, cwd=work)
    assert (out.returncode, out.stdout) == (code, b"")
    assert text(out.stderr) == f"bor: error: {message()}\n"
    assert not (work / "out.ags").exists()


# A spreadsheet program's "Unicode text" is UTF-16 behind its byte-order
# mark. Read with the default encoding it is refused with the option that
# reads it, in the package's spelling and in bor's; the raw reading, which
# takes UTF-8 only, says so instead.
@pytest.mark.parametrize("codec, label, mark", [("utf-16-le", "utf-16le", "FF FE"), ("utf-16-be", "utf-16be", "FE FF")])
def test_a_utf16_file_is_refused_naming_its_encoding(tmp_path, codec, label, mark):
    (tmp_path / "unicode.ags").write_bytes(bytes.fromhex(mark) + SAMPLE.decode().encode(codec))
    what = f"it is {label.upper()} text (it begins with the byte-order mark {mark})"
    refusal = f'not a parseable AGS4 file: {what}; read it with encoding="{label}" (bor: --encoding {label})'
    for args in (["check", "unicode.ags"], ["fix", "unicode.ags", "-o", "out.ags"],
                 ["merge", "unicode.ags", "unicode.ags", "-o", "out.ags"], ["diff", "unicode.ags", "unicode.ags"]):
        out = bor(*args, cwd=tmp_path)
        assert (out.returncode, text(out.stderr)) == (4, f"bor: error: unicode.ags: {refusal}\n"), args
    with pytest.raises(borelith.NotAGS4Error) as e:
        borelith.check(tmp_path / "unicode.ags")
    assert str(e.value) == f"{tmp_path / 'unicode.ags'}: {refusal}"
    # As advised, it reads: the sample's content, its mark a Rule 1 finding.
    read = bor("check", "--encoding", label, "unicode.ags", cwd=tmp_path)
    assert (read.returncode, text(read.stdout).splitlines()[:2]) == (
        1, ["unicode.ags: invalid (AGS 4.1.1, exact): 1 error", "  AGS Format Rule 1: 1 error"])
    assert borelith.check(tmp_path / "unicode.ags", encoding=label).errors == 1
    raw = bor("read", "unicode.ags", "LOCA", cwd=tmp_path)
    assert (raw.returncode, text(raw.stderr)) == (
        4, f"bor: error: unicode.ags: not a parseable AGS4 file: {what}; only UTF-8 is read here: save it as "
           "UTF-8\n")


# UTF-32 is named as such, and read by no option: every command that reads
# the file says so in one line, with what would make it read.
@pytest.mark.parametrize("codec, name, mark", [("utf-32-le", "UTF-32LE", "FF FE 00 00"),
                                               ("utf-32-be", "UTF-32BE", "00 00 FE FF")])
def test_a_utf32_file_is_refused_naming_its_encoding(tmp_path, codec, name, mark):
    (tmp_path / "wide.ags").write_bytes(bytes.fromhex(mark) + SAMPLE.decode().encode(codec))
    what = f"not a parseable AGS4 file: it is {name} text (it begins with the byte-order mark {mark})"
    for args, advice in ((["check", "wide.ags"], "UTF-32 is not read"),
                         (["check", "--encoding", "utf-16le", "wide.ags"], "UTF-32 is not read"),
                         (["fix", "wide.ags", "-o", "out.ags"], "UTF-32 is not read"),
                         (["read", "wide.ags", "LOCA"], "only UTF-8 is read here")):
        out = bor(*args, cwd=tmp_path)
        assert (out.returncode, text(out.stderr)) == (4, f"bor: error: wide.ags: {what}; {advice}: save it as "
                                                         "UTF-8\n"), args
    assert not (tmp_path / "out.ags").exists()


# Outputs that cannot be written (beneath a file, not a folder) and inputs
# that are folders: file errors (3) that name the path, not refusals.
UNWRITABLE = [
    ["fix", "site.ags", "-o", "site.ags/out.ags"],
    ["merge", "site.ags", "rev.ags", "-o", "site.ags/out.ags"],
    ["convert", "site.ags", "site.ags/out.xlsx"],
    ["report", "site.ags", "-o", "site.ags/out.html"],
    ["export", "site.ags", "-o", "site.ags/out"],
    ["pack", "site.ags", "-o", "site.ags/out.zst"],
    ["lock", "--passphrase-env", "SITE_KEY", "--work-factor", "1", "site.ags", "-o", "site.ags/out.age"],
    ["pack", "dir", "-o", "out.zst"],
    ["unpack", "folder", "-o", "out.ags"],
    ["unlock", "--passphrase-env", "SITE_KEY", "folder", "-o", "out.ags"],
]


@pytest.mark.parametrize("args", UNWRITABLE, ids=[f"{a[0]} {a[-1]}" for a in UNWRITABLE])
def test_a_file_that_cannot_be_read_or_written_is_a_file_error_naming_it(work, args):
    (work / "folder").mkdir()
    (work / "dir").mkdir()  # a name the system's text "Is a directory" holds
    out = bor(*args, cwd=work, env={"SITE_KEY": "k"})
    assert (out.returncode, out.stdout) == (3, b"")
    path = next((a for a in ("folder", "dir") if a in args), args[-1])
    assert re.fullmatch(rf"bor: error: [^\n]*{re.escape(path)}: [^\n]+\n", text(out.stderr))
    assert sorted(p.name for p in work.iterdir() if p.name.startswith(("out", ".out"))) == []


# A document that cannot be accepted, in every command that reads one, as
# whichever of the inputs: the failure names that file, once.
UNREADABLE = [
    (["check", "hello.ags"], "hello.ags", 4),
    (["check", "ags3.ags"], "ags3.ags", 4),
    (["check", "site.ags", "hello.ags"], "hello.ags", 4),
    (["fix", "hello.ags", "-o", "out.ags"], "hello.ags", 4),
    (["report", "hello.ags", "-o", "out.html"], "hello.ags", 4),
    (["convert", "hello.ags", "out.xlsx"], "hello.ags", 6),
    (["convert", "hello.xlsx", "out.ags"], "hello.xlsx", 6),
    (["read", "dup.ags", "PROJ"], "dup.ags", 4),
    (["diff", "hello.ags", "site.ags"], "hello.ags", 4),
    (["diff", "site.ags", "ags3.ags"], "ags3.ags", 4),
    (["merge", "hello.ags", "site.ags", "-o", "out.ags"], "hello.ags", 4),
    (["merge", "site.ags", "rev.ags", "ags3.ags", "-o", "out.ags"], "ags3.ags", 4),
    (["export", "hello.ags", "-o", "out"], "hello.ags", 4),
    (["unpack", "hello.ags", "-o", "out.ags"], "hello.ags", 6),
    (["unlock", "--passphrase-env", "SITE_KEY", "hello.ags", "-o", "out.ags"], "hello.ags", 6),
]


@pytest.mark.parametrize("args, name, code", UNREADABLE, ids=[" ".join(a[0]) for a in UNREADABLE])
def test_a_document_that_cannot_be_accepted_is_named_in_its_failure(work, args, name, code):
    (work / "hello.xlsx").write_bytes(b"hello")
    out = bor(*args, cwd=work, env={"SITE_KEY": "k"})
    assert out.returncode == code
    errors = [line for line in text(out.stderr).splitlines() if line.startswith("bor: error: ")]
    assert len(errors) == 1 and errors[0].startswith(f"bor: error: {name}: ") and errors[0].count(name) == 1, errors


# A file named in a legacy encoding, named to every command that opens one:
# one rule, the refusal that shows the name's bytes.
LEGACY = os.fsdecode(b"caf\xe9.ags")
LEGACY_NAMED = [["check", LEGACY], ["read", LEGACY, "LOCA"], ["fix", LEGACY, "-o", "out.ags"],
                ["report", LEGACY, "-o", "out.html"], ["pack", LEGACY, "-o", "out.zst"], ["diff", "site.ags", LEGACY],
                ["merge", "site.ags", LEGACY, "-o", "out.ags"], ["convert", LEGACY, "out.xlsx"]]


@pytest.mark.parametrize("args", LEGACY_NAMED, ids=lambda a: a[0])
def test_a_file_named_in_a_legacy_encoding_is_refused_by_every_command(work, args):
    (work / LEGACY).write_bytes(SAMPLE)
    out = bor(*args, cwd=work)
    assert (out.returncode, out.stdout) == (3, b"")
    assert text(out.stderr) == "bor: error: caf\\xe9.ags: the name is not valid UTF-8, and borelith opens only UTF-8 paths\n"
    assert not [p for p in work.iterdir() if p.name.startswith("out")]


# bor where pyarrow, which report and export need, is not installed (a
# package of that name that is not there stands in front of it).
MISSING_PYARROW = [
    (["report", "site.ags", "-o", "out/site.html"], "report() needs pyarrow, which is not installed: "
                                                     "pip install 'borelith[report]'"),
    (["export", "site.ags", "-o", "out"], "export needs pyarrow, which is not installed: pip install 'borelith[arrow]'"),
]


@pytest.mark.parametrize("args, message", MISSING_PYARROW, ids=[a[0] for a, _ in MISSING_PYARROW])
def test_a_missing_library_is_one_line_naming_what_to_install(work, args, message):
    absent = work / "without" / "pyarrow"
    absent.mkdir(parents=True)
    (absent / "__init__.py").write_text("raise ModuleNotFoundError(\"No module named 'pyarrow'\", name='pyarrow')\n")
    out = bor(*args, cwd=work, env={"PYTHONPATH": str(absent.parent)})
    assert (out.returncode, out.stdout, text(out.stderr)) == (5, b"", f"bor: error: {message}\n")
    assert not (work / "out").exists()


# Commands printing to standard output in each way bor has: the engine's
# text, report lines, a table, and click's own (help and version); with
# standard output buffered, as it is unless PYTHONUNBUFFERED is set, and a
# few without.
FULL_DISK = [(args, True) for args in (["read", "site.ags", "LOCA"], ["check", "site.ags"], ["dict", "headings", "LOCA"],
                                       ["version"], ["--help"], ["check", "--help"], ["--version"], [])]
FULL_DISK += [(["read", "site.ags", "LOCA"], False), (["check", "--help"], False)]


@pytest.mark.parametrize("args, buffered", FULL_DISK,
                         ids=[" ".join(a) + ("" if b else " unbuffered") for a, b in FULL_DISK])
def test_standard_output_that_cannot_be_written_is_one_line(work, args, buffered):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONUNBUFFERED"}
    if not buffered:
        env["PYTHONUNBUFFERED"] = "1"
    with open("/dev/full", "wb") as full:  # a disk that is full
        out = subprocess.run([str(BOR), *args], cwd=work, stdout=full, stderr=subprocess.PIPE, env=env, timeout=60,
                             check=False)
    assert (out.returncode, text(out.stderr)) == (3, "bor: error: standard output: No space left on device "
                                                     "(os error 28)\n")


# bor started with a standard descriptor closed (">&-"): a closed standard
# output is one that cannot be written, whoever writes to it (click's help
# included); a closed standard error takes the report quietly; a closed
# standard input gives what no terminal gives.
CLOSED = [
    (">&-", ["check", "site.ags"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["read", "site.ags", "LOCA"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["dict", "headings", "LOCA"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["version"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["fix", "err.ags", "-o", "-"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["check", "--help"], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", [], 3, "bor: error: standard output: Bad file descriptor (os error 9)\n"),
    (">&-", ["check", "hello.ags"], 4, "bor: error: hello.ags: not a parseable AGS4 file: no GROUP rows found\n"),
    ("2>&-", ["fix", "err.ags", "-o", "-"], 0, None),
    ("2>&-", ["check", "hello.ags"], 4, None),
    ("<&-", ["lock", "site.ags"], 5, "bor: error: no passphrase: run on a terminal to be asked for it, or give "
                                     "--passphrase-env NAME or --passphrase-file PATH\n"),
]


@pytest.mark.parametrize("closed, args, code, stderr", CLOSED, ids=[" ".join([*c[1][:2], c[0]]) for c in CLOSED])
def test_a_closed_standard_descriptor_ends_bor_as_its_failure_would(work, closed, args, code, stderr):
    out = subprocess.run(["bash", "-c", f'exec "$@" {closed}', "bash", str(BOR), *args], cwd=work,
                         capture_output=True, timeout=60, check=False)
    assert out.returncode == code, text(out.stderr)
    if stderr is not None:
        assert text(out.stderr) == stderr
    if args == ["fix", "err.ags", "-o", "-"] and code == 0:
        assert out.stdout == borelith.fix(work / "err.ags").data
    assert not {p.name for p in work.iterdir()} - {"site.ags", "err.ags", "warn.ags", "rev.ags", "unit.ags",
                                                   "ags3.ags", "hello.ags", "rounded.ags", "dup.ags"}


@pytest.mark.parametrize("args", [["check", "--bogus", "site.ags"], ["check"], ["nonsense"],
                                  ["check", "--format", "xml", "site.ags"], ["check", "--jobs", "0", "site.ags"]])
def test_bad_usage_exits_2_with_one_line(work, args):
    out = bor(*args, cwd=work)
    assert (out.returncode, out.stdout) == (2, b"")
    assert re.fullmatch(r"bor: error: .+ \(try 'bor( check)? --help'\)\n", text(out.stderr))


# ---------------------------------------------------------------- the other jobs


def test_fix_writes_the_fixed_document_and_prints_the_ledger(work):
    out = bor("fix", "err.ags", "-o", "fixed.ags", cwd=work)
    assert (out.returncode, out.stderr) == (0, b"")
    assert text(out.stdout) == "err.ags -> fixed.ags: 1 fix (AGS 4.1.1)\n" \
                               "  line 64: Reformat 0.0 → 0.00 to match TYPE 2DP (Rule 8)\n"
    assert (work / "fixed.ags").read_bytes() == borelith.fix(work / "err.ags").data

    safe = bor("fix", "rounded.ags", "-o", "safe.ags", cwd=work)
    assert safe.returncode == 1  # the only fix is risky: the error stays
    assert text(safe.stdout) == (
        "rounded.ags -> safe.ags: 0 fixes (AGS 4.1.1)\n"
        "1 risky fix not applied; --risky applies them\n"
        "Left to fix by hand: 1 finding\n"
        "  AGS Format Rule 8: 1 error\n    GEOL\n"
        '      line 64: Value "0.005" in GEOL_TOP does not match its declared TYPE "2DP".\n'
    )
    risky = bor("fix", "--risky", "rounded.ags", "-o", "-", cwd=work)
    assert risky.returncode == 0
    assert risky.stdout == borelith.fix(work / "rounded.ags", risky=True).data
    assert text(risky.stderr) == "rounded.ags -> stdout: 1 fix (AGS 4.1.1)\n" \
                                 "  line 64: Reformat 0.005 → 0.01 to match TYPE 2DP (Rule 8) (risky)\n"


# A rule that no fix answers in either filter (a rule the standard does not
# have, one it has without a fix, an id in other letters) is refused naming
# the rules that fixes answer: an empty ledger would read as nothing to fix.
@pytest.mark.parametrize("args, name, rule", [
    (["--only", "99"], "only", "99"),
    (["--risky", "--only", "8", "--only", "19a"], "only", "19a"),
    (["--exclude", "2A"], "exclude", "2A"),
])
def test_fix_refuses_a_rule_that_no_fix_answers(work, args, name, rule):
    out = bor("fix", *args, "err.ags", "-o", "out.ags", cwd=work)
    message = f'{name} names rule "{rule}", which no fix answers; the rules with fixes are 1, 2a, 4, 5, 6, 7, 8, ' \
              "11a, 11b and 16"
    assert (out.returncode, out.stdout, text(out.stderr)) == (5, b"", f"bor: error: {message}\n")
    assert not (work / "out.ags").exists()
    with pytest.raises(borelith.ArgumentError) as caught:
        borelith.fix(work / "err.ags", **{name: [a for a in args if a not in ("--risky", f"--{name}")]})
    assert str(caught.value) == message


@pytest.mark.parametrize("fmt", ["csv", "json"])
def test_read_prints_the_engines_rendering_byte_for_byte(work, fmt):
    out = bor("read", "site.ags", "LOCA", f"--{fmt}", cwd=work)
    group = borelith.read_raw(work / "site.ags")["LOCA"]
    assert (out.returncode, out.stderr) == (0, b"")
    assert out.stdout == (group.to_csv() if fmt == "csv" else group.to_json()).encode()
    recovered = bor("read", "--recover-duplicate-headings", "dup.ags", "PROJ", "--json", cwd=work)
    assert json.loads(recovered.stdout) == [{"PROJ_ID": "1", "PROJ_ID__2": "2"}]


def test_convert_goes_both_ways_by_extension(work):
    there = bor("convert", "site.ags", "site.xlsx", cwd=work)
    assert (there.returncode, there.stderr) == (0, b"")
    assert text(there.stdout) == "site.ags -> site.xlsx: 9 sheets, 123 DATA rows\n"
    back = bor("convert", "site.xlsx", "back.ags", cwd=work)
    assert back.returncode == 0
    assert (work / "back.ags").read_bytes() == borelith.from_workbook(work / "site.xlsx").data
    assert bor("diff", "site.ags", "back.ags", cwd=work).returncode == 0
    some = bor("convert", "--group", "LOCA", "--group", "PROJ", "site.ags", "some.xlsx", cwd=work)
    assert text(some.stdout).startswith("site.ags -> some.xlsx: 2 sheets")


def test_dates_of_a_workbook_are_laid_out_as_their_unit_and_pass_the_check(work):
    # The sample's workbook as a spreadsheet user leaves it: the start dates
    # and sampling times held as dates, under UNITs of another layout.
    import datetime

    import openpyxl
    assert bor("convert", "site.ags", "site.xlsx", cwd=work).returncode == 0
    book = openpyxl.load_workbook(work / "site.xlsx")
    layouts = {"LOCA": ("LOCA_STAR", "dd/mm/yyyy", "DD/MM/YYYY"),
               "SAMP": ("SAMP_DTIM", "dd/mm/yyyy hh:mm", "DD/MM/YYYY HH:MM")}
    for group, (heading, unit, number_format) in layouts.items():
        sheet = book[group]
        column = next(c.column for c in sheet[1] if c.value == heading)
        sheet.cell(2, column).value = unit
        for row in range(4, sheet.max_row + 1):
            cell = sheet.cell(row, column)
            if cell.value:
                cell.value = datetime.datetime.fromisoformat(cell.value)
                cell.number_format = number_format
    for unit in ("dd/mm/yyyy", "dd/mm/yyyy hh:mm"):
        book["UNIT"].append(["DATA", unit, "date as " + unit])
    book.save(work / "dated.xlsx")

    out = bor("convert", "dated.xlsx", "dated.ags", cwd=work)
    assert (out.returncode, out.stderr) == (0, b"")
    written = (work / "dated.ags").read_bytes()
    assert b'"BH00002","CP","524211.20","179817.64","28.77","","28.79","02/02/2026"\r\n' in written
    assert b'"0.95","01/01/2026 09:32",""\r\n' in written
    check = bor("check", "dated.ags", cwd=work)
    assert text(check.stdout) == "dated.ags: valid (AGS 4.1.1, exact): no findings\n"


def _xlsx_naming_one_shared_string(text, cells):
    """An XLSX whose sheet LOCA has `cells` DATA rows, each naming the one
    shared string `text`."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    package_rel = "http://schemas.openxmlformats.org/package/2006/relationships"

    def inline(ref, value):
        return f'<c r="{ref}" t="inlineStr"><is><t>{value}</t></is></c>'
    rows = f'<row r="1">{inline("A1", "HEADING")}{inline("B1", "LOCA_ID")}</row>' + "".join(
        f'<row r="{r}">{inline(f"A{r}", "DATA")}<c r="B{r}" t="s"><v>0</v></c></row>' for r in range(2, cells + 2))
    parts = {
        "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": f'<Relationships xmlns="{package_rel}"><Relationship Id="rId1" Type="{rel}/officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                           '<sheet name="LOCA" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<Relationships xmlns="{package_rel}">'
                                      f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                                      f'<Relationship Id="rId2" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/>'
                                      '</Relationships>',
        "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{main}"><sheetData>{rows}</sheetData></worksheet>',
        "xl/sharedStrings.xml": f'<sst xmlns="{main}"><si><t>{text}</t></si></sst>',
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return out.getvalue()


def test_convert_refuses_a_workbook_that_names_one_large_shared_string_many_times(work, monkeypatch):
    # A few kilobytes that would be 800 MB of AGS4: refused at the limit on
    # text, with the limit's one-line error, before any of it is built.
    monkeypatch.chdir(work)
    (work / "bomb.xlsx").write_bytes(_xlsx_naming_one_shared_string("x" * 1_000_000, 800))
    out = bor("convert", "bomb.xlsx", "out.ags", cwd=work)
    assert (out.returncode, out.stdout) == (6, b"")
    assert text(out.stderr) == f"bor: error: {_error(borelith.from_workbook, 'bomb.xlsx')}\n"
    assert re.fullmatch(r"bor: error: bomb\.xlsx: .*: the workbook holds more than \d+ bytes of text, far more than an AGS4 "
                        r"workbook of its size needs; refused as a likely decompression bomb\n", text(out.stderr))
    assert not (work / "out.ags").exists()
    # The same string named a few times is an ordinary workbook.
    (work / "few.xlsx").write_bytes(_xlsx_naming_one_shared_string("x" * 1_000_000, 3))
    few = bor("convert", "few.xlsx", "few.ags", cwd=work)
    assert (few.returncode, few.stderr) == (0, b"")
    assert (work / "few.ags").read_bytes().count(b"x" * 1_000_000) == 3


def test_report_writes_one_page_and_exits_with_the_checks_status(work):
    out = bor("report", "site.ags", cwd=work)
    assert (out.returncode, out.stderr) == (0, b"")
    assert text(out.stdout) == "site.ags: valid, 8 findings -> site.html\n"  # the FYIs are included
    page = (work / "site.html").read_bytes()
    assert page.startswith(b"<!DOCTYPE html>") and b"BH00002" in page

    bad = bor("report", "err.ags", "-o", "review.html", cwd=work)
    assert bad.returncode == 1 and text(bad.stdout).startswith("err.ags: invalid, ")
    assert (work / "review.html").exists()
    missing = bor("report", "nope.ags", cwd=work)
    assert missing.returncode == 3 and text(missing.stderr).startswith("bor: error: ")
    assert not (work / "nope.html").exists()


def test_merge_writes_the_merged_document_with_warnings_and_revisions(work):
    out = bor("merge", "site.ags", "rev.ags", "-o", "merged.ags", cwd=work)
    result = borelith.merge([work / "site.ags", work / "rev.ags"])
    assert (out.returncode, out.stderr) == (0, b"")
    assert (work / "merged.ags").read_bytes() == result.data
    report = text(out.stdout)
    assert report.startswith(f"site.ags, rev.ags -> merged.ags: {len(result.data)} bytes\nWarnings: 2\n")
    assert "  tran_not_stamped TRAN: no merge TRAN stamp supplied;" in report
    assert report.endswith("Revised rows: 1\n  LOCA BH00002: LOCA_GL from rev.ags\n")
    # A kind of warning is shown like any other (the two PROJ rows fail Rule
    # 13, hence exit 1).
    repeated = bor("merge", "dup.ags", "site.ags", "-o", "dup-merged.ags", cwd=work)
    assert repeated.returncode == 1
    assert "  repeated_heading_in_file PROJ.PROJ_ID: file[0] names PROJ_ID 2 times" in text(repeated.stdout)

    stamped = bor("merge", "site.ags", "rev.ags", "-o", "stamped.ags", "--tran", "issue=2", "--tran",
                  "date=2026-03-01", "--tran", "producer=P", "--tran", "recipient=R", "--tran", "status=Final",
                  cwd=work)
    assert stamped.returncode == 0 and "tran_not_stamped" not in text(stamped.stdout)
    partial = bor("merge", "site.ags", "rev.ags", "-o", "out.ags", "--tran", "issue=2", cwd=work)
    assert partial.returncode == 5 and "missing date, producer, recipient, status" in text(partial.stderr)


def test_merge_of_an_invalid_result_writes_it_warns_and_exits_1(work):
    # Two daily files, each with its own TRAN row, merged without --tran: the
    # result holds two TRAN rows, which fails Rule 14 as bor check says.
    (work / "day2.ags").write_bytes(replaced(b'"DATA","1","2026-11-30"', b'"DATA","2","2026-12-01"'))
    out = bor("merge", "site.ags", "day2.ags", "-o", "merged.ags", cwd=work)
    result = borelith.merge([work / "site.ags", work / "day2.ags"])
    assert (out.returncode, out.stderr) == (1, b"")
    assert not result.valid and (work / "merged.ags").read_bytes() == result.data
    assert "  merged_invalid TRAN: the merged document fails 1 error finding(s): AGS Format Rule 14 (1);" \
        in text(out.stdout)
    assert bor("check", "merged.ags", cwd=work).returncode == 1
    assert borelith.merge([work / "site.ags", work / "rev.ags"]).valid


# A merge refused: the inputs that declared each text are named, and the
# advice names bor's options where the package's names its parameters.
REFUSED_MERGES = [
    (["type.ags"], [], 'type conflict in LOCA.LOCA_GL: files declared "2DP" ({0}site.ags) and "3DP" ({0}type.ags). '
     "Resolve it in the source files, or choose how merge should settle it: {1}promote keeps the column numeric when "
     "every code is nDP (max precision, values zero-padded), {1}widen falls back to X (free text, bytes untouched)."),
    (["unit.ags"], [], 'unit conflict in LOCA.LOCA_GL: files declared "m" ({0}site.ags) and "mm" ({0}unit.ags). '
     "Merge will not convert units"),
    (["site.ags"], ["--on-missing-tran", "error"], "no merge TRAN stamp supplied and {2}error: the merged file"),
]


@pytest.mark.parametrize("other, options, message", REFUSED_MERGES, ids=["type", "unit", "missing tran"])
def test_a_refused_merge_names_the_files_and_the_options(work, other, options, message):
    (work / "type.ags").write_bytes(OTHER_TYPE)
    out = bor("merge", "site.ags", *other, "-o", "out.ags", *options, cwd=work)
    assert (out.returncode, out.stdout) == (6, b"")
    assert text(out.stderr).startswith("bor: error: " + message.format("", "--on-type-clash ", "--on-missing-tran "))
    assert "on_type_clash" not in text(out.stderr) and "on_missing_tran" not in text(out.stderr)
    with pytest.raises(borelith.MergeError) as e:
        borelith.merge([work / "site.ags", *(work / o for o in other)],
                       on_missing_tran="error" if options else "reconcile")
    assert str(e.value).startswith(message.format(f"{work}/", "on_type_clash=", "on_missing_tran="))


def test_diff_shows_the_delta_and_exits_1_when_files_differ(work):
    out = bor("diff", "site.ags", "rev.ags", cwd=work)
    assert (out.returncode, out.stderr) == (1, b"")
    assert text(out.stdout) == (
        "site.ags -> rev.ags: 0 rows added, 0 removed, 1 changed\n"
        "LOCA: 0 added, 0 removed, 1 changed\n"
        "  ~ BH00002 (line 58 -> 58): LOCA_GL 28.77 -> 29.10\n"
    )
    as_json = bor("diff", "--format", "json", "site.ags", "rev.ags", cwd=work)
    assert as_json.stdout == (borelith.diff(work / "site.ags", work / "rev.ags").to_json() + "\n").encode()
    same = bor("diff", "site.ags", "site.ags", cwd=work)
    assert (same.returncode, text(same.stdout)) == (0, "site.ags and site.ags: the same data\n")


def test_pack_and_lock_round_trip_with_the_passphrase_never_on_the_command_line(work):
    assert bor("pack", "site.ags", cwd=work).returncode == 0
    assert (work / "site.ags.zst").read_bytes()[:4] == b"\x28\xb5\x2f\xfd"
    refused = bor("unpack", "site.ags.zst", cwd=work)  # site.ags exists
    assert refused.returncode == 5 and "site.ags exists" in text(refused.stderr)
    assert bor("unpack", "site.ags.zst", "-o", "copy.ags", cwd=work).returncode == 0
    assert (work / "copy.ags").read_bytes() == SAMPLE

    env = {"SITE_KEY": "correct horse"}
    locked = bor("lock", "--passphrase-env", "SITE_KEY", "--work-factor", "10", "site.ags", cwd=work, env=env)
    assert locked.returncode == 0 and (work / "site.ags.age").read_bytes().startswith(b"age-encryption.org/v1\n")
    (work / "key.txt").write_text("correct horse\n")
    opened = bor("unlock", "--passphrase-file", "key.txt", "site.ags.age", "-o", "opened.ags", cwd=work)
    assert opened.returncode == 0 and (work / "opened.ags").read_bytes() == SAMPLE
    wrong = bor("unlock", "--passphrase-env", "SITE_KEY", "site.ags.age", "-o", "out.ags", cwd=work,
                env={"SITE_KEY": "wrong"})
    assert wrong.returncode == 6 and not (work / "out.ags").exists()
    no_terminal = bor("unlock", "site.ags.age", "-o", "out.ags", cwd=work)
    assert no_terminal.returncode == 5 and "no passphrase" in text(no_terminal.stderr)
    assert bor("lock", "--passphrase", "x", "site.ags", cwd=work).returncode == 2


def test_dict_and_version(work):
    editions = bor("dict", "editions")
    assert text(editions.stdout).split() == list(borelith.editions())
    heads = text(bor("dict", "headings", "LOCA").stdout).splitlines()
    assert heads[0] == "heading\tstatus\ttype\tunit\tdescription"
    first = borelith.headings("LOCA")[0]
    assert heads[1] == f"{first.name}\t{first.status}\t{first.type}\t{first.unit or ''}\t{first.description}"
    groups = text(bor("dict", "groups", "--edition", "4.2").stdout).splitlines()
    assert len(groups) == 1 + len(borelith.groups("4.2")) and "SAMP\tLOCA\t" in "\n".join(groups)
    abbr = text(bor("dict", "abbr", "LOCA_TYPE").stdout).splitlines()
    assert len(abbr) == 1 + len(borelith.abbreviations(heading="LOCA_TYPE"))
    version = bor("version")
    assert text(version.stdout) == f"borelith {borelith.engine_version()}\n" \
                                   f"engine fingerprint {borelith.engine_fingerprint()}\n"
    module = subprocess.run([sys.executable, "-m", "borelith", "--version"], capture_output=True, check=False)
    assert text(module.stdout) == f"bor {borelith.__version__}\n"


@pytest.mark.parametrize("command", ["", "check", "fix", "read", "convert", "merge", "diff", "pack", "unpack",
                                     "lock", "unlock", "dict", "dict editions", "dict groups", "dict headings",
                                     "dict abbr", "version"])
def test_every_help_shows_an_example(command):
    out = bor(*command.split(), "--help")
    assert out.returncode == 0
    assert re.search(r"Examples?:\n +bor ", text(out.stdout)), text(out.stdout)


# ---------------------------------------------------------------- outputs

# Commands run with the output's name left to them: (arguments, that name).
DERIVED = [
    (["report", "site.ags"], "site.html"),
    (["pack", "site.ags"], "site.ags.zst"),
    (["unlock", "--passphrase-env", "SITE_KEY", "copy.ags.age"], "copy.ags"),
]


@pytest.mark.parametrize("args, derived", DERIVED, ids=[a[0] for a, _ in DERIVED])
def test_an_output_the_user_did_not_name_is_replaced_only_with_force(work, args, derived):
    (work / "copy.ags.age").write_bytes(borelith.lock(SAMPLE, password="k", work_factor=1))
    (work / derived).write_bytes(b"mine")
    refused = bor(*args, cwd=work, env={"SITE_KEY": "k"})
    assert (refused.returncode, refused.stdout) == (5, b"")
    assert text(refused.stderr) == f"bor: error: {derived} exists; give -o {derived} or --force to replace it\n"
    assert (work / derived).read_bytes() == b"mine"
    forced = bor(*args, "--force", cwd=work, env={"SITE_KEY": "k"})
    assert forced.returncode == 0 and (work / derived).read_bytes() != b"mine"


# Commands writing an output the user named, in a folder that is not there.
INTO_NEW_FOLDERS = [
    ["fix", "site.ags", "-o", "new/deeper/out.ags"],
    ["merge", "site.ags", "rev.ags", "-o", "new/deeper/out.ags"],
    ["convert", "site.ags", "new/deeper/out.xlsx"],
    ["report", "site.ags", "-o", "new/deeper/out.html"],
    ["pack", "site.ags", "-o", "new/deeper/out.zst"],
    ["lock", "--passphrase-env", "SITE_KEY", "--work-factor", "1", "site.ags", "-o", "new/deeper/out.age"],
]


@pytest.mark.parametrize("args", INTO_NEW_FOLDERS, ids=[a[0] for a in INTO_NEW_FOLDERS])
def test_a_named_output_gets_its_missing_folders_unless_the_command_fails(work, args):
    failed = bor(*["missing.ags" if a == "site.ags" else a for a in args], cwd=work, env={"SITE_KEY": "k"})
    assert failed.returncode == 3 and not (work / "new").exists()
    out = bor(*args, cwd=work, env={"SITE_KEY": "k"})
    assert (out.returncode, out.stderr) == (0, b""), out.stderr
    assert (work / args[-1]).stat().st_size > 0


# A named output whose path steps through "." or ".." below a folder that is
# not there yet: the step names a folder just made.
@pytest.mark.parametrize("named, written", [("new/./out.ags", "new/out.ags"),
                                            ("new/deeper/../out.ags", "new/out.ags")])
def test_a_named_output_may_step_through_dot_and_dot_dot_in_new_folders(work, named, written):
    out = bor("fix", "site.ags", "-o", named, cwd=work)
    assert (out.returncode, out.stderr) == (0, b"")
    assert (work / written).stat().st_size > 0


def help_examples():
    """Every example of every command's --help (a group's and each of its
    commands'), once each: (the command whose help shows it, the example
    with its continuation lines joined)."""
    import click

    from borelith.cli import bor as group

    found = {}

    def walk(command, path, parent):
        ctx = click.Context(command, info_name=path[-1], parent=parent)
        lines = iter(command.get_help(ctx).splitlines())
        for line in lines:
            if re.fullmatch(r" *Examples?:", line):
                example = ""
                for line in lines:
                    if not line.strip():
                        break
                    example += line.strip()
                    if example.endswith("\\"):
                        example = example[:-1]
                        continue
                    found.setdefault(example, " ".join(path))
                    example = ""
        if isinstance(command, click.Group):
            for name in command.list_commands(ctx):
                walk(command.get_command(ctx, name), [*path, name], ctx)

    walk(group, ["bor"], None)
    return [(command, example) for example, command in found.items()]


EXAMPLES = help_examples()
# Examples that need what a test cannot have, and why.
NOT_RUN = {
    "--scheduler": "needs a Dask scheduler at the address shown",
    "duckdb ": "another program, not installed here",
}
# Examples that ask for a passphrase on the terminal: "..." typed at each
# prompt.
ASKED = {"bor lock site.ags": ("Passphrase:", "Repeat for confirmation:"), "bor unlock site.ags.age": ("Passphrase:",)}
# Examples whose documented status is not 0: two revisions that differ.
STATUS = {"bor diff ": 1}


# The sample with LOCA_GL as 3DP, which its TYPE group defines: a file that
# merges with the sample once the TYPE is promoted.
TYPE_3DP = b'"DATA","2DP","Value; 2 decimal places"'
PROMOTED = replaced(TYPE_3DP, TYPE_3DP + b'\r\n"DATA","3DP","Value; 3 decimal places"', OTHER_TYPE)


def example_files():
    """The files the examples read, by the names they give them (None: a
    folder of deliveries)."""
    return {
        "site.ags": SAMPLE, "site-rev1.ags": SAMPLE, "site-rev2.ags": REVISED, "day1.ags": SAMPLE,
        "day2.ags": REVISED, "a.ags": SAMPLE, "b.ags": PROMOTED, "returned.xlsx": borelith.to_xlsx(SAMPLE).data,
        "site.ags.zst": borelith.pack(SAMPLE), "site.ags.age": borelith.lock(SAMPLE, password="...", work_factor=1),
        "key.txt": b"...\n", "archive/": None,
    }


@pytest.mark.parametrize("command, example", EXAMPLES, ids=[e for _, e in EXAMPLES])
def test_every_help_example_runs_as_written(tmp_path, command, example):
    skip = next((why for mark, why in NOT_RUN.items() if mark in example), None)
    if skip:
        pytest.skip(f"{command} --help: {example}: {skip}")
    bare = example.split(" #")[0].strip()
    words = shlex.split(bare)
    for name, data in example_files().items():
        if name not in words:
            continue
        if data is None:
            (tmp_path / name).mkdir()
            (tmp_path / name / "site.ags").write_bytes(SAMPLE)
        else:
            (tmp_path / name).write_bytes(data)
    if bare in ASKED:
        code, shown = in_terminal(words[1:], tmp_path, answers=[(prompt, "...") for prompt in ASKED[bare]])
        assert code == 0, shown
        return
    env = {**os.environ, "PATH": f"{BOR.parent}{os.pathsep}{os.environ.get('PATH', '')}"}
    out = subprocess.run(["bash", "-o", "pipefail", "-c", example], cwd=tmp_path, env=env, capture_output=True,
                         timeout=120, check=False)
    expected = next((code for mark, code in STATUS.items() if example.startswith(mark)), 0)
    assert out.returncode == expected, f"{command} --help: {example}\n{text(out.stderr)}"
    assert b"bor: error" not in out.stderr


def test_a_single_check_loads_neither_rich_nor_a_process_pool(work):
    out = subprocess.run([sys.executable, "-X", "importtime", "-m", "borelith", "check", "site.ags"], cwd=work,
                         capture_output=True, check=False)
    assert out.returncode == 0
    loaded = {line.rsplit("|", 1)[-1].strip() for line in text(out.stderr).splitlines()}
    assert "click" in loaded
    assert not {"rich", "concurrent.futures", "pyarrow"} & loaded


def test_import_borelith_loads_no_command_line_library():
    code = ("import sys, borelith; list(borelith.check_many([sys.argv[1]], jobs=1)); "
            "print(sorted(m for m in ('click', 'rich') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", code, str(pathlib.Path(__file__))], capture_output=True,
                         check=False)
    assert text(out.stdout).strip() == "[]"


# ---------------------------------------------------------------- terminals


def test_a_terminal_gets_colours_and_a_progress_bar(tmp_path):
    archive(tmp_path, count=3)
    code, shown = in_terminal(["check", "-j", "2", "archive"], tmp_path, env={"BOR_PROGRESS_AFTER": "0"})
    assert code == 4
    assert b"checking " in shown and "━".encode() in shown and b"6/6" in shown  # the bar, to the end
    assert ESC + b"1;31minvalid" in shown  # the verdict in red
    assert "┏".encode() in shown  # the summary as a drawn table


def test_a_pipe_gets_neither_colours_nor_a_progress_bar(tmp_path):
    archive(tmp_path, count=3)
    out = bor("check", "-j", "2", "archive", cwd=tmp_path, env={"BOR_PROGRESS_AFTER": "0"})
    assert out.returncode == 4
    assert ESC not in out.stdout and ESC not in out.stderr
    assert b"checking" not in out.stderr and b"invalid" in out.stdout


def test_no_color_is_honoured_on_a_terminal(work):
    code, shown = in_terminal(["check", "err.ags"], work, env={"NO_COLOR": "1"})
    assert code == 1
    assert ESC not in shown and b"err.ags: invalid (AGS 4.1.1, exact): 1 error" in shown


def test_lock_asks_for_the_passphrase_twice_without_echo(work):
    code, shown = in_terminal(["lock", "--work-factor", "10", "site.ags"], work,
                              answers=[("Passphrase:", "tr0ub4dor"), ("Repeat for confirmation:", "tr0ub4dor")])
    assert code == 0, shown
    assert b"tr0ub4dor" not in shown
    assert borelith.unlock(work / "site.ags.age", work / "back.ags", password="tr0ub4dor").bytes == len(SAMPLE)
