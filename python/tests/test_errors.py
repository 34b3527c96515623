"""Every failure of the engine reaches a package user as one exception of the
borelith tree, with the engine's kind, exit code and message unchanged."""
import os
import pathlib
import pickle
import re

import pytest

import _borelith_native as native
import borelith
from conftest import AGS3, ONE_ERROR, OTHER_TYPE, OTHER_UNIT, SAMPLE, replaced


def engine_message(call):
    """The engine's own message for a failing native call: the "error" of its
    failure dictionary, or the text it raised (without the codec prefix)."""
    try:
        result = call()
    except (RuntimeError, ValueError) as exc:
        codec = re.fullmatch(r"borelith error \(exit \d+\): (.*)", exc.args[0], re.DOTALL)
        return codec.group(1) if codec else exc.args[0]
    assert result["ok"] is False, result
    return result["error"]


SAMP = b'"DATA","BH00002","28.50","29","U","BH00002-29"'
KEY_CLASH = replaced(SAMP, SAMP.replace(b'"U"', b'"B"'))
PA = pytest.importorskip("pyarrow")
NEWLINE_TABLE = PA.table({"LOCA_ID": ["BH\n1"]})


def written(tmp, data):
    """A file of ``data`` in the test's folder (the raw reader takes only
    paths)."""
    path = tmp / "doc.ags"
    path.write_bytes(data)
    return path


DUPLICATE_HEADING = b'"GROUP","PROJ"\r\n"HEADING","PROJ_ID","PROJ_ID"\r\n"DATA","1","2"\r\n'
EXCESS_FIELDS = b'"GROUP","PROJ"\r\n"HEADING","PROJ_ID"\r\n"DATA","1","2"\r\n'


def cert_for_other_bytes():
    return borelith.Certificate.mint(SAMPLE + b"\r\n")


