"""The HTML report as people meet it: opened in a real browser (Debian's
chromium, headless, driven through Debian's chromedriver), with no console
error, no network request, a mark per located location, a layer per stratum
and a findings list that filters and searches; and as the page's bytes: what
comes from the file escaped, everything inline.

Set BORELITH_WRITE_SCREENSHOT=1 to rewrite the README's screenshot of the
bundled sample's page (fixtures/report-sample.png)."""
import html.parser
import itertools
import json
import os
import pathlib
import re
import subprocess
import sys

import pyarrow.compute as pc
import pytest

import borelith

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUNDLED = ROOT / "samples" / "site-investigation.ags"
SCREENSHOT = pathlib.Path(__file__).parent / "fixtures" / "report-sample.png"
CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"


@pytest.fixture(scope="module")
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    # Debian's browser and driver, named outright: nothing is looked up or fetched.
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1000", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    yield driver
    driver.quit()


def open_page(driver, path):
    """Opens a page and returns the browser's console messages and the URLs
    of every request it sent while loading."""
    driver.get_log("browser"), driver.get_log("performance")  # drop what came before
    url = path.resolve().as_uri()
    driver.get(url)
    driver.execute_script("return document.readyState")
    console = driver.get_log("browser")
    events = [json.loads(e["message"])["message"] for e in driver.get_log("performance")]
    requests = [e["params"]["request"]["url"] for e in events if e["method"] == "Network.requestWillBeSent"]
    return console, [r for r in requests if r != url]


def assert_clean_load(driver, path):
    console, requests = open_page(driver, path)
    assert console == []
    assert requests == []


def geol_rows_per_location(source):
    geol = borelith.read(source).to_arrow("GEOL", keys=False)
    return {row["values"]: row["counts"] for row in pc.value_counts(geol["LOCA_ID"]).to_pylist()}


def located_rows(source):
    loca = borelith.read(source).to_arrow("LOCA", keys=False)
    return pc.sum(pc.and_(pc.is_valid(loca["LOCA_NATE"]), pc.is_valid(loca["LOCA_NATN"]))).as_py()


