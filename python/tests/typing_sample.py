"""User code as a type checker sees it: the everyday jobs written the way a
user of borelith writes them, checked by mypy --strict (tools/test) and run by
test_package.py, so that the annotations and the stub of the native module
both describe what the code really gets.

misuses() is never run: each of its lines is an error mypy must report, and
the ignore comment on it names the error. A line mypy stops rejecting leaves
its ignore comment unused, which --strict reports."""
from __future__ import annotations

import datetime
import pathlib

import _borelith_native
import polars

import borelith


def everyday_jobs(sample: pathlib.Path, folder: pathlib.Path) -> None:
    # Check: the verdict, the counts, the findings as objects.
    result = borelith.check(sample, warnings=True)
    verdict: bool = result.valid
    errors: int = result.errors
    rules: list[str] = [f.rule for f in result.filter(severity="warning")]
    lines = [f.line for f in result if f.line is not None]
    assert verdict == (errors == 0) and isinstance(rules, list) and all(n > 0 for n in lines)
    assert result.to_json().startswith("{")

    # Read: group codes, metadata, typed tables for pyarrow, pandas and polars.
    doc = borelith.read(sample)
    codes: tuple[str, ...] = doc.codes
    loca = doc["LOCA"]
    headings: tuple[str, ...] = doc.groups["LOCA"].headings
    frame: polars.DataFrame = loca.to_polars()
    assert "LOCA" in codes and loca.num_rows == frame.height and "LOCA_ID" in headings
    assert loca.to_arrow().num_rows == len(loca.to_pandas())

    # Write the tables back, fix, merge and diff documents.
    written = borelith.write({code: doc.table(code, keys=False) for code in doc}, folder / "copy.ags")
    assert borelith.check(written.data).valid
    fixed = borelith.fix(sample, folder / "fixed.ags")
    assert all(isinstance(f.rule, str) for f in fixed.fixes)
    merged = borelith.merge([sample, folder / "fixed.ags"])
    assert all(isinstance(w.message, str) for w in merged.warnings)
    delta = borelith.diff(sample, folder / "fixed.ags")
    changed: int = sum(len(g.rows) for g in delta.groups)
    assert changed >= 0

    # Spreadsheets, envelopes and certificates.
    sheets: int = borelith.to_xlsx(sample, folder / "site.xlsx").sheets
    back = borelith.from_workbook(folder / "site.xlsx")
    assert sheets > 0 and back.data.startswith(b'"GROUP"')
    sealed: bytes = borelith.lock(sample.read_bytes(), password="pass phrase", work_factor=1)
    assert borelith.unlock(sealed, password="pass phrase") == sample.read_bytes()
    stats = borelith.pack(sample, folder / "site.ags.zst")
    assert stats.bytes > 0
    certificate = borelith.Certificate.mint(sample)
    assert certificate.is_fresh_for(sample) and certificate.edition == result.edition

    # The dictionary.
    units = {h.name: h.unit for h in borelith.headings("LOCA")}
    assert "LOCA_ID" in units and borelith.editions()

    # One exception tree: a missing file is a NotFoundError (an OSError).
    try:
        borelith.check(folder / "missing.ags")
    except borelith.NotFoundError as e:
        code: int = e.exit_code
        assert code == 3 and isinstance(e, OSError)


def native_module(sample: pathlib.Path) -> None:
    # The failure dictionary and the success dictionary are told apart by "ok".
    raw = _borelith_native.run_check(path=str(sample))
    if raw["ok"]:
        valid: bool = raw["valid"]
        assert valid == (raw["errors"] == 0)
    else:
        message: str = raw["error"]
        raise AssertionError(message)
    parsed = _borelith_native.parse_arrow(path=str(sample))
    assert parsed["ok"]
    table = parsed["_handle"].table_for("LOCA")
    assert table is not None

    # A record class takes its headings as typed keywords.
    hole = _borelith_native.LOCA(loca_id="BH1", loca_fdep=12.5)
    strike = _borelith_native.WSTG(loca_id="BH1", wstg_dtim=datetime.datetime(2024, 5, 1, 9, 30))
    depth: float | None = hole.loca_fdep
    assert depth == 12.5 and strike.wstds == []


def misuses() -> None:
    borelith.check(42)  # type: ignore[arg-type]
    borelith.check("site.ags", warning=True)  # type: ignore[call-arg]
    borelith.read("site.ags")["LOCA"].num_rows.upper()  # type: ignore[attr-defined]
    _borelith_native.run_check(path="site.ags")["valid"]  # type: ignore[typeddict-item]
    _borelith_native.LOCA(loca_idd="BH1")  # type: ignore[call-arg]
    _borelith_native.LOCA(loca_fdep="deep")  # type: ignore[arg-type]