# (package call, the same failure asked of the engine, class, kind, exit code)
CASES = {
    "not_found": (lambda tmp: borelith.check(tmp / "missing.ags"),
                  lambda tmp: native.run_check(path=str(tmp / "missing.ags")),
                  borelith.NotFoundError, "not_found", 3),
    "io": (lambda tmp: borelith.read(tmp), lambda tmp: native.parse_arrow(path=str(tmp)),
           borelith.FileError, "io", 3),
    "not_ags4": (lambda tmp: borelith.check(b""), lambda tmp: native.run_check(data=b""),
                 borelith.NotAGS4Error, "not_ags4", 4),
    "unsupported_edition": (lambda tmp: borelith.read(AGS3), lambda tmp: native.parse_arrow(data=AGS3),
                            borelith.UnsupportedEditionError, "unsupported_edition", 4),
    "stale_cert": (lambda tmp: borelith.check(SAMPLE, certificate=cert_for_other_bytes(), strict_certificate=True),
                   lambda tmp: native.run_check(data=SAMPLE, cert=cert_for_other_bytes().native, strict_cert=True),
                   borelith.StaleCertificateError, "stale_cert", 4),
    "bad_dict": (lambda tmp: borelith.check(SAMPLE, edition="5.0"),
                 lambda tmp: native.run_check(data=SAMPLE, dict_version="5.0"),
                 borelith.DictionaryError, "bad_dict", 5),
    "bad_dict_file": (lambda tmp: borelith.fix(SAMPLE, dictionary=tmp / "none.json"),
                      lambda tmp: native.fix_file(data=SAMPLE, dict_path=str(tmp / "none.json")),
                      borelith.DictionaryError, "bad_dict", 5),
    "bad_args": (lambda tmp: borelith.check(SAMPLE, encoding="nonsense"),
                 lambda tmp: native.run_check(data=SAMPLE, encoding="nonsense"),
                 borelith.ArgumentError, "bad_args", 5),
    "world_check_requires_source": (
        lambda tmp: borelith.check(SAMPLE, check_files=True),
        lambda tmp: native.run_check(data=SAMPLE, check_files=True),
        borelith.ArgumentError, "world_check_requires_source", 5),
    "type_conflict": (lambda tmp: borelith.merge([SAMPLE, OTHER_TYPE]),
                      lambda tmp: native.merge_files([SAMPLE, OTHER_TYPE]),
                      borelith.TypeConflictError, "type_conflict", 6),
    "unit_conflict": (lambda tmp: borelith.merge([SAMPLE, OTHER_UNIT]),
                      lambda tmp: native.merge_files([SAMPLE, OTHER_UNIT]),
                      borelith.UnitConflictError, "unit_conflict", 6),
    "missing_tran": (lambda tmp: borelith.merge([SAMPLE, SAMPLE], on_missing_tran="error"),
                     lambda tmp: native.merge_files([SAMPLE, SAMPLE], on_missing_tran="error"),
                     borelith.MissingTranError, "missing_tran", 6),
    "key_collision": (lambda tmp: borelith.merge([SAMPLE, KEY_CLASH], recode={"SAMP_TYPE": {"U": "B"}}),
                      lambda tmp: native.merge_files([SAMPLE, KEY_CLASH], recode={"SAMP_TYPE": {"U": "B"}}),
                      borelith.KeyCollisionError, "key_collision", 6),
    "emit_error": (lambda tmp: borelith.write({"LOCA": NEWLINE_TABLE}, mode="report"),
                   lambda tmp: native.emit_ags4_from_arrow([("LOCA", NEWLINE_TABLE)], mode="report"),
                   borelith.EmitError, "emit_error", 6),
    "emit_strict": (lambda tmp: borelith.write({"LOCA": PA.table({"LOCA_ID": ["BH1"]})}, mode="strict"),
                    lambda tmp: native.emit_ags4_from_arrow([("LOCA", PA.table({"LOCA_ID": ["BH1"]}))], mode="strict"),
                    borelith.EmitError, "emit_error", 6),
    "compat_emit_error": (lambda tmp: borelith.write_compat({"LOCA": PA.table({"HEADING": ["DATA\r"]})}),
                          lambda tmp: native.emit_ags4_compat([("LOCA", PA.table({"HEADING": ["DATA\r"]}))]),
                          borelith.EmitError, "emit_error", 6),
    "emit_bad_mode": (lambda tmp: borelith.write({"LOCA": NEWLINE_TABLE}, mode="loud"),
                      lambda tmp: native.emit_ags4_from_arrow([("LOCA", NEWLINE_TABLE)], mode="loud"),
                      borelith.ArgumentError, "bad_args", 5),
    "emit_bad_edition": (lambda tmp: borelith.write({"LOCA": NEWLINE_TABLE}, edition="4.9"),
                         lambda tmp: native.emit_ags4_from_arrow([("LOCA", NEWLINE_TABLE)], edition="4.9"),
                         borelith.DictionaryError, "bad_dict", 5),
    "emit_partial_tran": (lambda tmp: borelith.write({"LOCA": NEWLINE_TABLE}, tran={"issue": "1", "date": "", "producer": "",
                                                                                   "recipient": "", "status": ""}),
                          lambda tmp: native.emit_ags4_from_arrow([("LOCA", NEWLINE_TABLE)], tran_issue="1"),
                          borelith.ArgumentError, "bad_args", 5),
    "emit_bad_row_order": (lambda tmp: borelith.write({"LOCA": NEWLINE_TABLE}, row_order="random"),
                           lambda tmp: native.emit_ags4_from_arrow([("LOCA", NEWLINE_TABLE)], row_order="random"),
                           borelith.ArgumentError, "bad_args", 5),
    "bad_cert": (lambda tmp: borelith.Certificate.from_json(b'{"version": 3}'),
                 lambda tmp: native.Sidecar.from_json(b'{"version": 3}'),
                 borelith.CertificateError, "bad_cert", 4),
    "not_clean": (lambda tmp: borelith.Certificate.mint(ONE_ERROR),
                  lambda tmp: native.Sidecar.mint(ONE_ERROR, "now"),
                  borelith.CertificateError, "not_clean", 1),
    "mint_not_ags4": (lambda tmp: borelith.Certificate.mint(b""), lambda tmp: native.Sidecar.mint(b"", "now"),
                      borelith.NotAGS4Error, "not_ags4", 4),
    "mint_bad_encoding": (lambda tmp: borelith.Certificate.mint(SAMPLE, encoding="nonsense"),
                          lambda tmp: native.Sidecar.mint(SAMPLE, "now", encoding="nonsense"),
                          borelith.ArgumentError, "bad_args", 5),
    "dictionary_edition": (lambda tmp: borelith.groups("5.0"), lambda tmp: native.registry_dictionary_json("5.0"),
                           borelith.DictionaryError, "bad_dict", 5),
    "workbook_error": (lambda tmp: borelith.from_workbook(b"not a workbook"),
                       lambda tmp: native.xlsx_bytes_to_ags4(b"not a workbook"),
                       borelith.WorkbookError, "workbook_error", 6),
    "workbook_read": (lambda tmp: borelith.to_xlsx(b'"GROUP","LOCA"\r\n"HEADING","A","A"\r\n'),
                      lambda tmp: native.ags4_bytes_to_xlsx(b'"GROUP","LOCA"\r\n"HEADING","A","A"\r\n'),
                      borelith.WorkbookError, "workbook_error", 6),
    "raw_duplicate_heading": (lambda tmp: borelith.read_raw(written(tmp, DUPLICATE_HEADING)),
                              lambda tmp: native.read_groups_raw(str(written(tmp, DUPLICATE_HEADING))),
                              borelith.NotAGS4Error, "not_ags4", 4),
    "raw_excess_fields": (lambda tmp: borelith.read_raw(written(tmp, EXCESS_FIELDS)),
                          lambda tmp: native.read_groups_raw(str(written(tmp, EXCESS_FIELDS))),
                          borelith.NotAGS4Error, "not_ags4", 4),
    "raw_heading_first": (lambda tmp: borelith.read_raw(written(tmp, b'"HEADING","A"\r\n')),
                          lambda tmp: native.read_groups_raw(str(written(tmp, b'"HEADING","A"\r\n'))),
                          borelith.NotAGS4Error, "not_ags4", 4),
    "raw_ags3": (lambda tmp: borelith.read_raw(written(tmp, AGS3)),
                 lambda tmp: native.read_groups_raw(str(written(tmp, AGS3))),
                 borelith.UnsupportedEditionError, "unsupported_edition", 4),
    "raw_not_found": (lambda tmp: borelith.read_raw(tmp / "missing.ags"),
                      lambda tmp: native.run_check(path=str(tmp / "missing.ags")),
                      borelith.NotFoundError, "not_found", 3),
    "transport_error": (lambda tmp: borelith.unpack(b"\x28\xb5\x2f\xfd"),
                        lambda tmp: native.transport_unpack_bytes(b"\x28\xb5\x2f\xfd"),
                        borelith.TransportError, "transport_error", 6),
    "transport_not_found": (lambda tmp: borelith.pack(tmp / "missing", tmp / "out.zst"),
                            lambda tmp: native.transport_pack(str(tmp / "missing"), str(tmp / "out.zst")),
                            borelith.NotFoundError, "not_found", 3),
}