def drawn_logs(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('figure.log')).map(function (f) {"
        " return [f.querySelector('figcaption b').textContent, f.querySelectorAll('g.layer').length]; })")


def plan_marks(driver):
    return driver.execute_script("return document.querySelectorAll('#plan g.marks path').length")


def test_the_bundled_sample_in_a_browser(browser, tmp_path):
    page = tmp_path / "sample.html"
    made = borelith.report(BUNDLED, page)
    assert page.read_bytes() == made.data
    assert (made.located, made.unlocated, made.strip_logs) == (7, 0, 7)
    assert_clean_load(browser, page)

    assert plan_marks(browser) == located_rows(BUNDLED) == 7
    labels = browser.execute_script("return Array.from(document.querySelectorAll('#plan .labels text'), t => t.textContent)")
    assert sorted(labels) == ["BH01", "BH02", "BH03", "BH04", "TP01", "TP02", "WS01"]
    strata = geol_rows_per_location(BUNDLED)
    logs = drawn_logs(browser)
    assert len(logs) == 7 and all(layers == strata[name] for name, layers in logs)
    # Samples, SPT tests and water strikes are marked at their depths.
    counts = browser.execute_script(
        "return ['path.sample', 'path.t0', 'path.water'].map(s => document.querySelectorAll('figure.log ' + s).length)")
    doc = borelith.read(BUNDLED)
    assert counts == [doc.groups["SAMP"].num_rows, doc.groups["ISPT"].num_rows, doc.groups["WSTG"].num_rows]
    assert "No findings." in browser.find_element("id", "findings").text
    facts = browser.execute_script("return Array.from(document.querySelectorAll('#groups .facts'), p => p.textContent)")
    assert facts[0].startswith("1 row · line 1 ·") and facts[-1].startswith("5 rows ·")
    # A clean page prints.
    assert len(browser.print_page()) > 1000

    if os.environ.get("BORELITH_WRITE_SCREENSHOT"):
        browser.set_window_size(1100, 1400)
        browser.execute_script("document.getElementById('site-plan').scrollIntoView()")
        browser.save_screenshot(str(SCREENSHOT))


def generated_file(tmp_path, mb):
    sys.path.insert(0, str(ROOT / "bench"))
    try:
        from gen_ags4 import write
    finally:
        sys.path.pop(0)
    path = tmp_path / f"generated-{mb}mb.ags"
    write(path, mb)
    return path


def test_a_10_mb_delivery_in_a_browser(browser, tmp_path):
    source = generated_file(tmp_path, 10)
    page = tmp_path / "generated.html"
    made = borelith.report(source, page)
    assert_clean_load(browser, page)
    assert plan_marks(browser) == located_rows(source) == made.located > 2000
    strata = geol_rows_per_location(source)
    logs = drawn_logs(browser)
    assert 0 < len(logs) == made.strip_logs < len(strata)
    assert all(layers == strata[name] for name, layers in logs)
    assert "Strip logs of %d of the %d locations" % (len(logs), len(strata)) in browser.page_source


def many_findings(rows=100_000, odd_types=7):
    """A delivery without coordinates and without GEOL whose LOCA rows each
    carry a Rule 8 error (a 2DP depth with one decimal); a few rows also use
    an undefined LOCA_TYPE."""
    head = (b'"GROUP","PROJ"\r\n"HEADING","PROJ_ID","PROJ_NAME"\r\n"UNIT","",""\r\n"TYPE","ID","X"\r\n'
            b'"DATA","P1","Many findings"\r\n\r\n'
            b'"GROUP","TRAN"\r\n"HEADING","TRAN_ISNO","TRAN_DATE","TRAN_PROD","TRAN_STAT","TRAN_AGS","TRAN_DLIM","TRAN_RCON"\r\n'
            b'"UNIT","","yyyy-mm-dd","","","","",""\r\n"TYPE","X","DT","X","X","X","X","X"\r\n'
            b'"DATA","1","2026-02-06","Tests","Draft","4.1.1","|","+"\r\n\r\n'
            b'"GROUP","UNIT"\r\n"HEADING","UNIT_UNIT","UNIT_DESC"\r\n"UNIT","",""\r\n"TYPE","X","X"\r\n'
            b'"DATA","m","metres"\r\n"DATA","yyyy-mm-dd","date"\r\n\r\n'
            b'"GROUP","TYPE"\r\n"HEADING","TYPE_TYPE","TYPE_DESC"\r\n"UNIT","",""\r\n"TYPE","X","X"\r\n'
            b'"DATA","2DP","Value; 2 decimal places"\r\n"DATA","DT","Date time"\r\n"DATA","ID","Unique identifier"\r\n'
            b'"DATA","PA","Text listed in ABBR Group"\r\n"DATA","X","Text"\r\n\r\n'
            b'"GROUP","ABBR"\r\n"HEADING","ABBR_HDNG","ABBR_CODE","ABBR_DESC"\r\n"UNIT","","",""\r\n"TYPE","X","X","X"\r\n'
            b'"DATA","LOCA_TYPE","CP","Cable percussion (shell and auger)"\r\n\r\n'
            b'"GROUP","LOCA"\r\n"HEADING","LOCA_ID","LOCA_TYPE","LOCA_FDEP"\r\n"UNIT","","","m"\r\n"TYPE","ID","PA","2DP"\r\n')
    body = b"".join(b'"DATA","H%06d","%s","1.5"\r\n' % (i, b"ZZ" if i < odd_types else b"CP") for i in range(rows))
    return head + body


def test_a_delivery_of_100000_findings_without_coordinates_or_strata(browser, tmp_path):
    from selenium.webdriver.support.ui import Select

    source = tmp_path / "findings.ags"
    source.write_bytes(many_findings())
    page = tmp_path / "findings.html"
    made = borelith.report(source, page)
    result = made.result
    assert result.count >= 100_000
    # The findings are embedded once: the page stays within 1.5 x the engine's JSON.
    assert len(made.data) < 1.5 * len(result.to_json().encode()) + 200_000
    assert_clean_load(browser, page)

    assert plan_marks(browser) == 0
    assert "Without coordinates (100,000)" in browser.find_element("id", "site-plan").text
    assert drawn_logs(browser) == []
    count = browser.find_element("id", "f-count")
    assert count.text == f"{result.count:,} findings"
    # Only the rows in view are in the page.
    assert browser.execute_script("return document.querySelectorAll('#f-list .vrow').length") < 100

    per_rule = {}
    for f in result.raw["findings"]:
        per_rule[f["rule"]] = per_rule.get(f["rule"], 0) + 1
    assert len(per_rule) >= 2
    for rule, expected in per_rule.items():
        Select(browser.find_element("id", "f-rule")).select_by_value(rule)
        assert count.text == f"{expected:,} of {result.count:,} findings"
        for where in ("0", "list.scrollHeight"):  # the top of the list, and its end
            browser.execute_script(f"var list = document.getElementById('f-list'); list.scrollTop = {where};"
                                   "list.dispatchEvent(new Event('scroll'));")
            browser.execute_script("return new Promise(r => requestAnimationFrame(() => r()))")
            shown = browser.execute_script(
                "return Array.from(document.querySelectorAll('#f-list .vrow.finding'), r => r.dataset.rule)")
            heads = browser.execute_script(
                "return Array.from(document.querySelectorAll('#f-list .vrow.head'), r => r.dataset.head)")
            assert shown and set(shown) == {rule} and set(heads) <= {rule}
            if expected < 10:
                assert len(shown) == expected
    Select(browser.find_element("id", "f-rule")).select_by_value("")

    # Searching for the last line finds its findings only.
    last = max(f["line"] for f in result.raw["findings"] if f["line"] is not None)
    search = browser.find_element("id", "f-search")
    search.send_keys(f"line {last}")
    browser.execute_script("return new Promise(r => setTimeout(r, 400))")
    expected = sum(1 for f in result.raw["findings"] if f["line"] == last)
    assert expected and count.text == f"{expected:,} of {result.count:,} findings"
    # A finding links to its group.
    link = browser.find_element("css selector", "#f-list .vrow.finding a")
    assert link.text == "LOCA" and link.get_attribute("href").endswith("#group-%d" % borelith.read(source).codes.index("LOCA"))
    # Printing lists what the filter shows.
    browser.execute_script("window.dispatchEvent(new Event('beforeprint'))")
    printed = browser.execute_script("return document.querySelectorAll('#f-print td').length")
    assert printed == expected * 5


HOSTILE = '</script><script>window.pwned=1</script><img src=x onerror="window.pwned=2">]]><!--'


def hostile_document():
    """The bundled sample with markup in a LOCA_ID, a description, the
    project's name and a value the rules quote in their messages."""
    text = BUNDLED.read_bytes().decode()
    cell = HOSTILE.replace('"', '""')
    text = text.replace('"Northfield Relief Road"', f'"{cell}"', 1)
    text = text.replace('"BH01"', f'"BH01{cell}"')  # in LOCA and every child row
    text = text.replace('"Soft dark brown sandy TOPSOIL with rootlets"', f'"{cell}"', 1)
    text = text.replace('"524088.46"', f'"{cell}"', 1)  # a LOCA_NATE the rules quote
    return text


class Elements(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.attrs = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs.append(dict(attrs))


def test_cell_texts_cannot_inject_markup(browser, tmp_path):
    page = tmp_path / "hostile.html"
    made = borelith.report(text=hostile_document(), dest=page, name=HOSTILE)
    parsed = Elements()
    parsed.feed(made.data.decode())
    assert parsed.tags.count("script") == 3 and "img" not in parsed.tags
    assert made.result.count > 0

    assert_clean_load(browser, page)
    assert browser.execute_script("return window.pwned") is None
    assert browser.find_element("css selector", "h1").text == HOSTILE
    assert HOSTILE in browser.find_element("id", "summary").text
    names = [name for name, _ in drawn_logs(browser)]
    assert "BH01" + HOSTILE in names
    findings = browser.execute_script("return JSON.parse(document.getElementById('findings-data').textContent)")
    assert findings == [json.loads(line) for line in made.result.to_ndjson().splitlines()]
    assert any("</script><script>window.pwned=1</script>" in f["desc"] for f in findings)


def test_the_page_needs_nothing_from_outside():
    data = borelith.report(BUNDLED).data.decode()
    parsed = Elements()
    parsed.feed(data)
    policy = [a["content"] for a in parsed.attrs if a.get("http-equiv") == "Content-Security-Policy"]
    assert len(policy) == 1 and policy[0].startswith("default-src 'none'; img-src data:; style-src 'sha256-")
    assert not [a for a in parsed.attrs if "src" in a or a.get("rel") == "stylesheet"]
    assert "http://" not in data and "https://" not in data


def test_locations_with_findings_are_marked_and_located_by_longitude_and_latitude():
    text = BUNDLED.read_bytes().decode()
    # Longitude and latitude as decimal numbers in place of the grid; BH02's
    # GEOL_TOP given with one decimal (a Rule 8 finding on a BH02 row).
    text = text.replace('"LOCA_NATE","LOCA_NATN"', '"LOCA_LON","LOCA_LAT"').replace(
        '"ID","PA","2DP","2DP","2DP"', '"ID","PA","6DP","6DP","2DP"', 1)
    lines = []
    for line in text.split("\n"):
        if line.startswith('"DATA","BH0') or line.startswith('"DATA","TP0') or line.startswith('"DATA","WS0'):
            fields = line.split('","')
            if len(fields) > 7 and fields[2] in ("CP", "RC", "TP", "WS"):
                fields[3] = "%.6f" % (-1.2 + (float(fields[3]) - 524000) / 70000)
                fields[4] = "%.6f" % (51.5 + (float(fields[4]) - 178000) / 111000)
            line = '","'.join(fields)
        lines.append(line)
    text = "\n".join(lines).replace('"BH02","0.00","0.25"', '"BH02","0.0","0.25"', 1)
    made = borelith.report(text=text)
    page = made.data.decode()
    assert made.located == 7 and made.result.errors >= 1
    assert "drawn to scale at latitude" in page
    flagged = page[page.index('<g class="marks flagged">'):]
    assert flagged[: flagged.index("</g>")].count("<path") == 1
    assert '<figure class="log flagged" id="log-1">' in page  # BH02's log


def with_coordinates(pairs):
    """The bundled sample with its locations' LOCA_NATE and LOCA_NATN
    replaced by the pairs given, in turn."""
    turn = itertools.cycle(pairs)
    return re.sub(rb'"524\d+\.\d\d","178\d+\.\d\d"', lambda m: b'"%s","%s"' % next(turn), BUNDLED.read_bytes())


@pytest.mark.parametrize("pairs, located", [
    ([(b"1e300", b"1e300")], 0),  # all at one point beyond any site
    ([(b"-1e308", b"-1e308"), (b"1e308", b"1e308")], 0),  # a span beyond the floats
    ([(b"0", b"0"), (b"5e-324", b"0")], 7),  # a span too small to scale by
    ([(b"524088.46", b"178739.91")], 7),  # all at one point
], ids=["far", "vast", "tiny", "one point"])
def test_a_site_plan_of_extreme_coordinates_is_drawn_or_explained(pairs, located):
    made = borelith.report(with_coordinates(pairs))
    assert (made.located, made.unlocated) == (located, 7 - located)
    page = made.data.decode()
    if located:
        assert re.search(r'<svg id="plan" viewBox="0 0 960 \d+"', page)
        marks = "".join(re.findall(r'<g class="marks \w+">(.*?)</g>', page))
        assert re.fullmatch(r'(<path d="M\d+ \d+h0"/>){%d}' % located, marks)
    else:
        assert "from the origin" in page


@pytest.mark.parametrize("old, new", [
    (b'"BH01","0.00","0.30"', b'"BH01","-1e300","0.30"'),
    (b'"BH01","0.00","0.30"', b'"BH01","0.00","1e6"'),
], ids=["far above", "far below"])
def test_a_stratum_at_an_impossible_depth_is_left_out_of_its_log(old, new):
    source = BUNDLED.read_bytes()
    made = borelith.report(source.replace(old, new, 1))
    page = made.data.decode()
    heights = [float(h) for h in re.findall(r'<svg viewBox="0 0 420 ([^"]+)"', page)]
    assert heights and max(heights) < 2000
    assert "Rows with a depth beyond 20,000 m are not drawn: 1." in page
    log = page[page.index('id="log-0"'):]
    assert log[: log.index("</figure>")].count('<g class="layer">') == geol_rows_per_location(source)["BH01"] - 1


def test_report_errors_are_the_package_errors(tmp_path):
    with pytest.raises(borelith.NotFoundError):
        borelith.report(tmp_path / "missing.ags")
    with pytest.raises(TypeError):
        borelith.report()
    with pytest.raises(borelith.NotAGS4Error):
        borelith.report(b"not an AGS4 file")


def test_a_missing_library_names_the_report_extra():
    code = ("import sys; sys.modules['jinja2'] = None\n"
            "import borelith\n"
            "try:\n    borelith.report(b'x')\n"
            "except ModuleNotFoundError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "report() needs jinja2, which is not installed: pip install 'borelith[report]'"



def malformed(old, new, source=BUNDLED.read_bytes()):
    assert old in source, old
    return source.replace(old, new, 1)


SAMP_HEADINGS = b'"HEADING","LOCA_ID","SAMP_TOP","SAMP_REF","SAMP_TYPE","SAMP_ID","SAMP_BASE","SAMP_DTIM","SAMP_REM"'
LOCA_HEADINGS = b'"HEADING","LOCA_ID","LOCA_TYPE","LOCA_NATE","LOCA_NATN","LOCA_GL","LOCA_REM","LOCA_FDEP","LOCA_STAR"'
PROJ_HEADINGS = b'"HEADING","PROJ_ID","PROJ_NAME","PROJ_LOC","PROJ_CLNT","PROJ_CONT","PROJ_ENG"'
PROJ_ROW = b'"DATA","121415","Northfield Relief Road"'

# Deliveries the engine reads whose tables cannot be looked up by heading,
# and how the page lists the malformed group.
MALFORMED = {
    "heading twice in SAMP": (malformed(SAMP_HEADINGS, SAMP_HEADINGS.replace(b'"SAMP_DTIM"', b'"SAMP_BASE"')),
                              "SAMP", "heading SAMP_BASE is named 2 times"),
    "heading twice in LOCA": (malformed(LOCA_HEADINGS, LOCA_HEADINGS.replace(b'"LOCA_REM"', b'"LOCA_ID"')),
                              "LOCA", "heading LOCA_ID is named 2 times"),
    "two empty headings": (malformed(PROJ_HEADINGS, PROJ_HEADINGS.replace(b'"PROJ_LOC","PROJ_CLNT"', b'"",""')),
                           "PROJ", "2 empty headings"),
    # PROJ without headings, holding two rows.
    "misspelt HEADING row": (malformed(PROJ_HEADINGS, PROJ_HEADINGS.replace(b'"HEADING"', b'"HEADNG"'),
                                       malformed(PROJ_ROW, PROJ_ROW + b'","x"\r\n' + PROJ_ROW)),
                             "PROJ", "no HEADING row"),
}


@pytest.mark.parametrize("name", MALFORMED)
def test_a_malformed_group_is_listed_and_the_rest_drawn(name, browser, tmp_path):
    source, group, problem = MALFORMED[name]
    path = tmp_path / "malformed.ags"
    path.write_bytes(source)
    made = borelith.report(path, tmp_path / "malformed.html")
    assert not made.result.valid
    assert (made.located, made.strip_logs) == (7, 7)
    page = made.data.decode()
    listed = re.findall(r'<article class="group malformed" id="group-\d+">\s*<h3><span class="mono">(\w+)', page)
    assert listed == [group]
    assert f"Malformed: {problem}" in html.unescape(page)
    assert_clean_load(browser, tmp_path / "malformed.html")

    # bor writes the same page and exits with the check's status, without a traceback.
    out = subprocess.run([str(pathlib.Path(sys.executable).with_name("bor")), "report", str(path), "-o",
                          str(tmp_path / "bor.html")], capture_output=True, text=True, check=False, timeout=120)
    assert (out.returncode, out.stderr) == (1, "")
    assert (tmp_path / "bor.html").read_bytes() == made.data


def test_columns_typed_otherwise_than_the_dictionary_are_drawn_around():
    # An ABBR heading typed as a date (its cells read as null) and a LOCA
    # coordinate typed as text are findings, not failures of the page.
    source = malformed(b'"TYPE","X","X","X"\r\n"DATA","GEOL_LEG"', b'"TYPE","DT","X","X"\r\n"DATA","GEOL_LEG"')
    source = malformed(b'"TYPE","ID","PA","2DP","2DP"', b'"TYPE","ID","PA","X","2DP"', source)
    made = borelith.report(source)
    assert not made.result.valid and made.strip_logs == 7 and made.located == 0
