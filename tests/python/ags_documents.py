"""Small AGS4 documents for the check and certificate tests, all derived
from the bundled sample, which is clean under every tier."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE_PATH = ROOT / "tests" / "fixtures" / "northfield-relief-road.ags"
SAMPLE = SAMPLE_PATH.read_bytes()


def generated_text(size, seed):
    """A valid document of about `size` bytes made by the benchmarks'
    generator (bench/gen_ags4.py): every group, consistent keys."""
    sys.path.insert(0, str(ROOT / "bench"))
    try:
        import gen_ags4
    finally:
        sys.path.pop(0)
    return gen_ags4.generate(size, seed)


GEOL_TYPES = b'"TYPE","ID","2DP","2DP","X","PA"'


def replaced(old, new, doc=SAMPLE, count=1):
    assert old in doc, old
    return doc.replace(old, new, count)


# One Rule 8 error: a 2DP value written with one decimal place.
ONE_ERROR = replaced(b'"0.00","3.12"', b'"0.0","3.12"')

# One warning and nothing else: GEOL_TOP, a KEY heading, declared X.
ONE_WARNING = replaced(GEOL_TYPES, b'"TYPE","ID","X","2DP","X","PA"')

# One FYI on line 1 of TRAN's data: an extended-ASCII character (degree sign).
EXTENDED_ASCII = replaced(b'"Benchmark data"', '"Benchmark data \u00b0"'.encode())


def with_user_heading(doc=SAMPLE):
    """GEOL gains a column GEOL_XTRA that no dictionary defines."""
    out, in_geol = [], False
    for line in doc.split(b"\r\n"):
        if line.startswith(b'"GROUP",'):
            in_geol = line == b'"GROUP","GEOL"'
        elif in_geol and line:
            line += b',"x"' if line.startswith(b'"DATA"') else {
                b'"HEADING"': b',"GEOL_XTRA"', b'"UNIT"': b',""', b'"TYPE"': b',"X"'}[line.split(b",")[0]]
        out.append(line)
    return b"\r\n".join(out)


USER_HEADING = with_user_heading()
# A custom dictionary (JSON form) that defines GEOL_XTRA.
XTRA_DICT = b'{"groups":{"GEOL":{"headings":[{"name":"GEOL_XTRA","status":"OTHER","type":"X"}]}}}'

# The LOCA group opened twice: its second section holds a third borehole.
LOCA_TWICE = SAMPLE + (
    b'\r\n"GROUP","LOCA"\r\n'
    b'"HEADING","LOCA_ID","LOCA_TYPE","LOCA_NATE","LOCA_NATN","LOCA_GL","LOCA_REM","LOCA_FDEP","LOCA_STAR"\r\n'
    b'"UNIT","","","m","m","m","","m","yyyy-mm-dd"\r\n'
    b'"TYPE","ID","PA","2DP","2DP","2DP","X","2DP","DT"\r\n'
    b'"DATA","BH00003","TP","524100.00","178700.00","30.00","","5.00","2026-03-03"\r\n')

AGS3 = b'"**PROJ"\r\n"*PROJ_ID"\r\n"121415"\r\n'
