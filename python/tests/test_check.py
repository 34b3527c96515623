"""check: the package's result is the engine's run_check, as objects."""
import json
import pickle

import pytest

import _borelith_native as native
import borelith
from conftest import ONE_ERROR, ONE_WARNING, SAMPLE, SAMPLE_PATH


def test_a_check_of_a_path_is_the_engines_check(sample_file):
    result = borelith.check(sample_file, warnings=True, fyi=True)
    raw = native.run_check(path=str(sample_file), include_warnings=True, include_fyi=True)
    assert result.raw == raw
    assert (result.valid, result.exit_code, result.source, result.edition, result.resolution) == (
        raw["valid"], raw["exit_code"], str(sample_file), raw["dict_version"], raw["resolution"])
    assert (result.errors, result.warnings, result.fyi, result.count) == (
        raw["errors"], raw["warnings"], raw["fyi"], raw["count"])
    assert result.to_json() == raw["json"] and result.to_ndjson() == raw["ndjson"]


@pytest.mark.parametrize("source, name", [
    ({"source": str(SAMPLE_PATH)}, str(SAMPLE_PATH)),
    ({"source": SAMPLE_PATH}, str(SAMPLE_PATH)),
    ({"source": SAMPLE}, "<bytes>"),
    ({"source": bytearray(SAMPLE)}, "<bytes>"),
    ({"source": memoryview(SAMPLE)}, "<bytes>"),
    ({"text": SAMPLE.decode()}, "<text>"),
])
def test_every_kind_of_source_is_checked(source, name):
    result = borelith.check(**source)
    assert result.source == name and result.valid and result.count == 0


def test_findings_are_objects_of_the_engines_findings():
    result = borelith.check(ONE_ERROR, warnings=True)
    raw = native.run_check(data=ONE_ERROR, include_warnings=True)
    assert not result.valid and result.exit_code == 1
    assert list(result) == list(result.findings) and len(result.findings) == raw["count"]
    for finding, engine in zip(result, raw["findings"]):
        assert (finding.rule, finding.group, finding.line, finding.message) == (
            engine["rule"], engine["group"], engine["line"], engine["desc"])
        assert finding.severity == engine.get("severity", "error")
        assert finding.heading == engine.get("heading")
        assert finding.char_span == engine.get("char_span")
    error = result.filter(severity="error")[0]
    assert error.rule == "AGS Format Rule 8" and error.group == "GEOL"
    assert "GEOL" in repr(result) and "invalid" in repr(result)


def test_filter_selects_by_every_criterion():
    result = borelith.check(ONE_WARNING, warnings=True, fyi=True)
    warning = result.filter(severity="warning")
    assert len(warning) == result.warnings == 1
    (w,) = warning
    assert result.filter(rule=w.rule, group=w.group, heading=w.heading) == warning
    assert result.filter(group="NONE") == ()
    with pytest.raises(ValueError):
        result.filter(severity="errors")


def test_the_options_reach_the_engine(tmp_path):
    assert borelith.check(ONE_WARNING).warnings == 0
    assert borelith.check(ONE_WARNING, warnings=True, warnings_as_errors=True).valid is False
    assert borelith.check(SAMPLE, edition="4.2").edition == "4.2"
    assert borelith.check(SAMPLE, edition="4.2").resolution == "forced"
    # A custom dictionary that defines a user heading, as a path and as bytes.
    user = b'{"groups":{"GEOL":{"headings":[{"name":"GEOL_XTRA","status":"OTHER","type":"X"}]}}}'
    (tmp_path / "d.json").write_bytes(user)
    for dictionary in (user, tmp_path / "d.json"):
        raw = native.run_check(data=SAMPLE, include_warnings=True, dict_bytes=user)
        assert borelith.check(SAMPLE, warnings=True, dictionary=dictionary).raw["json"] == raw["json"]


def test_a_certificate_answers_a_check():
    cert = borelith.Certificate.mint(SAMPLE)
    result = borelith.check(SAMPLE, certificate=cert)
    assert result.certified and result.revalidate_reason is None
    later = borelith.check(SAMPLE + b"\r\n", certificate=cert)
    assert not later.certified and later.revalidate_reason == "size_changed"


def test_read_validate_certify_is_one_chain(sample_file, tmp_path):
    # The engine's own advice for a stale certificate names this chain.
    cert = borelith.read(sample_file).validate().certify(checked_at="2026-12-01T00:00:00Z")
    engine = native.Sidecar.mint(SAMPLE, "2026-12-01T00:00:00Z")
    # The certificate's "groups" object has no fixed key order.
    assert json.loads(cert.to_json()) == json.loads(engine.to_json())
    assert cert.is_fresh_for(sample_file) and cert.is_fresh_for(SAMPLE)
    assert borelith.read(text=SAMPLE.decode()).validate(edition="4.2").certify().edition == "4.2"
    with pytest.raises(borelith.CertificateError):
        borelith.check(ONE_ERROR).certify()


def test_findings_as_tables():
    pa = pytest.importorskip("pyarrow")
    pytest.importorskip("pandas")
    result = borelith.check(ONE_WARNING, warnings=True, fyi=True)
    table = result.to_arrow()
    assert table.num_rows == result.count
    assert table.column("rule").to_pylist() == [f.rule for f in result]
    assert table.schema.field("line").type == pa.uint32()
    frame = result.to_pandas()
    assert frame["severity"].tolist() == [f.severity for f in result]
    assert frame["line"].tolist() == [f.line for f in result]
    assert borelith.check(SAMPLE).to_arrow().num_rows == 0


def test_the_rule_catalogue_is_the_engines():
    catalogue = json.loads(native.list_rules())["rules"]
    rules = borelith.rules()
    assert [r.rule for r in rules] == [r["rule"] for r in catalogue]
    assert rules[0].title == catalogue[0]["title"] and rules[0].checks == tuple(catalogue[0]["checks"])


def test_results_and_certificates_cross_process_pools():
    # A pool of processes hands results back pickled.
    result = borelith.check(ONE_WARNING, warnings=True)
    back = pickle.loads(pickle.dumps(result))
    assert back.raw == result.raw and back.findings == result.findings and back.valid == result.valid
    cert = borelith.Certificate.mint(SAMPLE)
    assert pickle.loads(pickle.dumps(cert)).index() == cert.index()