# The cases that read a document from a path: the failure leads with it.
NAMED = {"raw_duplicate_heading", "raw_excess_fields", "raw_heading_first", "raw_ags3"}


@pytest.mark.parametrize("name", CASES)
def test_each_failure_is_its_exception_with_the_engines_message(name, tmp_path):
    call, engine_call, cls, kind, exit_code = CASES[name]
    with pytest.raises(cls) as caught:
        call(tmp_path)
    error = caught.value
    assert type(error) is cls
    assert (error.error_kind, error.exit_code) == (kind, exit_code)
    message = engine_message(lambda: engine_call(tmp_path))
    assert str(error) == error.message == (f"{tmp_path / 'doc.ags'}: {message}" if name in NAMED else message)


def test_a_document_that_cannot_be_read_is_named_by_its_path(tmp_path):
    site, hello = tmp_path / "site.ags", tmp_path / "hello.ags"
    site.write_bytes(SAMPLE)
    hello.write_bytes(b"hello")
    # Inputs given as bytes have no name, and do not shift the others'.
    for call in (lambda: borelith.check(hello), lambda: borelith.read(str(hello)), lambda: borelith.fix(hello),
                 lambda: borelith.read_raw(hello),
                 lambda: borelith.diff(SAMPLE, hello), lambda: borelith.diff(hello, site),
                 lambda: borelith.merge([SAMPLE, site, hello]), lambda: borelith.report(hello),
                 lambda: borelith.Certificate.mint(hello)):
        with pytest.raises(borelith.NotAGS4Error) as caught:
            call()
        assert str(caught.value) == f"{hello}: not a parseable AGS4 file: no GROUP rows found"
    # A certificate's file, and a document a certificate is refused for.
    (tmp_path / "hello.ags.idx").write_bytes(b"hello")
    (tmp_path / "err.ags").write_bytes(ONE_ERROR)
    for call, path in ((lambda: borelith.Certificate.read(tmp_path / "hello.ags.idx"), tmp_path / "hello.ags.idx"),
                       (lambda: borelith.Certificate.mint(tmp_path / "err.ags"), tmp_path / "err.ags")):
        with pytest.raises(borelith.CertificateError) as caught:
            call()
        assert str(caught.value).startswith(f"{path}: ") and str(caught.value).count(str(path)) == 1
    with pytest.raises(borelith.NotAGS4Error) as caught:
        borelith.merge([site, b"hello", site])
    assert str(caught.value) == "not a parseable AGS4 file: no GROUP rows found"


