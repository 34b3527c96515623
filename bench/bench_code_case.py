#!/usr/bin/env python3
"""Letter-case sets of ABBR codes: time per case variant as the variants of
one code grow, in merge_files and in fix_file(on_code_case="standard").

    PYTHONPATH=<folder of _borelith_native> bench_code_case.py [--variants 4000,64000] [--repeats 3]

Each document holds PROJ, TRAN and an ABBR group whose rows are distinct
letter-case spellings of one standard code (CPTG_TERM "MAXIMUM FRICTION
VALUE", 20 letters), so that all of them fall into one letter-case set. For
each count it prints the best wall-clock seconds and the microseconds per
variant of:
  - merge_files of the document with a copy of itself (on_code_case "keep",
    which only notes the set, and "standard", which rewrites it);
  - fix_file of the document with on_code_case "standard".
The last lines give, per call, the time per variant at the largest count
over that at the smallest: a linear build keeps it near 1 (goal: within
1.5).
"""
import argparse
import sys

import _borelith_native as native
from timing import best_of

CODE = "MAXIMUM FRICTION VALUE"
LETTERS = [i for i, c in enumerate(CODE) if c.isalpha()]


def spelling(n):
    """The n-th letter-case spelling of CODE (0 is all lower case); every n
    below 2^20 gives another one."""
    chars = list(CODE.lower())
    for bit, at in enumerate(LETTERS):
        if n >> bit & 1:
            chars[at] = chars[at].upper()
    return "".join(chars)


def document(variants):
    lines = [
        '"GROUP","PROJ"', '"HEADING","PROJ_ID","PROJ_NAME"', '"UNIT","",""', '"TYPE","ID","X"', '"DATA","P1","Site"',
        "",
        '"GROUP","TRAN"',
        '"HEADING","TRAN_ISNO","TRAN_DATE","TRAN_PROD","TRAN_STAT","TRAN_AGS","TRAN_RECV","TRAN_DLIM","TRAN_RCON"',
        '"UNIT","","yyyy-mm-dd","","","","","",""', '"TYPE","X","DT","X","X","X","X","X","X"',
        '"DATA","1","2024-03-05","Lab","FINAL","4.2","Client","|","+"',
        "",
        '"GROUP","ABBR"', '"HEADING","ABBR_HDNG","ABBR_CODE","ABBR_DESC"', '"UNIT","","",""', '"TYPE","X","X","X"',
    ]
    lines += ['"DATA","CPTG_TERM","%s","Maximum friction value"' % spelling(n) for n in range(variants)]
    return ("\r\n".join(lines) + "\r\n").encode()


def checked(result):
    if not result["ok"]:
        sys.exit("call failed: %s" % result["error"])
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--variants", default="4000,64000")
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    counts = [int(v) for v in args.variants.split(",")]
    assert max(counts) < 1 << len(LETTERS), "more variants than spellings"

    calls = {
        "merge_files keep": lambda doc: checked(native.merge_files([doc, doc])),
        "merge_files standard": lambda doc: checked(native.merge_files([doc, doc], on_code_case="standard")),
        "fix_file standard": lambda doc: checked(native.fix_file(data=doc, on_code_case="standard")),
    }
    per_variant = {name: {} for name in calls}
    for n in counts:
        doc = document(n)
        for name, call in calls.items():
            seconds, _ = best_of(args.repeats, lambda: call(doc))
            per_variant[name][n] = seconds / n
            print("%-22s %6d variants (%.1f MB): best %.3f s, %.2f us per variant" % (
                name, n, len(doc) / 1e6, seconds, seconds / n * 1e6))
    low, high = min(counts), max(counts)
    for name in calls:
        print("%-22s time per variant at %d over %d: %.2fx" % (
            name, high, low, per_variant[name][high] / per_variant[name][low]))


if __name__ == "__main__":
    main()
