"""Sums the JUnit XML reports of one test run into the closing line."""
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
native = python = fuzz = failed = 0
for path in sorted(results.glob("*.xml")):
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    for suite in suites:
        n = int(suite.get("tests", 0))
        failed += int(suite.get("failures", 0)) + int(suite.get("errors", 0))
        if path.name.startswith(("pytest", "mypy")):
            python += n
        elif path.name.startswith("fuzz-"):
            fuzz += n
        else:
            native += n
total = native + python + fuzz
status = "all passed" if failed == 0 else f"{failed} FAILED"
print(f"borelith: {total} tests ran ({native} native, {python} python, {fuzz} fuzz smoke), {status}")
sys.exit(1 if failed else 0)
