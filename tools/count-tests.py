"""Sums the JUnit XML reports of one test run into the closing lines: what
ran, by kind, then the plain count of passed, failed and skipped tests."""
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
native = python = wheel = fuzz = failed = skipped = 0
for path in sorted(results.glob("*.xml")):
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    for suite in suites:
        n = int(suite.get("tests", 0))
        failed += int(suite.get("failures", 0)) + int(suite.get("errors", 0))
        skipped += int(suite.get("skipped", 0))
        if path.name.startswith("pytest-wheel"):
            wheel += n
        elif path.name.startswith(("pytest", "mypy")):
            python += n
        elif path.name.startswith("fuzz-"):
            fuzz += n
        else:
            native += n
total = native + python + wheel + fuzz
status = "all passed" if failed == 0 else f"{failed} FAILED"
against_wheel = f", {wheel} against the wheel" if wheel else ""
print(f"borelith: {total} tests ran ({native} native, {python} python{against_wheel}, {fuzz} fuzz smoke), {status}")
print(f"borelith: {total - failed - skipped} passed, {failed} failed, {skipped} skipped")
sys.exit(1 if failed else 0)
