"""fix, merge, diff, workbooks, transport, certificates and the dictionary:
each package result equals the engine result it wraps."""
import json

import pytest

import _borelith_native as native
import borelith
from conftest import OTHER_TYPE, REVISED, SAMPLE

# A 2DP value written with one decimal place, which a safe fix pads.
SHORT_DECIMAL = SAMPLE.replace(b'"0.00","3.12"', b'"0.0","3.12"', 1)


def test_fix_is_the_engines_fix(tmp_path):
    result = borelith.fix(SHORT_DECIMAL, tmp_path / "fixed.ags", only=["8"])
    raw = native.fix_file(data=SHORT_DECIMAL, only=["8"])
    assert result.raw == raw
    assert (tmp_path / "fixed.ags").read_bytes() == result.data == raw["fixed"]
    assert [(f.kind, f.label, f.rule, f.line, f.risk) for f in result.fixes] == [
        tuple(e.values()) for e in raw["applied"]]
    assert result.fixes[0].kind == "reformat_numeric"
    assert result.to_json() == raw["findings_json"] and result.findings == ()
    assert (result.edition, result.resolution, result.risky_available) == (
        raw["dict_version"], raw["resolution"], raw["risky_available"])
    assert borelith.check(result.data).valid


def test_fix_reports_what_it_left(sample_file):
    raw = native.fix_file(path=str(sample_file), exclude=["8"], on_code_case="standard")
    result = borelith.fix(sample_file, exclude=["8"], on_code_case="standard")
    assert result.raw == raw
    assert result.findings == borelith._check.findings_from_json(raw["findings_json"])
    with pytest.raises(TypeError):
        borelith.fix(SAMPLE, only="8")


def test_merge_is_the_engines_merge(tmp_path):
    stamp = dict(issue="9", date="2026-12-01", producer="Merger", recipient="Client", status="Final")
    result = borelith.merge([SAMPLE, REVISED], tmp_path / "merged.ags", tran=stamp)
    raw = native.merge_files([SAMPLE, REVISED], **{f"tran_{k}": v for k, v in stamp.items()})
    assert result.raw == raw and (tmp_path / "merged.ags").read_bytes() == result.data == raw["merged"]
    (revision,) = result.revisions
    assert (revision.group, revision.key, revision.changed, revision.winner) == (
        "LOCA", ("BH00002",), ("LOCA_GL",), 1)
    assert [w.kind for w in result.warnings] == [w["kind"] for w in json.loads(raw["warnings_json"])]
    assert result.warnings_json() == raw["warnings_json"] and result.revisions_json() == raw["revisions_json"]


def test_merge_warnings_keep_every_field(sample_file):
    result = borelith.merge([sample_file, OTHER_TYPE], on_type_clash="promote")
    engine = json.loads(native.merge_files([SAMPLE, OTHER_TYPE], on_type_clash="promote")["warnings_json"])
    assert [(w.kind, w.group, w.heading, w.message) for w in result.warnings] == [
        (w["kind"], w["group"], w["heading"], w["message"]) for w in engine]
    assert "type_promoted" in [w.kind for w in result.warnings]


def test_a_code_case_warning_carries_its_note():
    lower = SAMPLE.replace(b'"DATA","LOCA_TYPE","CP","Cable percussion"', b'"DATA","LOCA_TYPE","cp","Cable percussion"')
    lower = lower.replace(b'"DATA","BH00002","CP"', b'"DATA","BH00002","cp"')
    result = borelith.merge([SAMPLE, lower], on_code_case="standard")
    (warning,) = [w for w in result.warnings if w.kind == "abbr_code_case"]
    engine = [w for w in json.loads(result.warnings_json()) if w["kind"] == "abbr_code_case"][0]["case"]
    assert warning.case.heading == engine["heading"] == "LOCA_TYPE"
    assert [(s.code, list(s.inputs)) for s in warning.case.spellings] == [
        (s["code"], s["inputs"]) for s in engine["spellings"]]
    assert (warning.case.suggested, warning.case.resolved) == (engine["suggested"], engine["resolved"])


def test_diff_is_the_engines_delta(sample_file):
    delta = borelith.diff(sample_file, REVISED)
    raw = native.diff_files(SAMPLE, REVISED)
    assert delta.raw == raw and delta.to_json() == raw["delta_json"]
    engine = json.loads(raw["delta_json"])
    assert (delta.total_added, delta.total_removed, delta.total_changed) == (
        engine["total_added"], engine["total_removed"], engine["total_changed"])
    (group,) = [g for g in delta.groups if g.changed]
    (row,) = group.rows
    (cell,) = row.cells
    assert (group.code, row.kind, row.key, cell.heading, cell.a, cell.b) == (
        "LOCA", "changed", ("BH00002",), "LOCA_GL", "28.77", "29.10")
    assert not delta.unchanged and borelith.diff(SAMPLE, SAMPLE).unchanged