def test_the_tree_matches_the_builtins_users_catch():
    assert issubclass(borelith.NotFoundError, FileNotFoundError)
    assert issubclass(borelith.FileError, OSError)
    for cls in (borelith.NotAGS4Error, borelith.UnsupportedEditionError, borelith.StaleCertificateError,
                borelith.DictionaryError, borelith.ArgumentError, borelith.CertificateError):
        assert issubclass(cls, ValueError)
    for cls in (borelith.TypeConflictError, borelith.UnitConflictError, borelith.MissingTranError,
                borelith.KeyCollisionError):
        assert issubclass(cls, borelith.MergeError)
    every = [getattr(borelith, name) for name in borelith.__all__]
    for cls in (c for c in every if isinstance(c, type) and issubclass(c, BaseException)):
        assert issubclass(cls, borelith.Error)


def test_a_missing_file_is_a_file_not_found_error_with_the_engines_message(tmp_path):
    missing = tmp_path / "missing.ags"
    with pytest.raises(FileNotFoundError) as caught:
        borelith.read(missing)
    assert str(caught.value) == f"file not found: {missing}"


def test_files_the_package_reads_itself_fail_the_same_way(tmp_path):
    with pytest.raises(borelith.NotFoundError) as caught:
        borelith.diff(tmp_path / "a.ags", SAMPLE)
    assert caught.value.exit_code == 3 and str(tmp_path / "a.ags") in str(caught.value)
    with pytest.raises(borelith.FileError) as caught:
        borelith.merge([tmp_path, SAMPLE])
    assert type(caught.value) is borelith.FileError


def test_an_unwritable_destination_is_a_file_error_that_names_it(tmp_path):
    dest = tmp_path / "no-such-folder" / "out.ags"
    with pytest.raises(borelith.NotFoundError) as caught:
        borelith.fix(SAMPLE, dest)
    assert str(caught.value) == f"{dest}: No such file or directory (os error 2)"
    # A message that names the path already keeps its own wording.
    with pytest.raises(borelith.FileError) as caught:
        borelith.fix(SAMPLE, tmp_path)
    assert str(caught.value) == f"cannot replace {tmp_path}: it is a folder, not a regular file (os error 21)"


# Every function that reads a path and writes dest, called with the source
# file "doc" (an AGS4 document, its workbook, frame or envelope) and dest.
WRITERS = {
    "fix": lambda doc, dest: borelith.fix(doc, dest),
    "merge": lambda doc, dest: borelith.merge([SAMPLE, doc], dest),
    "to_xlsx": lambda doc, dest: borelith.to_xlsx(doc, dest),
    "from_workbook": lambda doc, dest: borelith.from_workbook(doc, dest),
    "report": lambda doc, dest: borelith.report(doc, dest),
    "pack": lambda doc, dest: borelith.pack(doc, dest),
    "unpack": lambda doc, dest: borelith.unpack(doc, dest),
    "lock": lambda doc, dest: borelith.lock(doc, dest, password="pw", work_factor=1),
    "unlock": lambda doc, dest: borelith.unlock(doc, dest, password="pw"),
}
SOURCES = {"from_workbook": lambda: borelith.to_xlsx(SAMPLE).data, "unpack": lambda: borelith.pack(SAMPLE),
           "unlock": lambda: borelith.lock(SAMPLE, password="pw", work_factor=1)}


@pytest.mark.parametrize("name", WRITERS)
def test_a_destination_that_is_the_source_is_refused_before_anything_is_written(name, tmp_path):
    doc = tmp_path / "doc"
    doc.write_bytes(SOURCES.get(name, lambda: SAMPLE)())
    before = doc.read_bytes()
    (tmp_path / "link").symlink_to(doc)
    (tmp_path / "hard").hardlink_to(doc)
    for dest in (doc, tmp_path / "link", tmp_path / "hard", tmp_path / "." / "doc", str(doc)):
        with pytest.raises(borelith.ArgumentError) as caught:
            WRITERS[name](doc, dest)
        assert (caught.value.error_kind, caught.value.exit_code) == ("bad_args", 5)
        assert str(caught.value) == f"destination {dest} is the same file as source {doc}; nothing was written"
    # The source is as it was, no temporary is left, and another file is written.
    assert doc.read_bytes() == before and sorted(p.name for p in tmp_path.iterdir()) == ["doc", "hard", "link"]
    WRITERS[name](tmp_path / "link", tmp_path / "out")
    assert (tmp_path / "out").stat().st_size > 0


# Each door of the module that refuses to write onto its source, and the
# package function over it.
OWN_SOURCE = {
    "pack": (lambda p: native.transport_pack(p, p), lambda p: borelith.pack(p, p)),
    "unpack": (lambda p: native.transport_unpack(p, p), lambda p: borelith.unpack(p, p)),
    "lock": (lambda p: native.transport_lock(p, p, "pw", log_n=1),
             lambda p: borelith.lock(p, p, password="pw", work_factor=1)),
    "unlock": (lambda p: native.transport_unlock(p, p, "pw"), lambda p: borelith.unlock(p, p, password="pw")),
    "to_xlsx": (lambda p: native.ags4_to_excel(p, p), lambda p: borelith.to_xlsx(p, p)),
    "from_workbook": (lambda p: native.excel_to_ags4(p, p), lambda p: borelith.from_workbook(p, p)),
}