def test_workbooks_round_trip_through_the_engine(tmp_path, sample_file):
    xlsx = borelith.to_xlsx(sample_file, tmp_path / "site.xlsx")
    engine_xlsx, engine_stats = native.ags4_bytes_to_xlsx(SAMPLE)
    assert (xlsx.sheets, xlsx.rows, list(xlsx.warnings)) == (
        engine_stats["sheets_written"], engine_stats["rows_written"], engine_stats["warnings"])
    assert (tmp_path / "site.xlsx").read_bytes() == xlsx.data
    back = borelith.from_workbook(tmp_path / "site.xlsx", tmp_path / "back.ags")
    engine_ags, engine_back = native.xlsx_bytes_to_ags4(xlsx.data)
    assert back.data == engine_ags and back.raw == engine_back
    assert (tmp_path / "back.ags").read_bytes() == back.data
    assert borelith.check(back.data).valid
    assert borelith.to_xlsx(SAMPLE, order=["LOCA"]).sheets == 1


def test_envelopes_round_trip(tmp_path, sample_file):
    frame = borelith.pack(SAMPLE, level=3)
    assert frame == native.transport_pack_bytes(SAMPLE, 3) and borelith.unpack(frame) == SAMPLE
    sealed = borelith.lock(bytearray(SAMPLE), password="pass phrase", work_factor=1)
    assert borelith.unlock(sealed, password="pass phrase") == SAMPLE
    stats = borelith.pack(sample_file, tmp_path / "site.zst")
    assert stats.bytes == (tmp_path / "site.zst").stat().st_size and stats.ratio < 1
    assert borelith.unpack(tmp_path / "site.zst", tmp_path / "site.ags").ratio is None
    borelith.lock(sample_file, tmp_path / "site.age", password="pw", work_factor=1)
    borelith.unlock(tmp_path / "site.age", tmp_path / "opened.ags", password="pw")
    assert (tmp_path / "opened.ags").read_bytes() == SAMPLE
    with pytest.raises(TypeError, match="needs dest"):
        borelith.pack(sample_file)
    with pytest.raises(TypeError, match="returns bytes"):
        borelith.pack(SAMPLE, tmp_path / "x")


def test_certificates_are_the_engines(tmp_path, sample_file):
    cert = borelith.Certificate.mint(sample_file, checked_at="2026-12-01T00:00:00Z", compat="test")
    engine = native.Sidecar.mint(SAMPLE, "2026-12-01T00:00:00Z", compat="test")
    for name in ("version", "size", "sha256", "edition", "edition_forced", "validator", "engine", "compat",
                 "checked_at", "encoding", "etag", "last_modified", "errors", "warnings", "fyi", "order", "defines"):
        assert getattr(cert, name) == getattr(engine, name), name
    assert cert.index() == engine.index()
    cert.write(tmp_path / "site.ags.idx")
    back = borelith.Certificate.read(tmp_path / "site.ags.idx")
    assert back.index() == cert.index() and back.sha256 == cert.sha256
    assert borelith.Certificate.from_json(cert.to_json().decode()).size == cert.size
    assert not cert.is_fresh_for(SAMPLE + b"\n")
    assert repr(cert).startswith("<Certificate v2 ")
    assert borelith.Certificate.mint(text=SAMPLE.decode()).sha256 == cert.sha256


def test_the_dictionary_is_the_engines():
    assert borelith.editions() == tuple(native.registry_editions())
    view = json.loads(native.registry_dictionary_json("4.2"))
    groups = borelith.groups("4.2")
    assert list(groups) == [g["code"] for g in view["groups"]]
    samp = groups["SAMP"]
    engine = next(g for g in view["groups"] if g["code"] == "SAMP")
    assert (samp.contents, samp.parent) == (engine["contents"], engine["parent"])
    assert [(h.name, h.status, h.type, h.unit, h.description) for h in samp.headings] == [
        (h["name"], h["status"], h["type"], h.get("unit"), h["description"]) for h in engine["headings"]]
    assert borelith.groups()["PROJ"].parent is None
    assert borelith.headings("LOCA")[0].name == "LOCA_ID"
    with pytest.raises(KeyError):
        borelith.headings("NONE")
    flat = json.loads(native.registry_abbreviations_json(None, "flat"))
    assert [(a.heading, a.code, a.description) for a in borelith.abbreviations()] == [
        (a["heading"], a["code"], a["description"]) for a in flat]
    assert {a.heading for a in borelith.abbreviations(heading="SAMP_TYPE")} == {"SAMP_TYPE"}
    assert len(borelith.engine_fingerprint()) == 16 and borelith.__version__ == native.engine_version()