@pytest.mark.parametrize("name", OWN_SOURCE)
def test_the_module_and_the_package_refuse_the_source_as_dest_alike(name, tmp_path):
    path = str(tmp_path / "doc")
    pathlib.Path(path).write_bytes(SOURCES.get(name, lambda: SAMPLE)())
    module, package = OWN_SOURCE[name]
    with pytest.raises(RuntimeError) as engine:
        module(path)
    with pytest.raises(borelith.ArgumentError) as caught:
        package(path)
    assert caught.value.exit_code == 5
    assert engine.value.args == (f"borelith error (exit 5): {caught.value}",)


@pytest.mark.parametrize("cls", [borelith.NotFoundError, borelith.ArgumentError, borelith.MergeError])
def test_exceptions_survive_pickling_with_their_kind(cls):
    error = borelith.error_for("world_check_requires_source" if cls is borelith.ArgumentError else cls.error_kind,
                               "message", 9)
    back = pickle.loads(pickle.dumps(error))
    assert type(back) is type(error)
    assert (str(back), back.error_kind, back.exit_code) == ("message", error.error_kind, 9)


def test_error_for_knows_every_engine_kind():
    for kind, code in [("not_found", 3), ("io", 3), ("not_ags4", 4), ("unsupported_edition", 4),
                       ("stale_cert", 4), ("bad_dict", 5), ("bad_args", 5), ("world_check_requires_source", 5),
                       ("type_conflict", 6), ("unit_conflict", 6), ("missing_tran", 6), ("key_collision", 6),
                       ("emit_error", 6)]:
        error = borelith.error_for(kind, "m")
        assert (error.error_kind, error.exit_code) == (kind, code)
    assert type(borelith.error_for("something_new", "m")) is borelith.Error


def test_argument_type_errors_are_left_as_they_are():
    with pytest.raises(TypeError):
        borelith.check(SAMPLE, warnings=None)
    with pytest.raises(TypeError):
        borelith.check(12)


# A file named in another encoding than UTF-8, as older archives hold: the
# engine takes only UTF-8 paths, so each call names the file in a FileError.
LATIN1_NAME = os.fsdecode(b"caf\xe9.ags")
NAMED_CALLS = {
    "check": lambda path: borelith.check(path),
    "read": lambda path: borelith.read(path),
    "read_compat": lambda path: borelith.read_compat(path),
    "read_raw": lambda path: borelith.read_raw(path),
    "fix into it": lambda path: borelith.fix(SAMPLE, path),
    "pack": lambda path: borelith.pack(path, path.with_suffix(".zst")),
    "diff": lambda path: borelith.diff(SAMPLE, path),
    "merge": lambda path: borelith.merge([SAMPLE, path]),
    "to_xlsx": lambda path: borelith.to_xlsx(path),
    "from_workbook": lambda path: borelith.from_workbook(path),
}


@pytest.mark.parametrize("name", NAMED_CALLS)
def test_a_path_that_is_not_utf8_is_a_file_error_that_shows_it(tmp_path, name):
    path = tmp_path / LATIN1_NAME
    path.write_bytes(SAMPLE)
    with pytest.raises(borelith.FileError) as caught:
        NAMED_CALLS[name](path)
    assert str(caught.value).startswith(f"{tmp_path}/caf\\xe9.ags: ")
    assert (caught.value.error_kind, caught.value.exit_code) == ("io", 3)


def test_a_dictionary_path_that_is_not_utf8_is_a_dictionary_error(tmp_path):
    with pytest.raises(borelith.DictionaryError, match=r"^cannot read --dict .*caf\\xe9\.ags: "):
        borelith.check(SAMPLE, dictionary=tmp_path / LATIN1_NAME)


def test_check_many_reports_a_path_that_is_not_utf8_and_goes_on(tmp_path):
    (tmp_path / LATIN1_NAME).write_bytes(SAMPLE)
    (tmp_path / "z.ags").write_bytes(SAMPLE)
    items = list(borelith.check_many([tmp_path], jobs=1))
    assert [(i.error and i.error.error_kind, i.valid) for i in items] == [("io", False), (None, True)]
