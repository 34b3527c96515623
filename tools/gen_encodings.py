#!/usr/bin/env python3
"""Generates platform/encoding/encoding_tables.cpp: the WHATWG label table,
the standard names and the upper halves of the single-byte encodings.

The data is read from the encoding_rs crate that Debian ships as
librust-encoding-rs-dev (its src/lib.rs holds the label table, its
src/data.rs the single-byte indexes). Only the tables are taken; the decoders
are our own.

    tools/gen_encodings.py [--source DIR] [--out FILE]

DIR defaults to the newest /usr/share/cargo/registry/encoding_rs-*; FILE
defaults to platform/encoding/encoding_tables.cpp beside this script.
"""
import argparse
import glob
import pathlib
import re
import sys

# EncodingId enumerators in declaration order, keyed by standard name. The
# order must match the enum in platform/include/borelith/platform/encoding.h;
# the generated table is checked against it at compile time.
ENCODINGS = [
    ("UTF-8", "Utf8"),
    ("IBM866", "Ibm866"),
    ("ISO-8859-2", "Iso8859_2"),
    ("ISO-8859-3", "Iso8859_3"),
    ("ISO-8859-4", "Iso8859_4"),
    ("ISO-8859-5", "Iso8859_5"),
    ("ISO-8859-6", "Iso8859_6"),
    ("ISO-8859-7", "Iso8859_7"),
    ("ISO-8859-8", "Iso8859_8"),
    ("ISO-8859-8-I", "Iso8859_8I"),
    ("ISO-8859-10", "Iso8859_10"),
    ("ISO-8859-13", "Iso8859_13"),
    ("ISO-8859-14", "Iso8859_14"),
    ("ISO-8859-15", "Iso8859_15"),
    ("ISO-8859-16", "Iso8859_16"),
    ("KOI8-R", "Koi8R"),
    ("KOI8-U", "Koi8U"),
    ("macintosh", "Macintosh"),
    ("windows-874", "Windows874"),
    ("windows-1250", "Windows1250"),
    ("windows-1251", "Windows1251"),
    ("windows-1252", "Windows1252"),
    ("windows-1253", "Windows1253"),
    ("windows-1254", "Windows1254"),
    ("windows-1255", "Windows1255"),
    ("windows-1256", "Windows1256"),
    ("windows-1257", "Windows1257"),
    ("windows-1258", "Windows1258"),
    ("x-mac-cyrillic", "XMacCyrillic"),
    ("GBK", "Gbk"),
    ("gb18030", "Gb18030"),
    ("Big5", "Big5"),
    ("EUC-JP", "EucJp"),
    ("ISO-2022-JP", "Iso2022Jp"),
    ("Shift_JIS", "ShiftJis"),
    ("EUC-KR", "EucKr"),
    ("replacement", "Replacement"),
    ("UTF-16BE", "Utf16Be"),
    ("UTF-16LE", "Utf16Le"),
    ("x-user-defined", "XUserDefined"),
]

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "platform" / "encoding" / "encoding_tables.cpp"


def fail(msg):
    sys.exit(f"gen_encodings: {msg}")


def default_source():
    def version(path):
        return [int(x) for x in re.findall(r"\d+", path.rsplit("-", 1)[-1])]

    found = sorted(glob.glob("/usr/share/cargo/registry/encoding_rs-*"), key=version)
    if not found:
        fail("encoding_rs not found; install librust-encoding-rs-dev or pass --source")
    return found[-1]


def rust_array(text, name):
    m = re.search(r"static %s: \[[^;\]]+; (\d+)\] = \[(.*?)\n\];" % re.escape(name), text, re.S)
    if not m:
        fail(f"array {name} not found")
    return int(m.group(1)), m.group(2)


def parse_lib(text):
    n, body = rust_array(text, "LABELS_SORTED")
    labels = re.findall(r'"([^"\\]*)"', body)
    m, body = rust_array(text, "ENCODINGS_IN_LABEL_SORT")
    targets = re.findall(r"&(\w+)_INIT", body)
    if len(labels) != n or len(targets) != m or n != m:
        fail("label arrays do not line up")

    encodings = {}  # INIT constant -> (name, single-byte data field or None)
    for const, init in re.findall(r"pub static (\w+)_INIT: Encoding = Encoding \{(.*?)\n\};", text, re.S):
        name = re.search(r'name: "([^"]+)"', init).group(1)
        sb = re.search(r"SingleByte\(&data::SINGLE_BYTE_DATA\.(\w+)", init)
        encodings[const] = (name, sb.group(1) if sb else None)
    return labels, targets, encodings


def parse_single_byte(text):
    m = re.search(r"pub static SINGLE_BYTE_DATA: SingleByteData = SingleByteData \{(.*?)\n\};", text, re.S)
    if not m:
        fail("SINGLE_BYTE_DATA not found")
    tables = {}
    for field, body in re.findall(r"(\w+): \[(.*?)\]", m.group(1), re.S):
        values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]+)", body)]
        if len(values) != 128:
            fail(f"table {field} has {len(values)} entries, not 128")
        tables[field] = values
    return tables


def render(source, labels, targets, encodings, tables):
    by_name = {name: (const, field) for const, (name, field) in encodings.items()}
    known = [name for name, _ in ENCODINGS]
    if sorted(by_name) != sorted(known):
        fail("encodings differ from the enum: %s" % sorted(set(by_name) ^ set(known)))
    enumerator = {const: dict(ENCODINGS)[name] for const, (name, _) in encodings.items()}

    sb_fields = []  # distinct single-byte tables in enum order
    sb_index = []
    for name, _ in ENCODINGS:
        field = by_name[name][1]
        if field is None:
            sb_index.append(-1)
            continue
        if field not in sb_fields:
            sb_fields.append(field)
        sb_index.append(sb_fields.index(field))

    pairs = sorted(zip(labels, targets), key=lambda p: p[0].encode())
    for a, b in zip(pairs, pairs[1:]):
        if a[0] == b[0]:
            fail(f"duplicate label {a[0]!r}")

    out = []
    w = out.append
    w(f"// Generated by tools/gen_encodings.py from {source} (src/lib.rs, src/data.rs). Do not edit.")
    w("// The WHATWG label table, the standard names, and the upper halves (bytes")
    w("// 80..FF) of the single-byte encodings, 0 marking a byte without a mapping.")
    w('#include "encoding_tables_internal.h"')
    w("")
    w("namespace borelith::detail {")
    w("")
    w(f"const Encoding kEncodings[kEncodingCount] = {{")
    for name, enum in ENCODINGS:
        w(f'    {{EncodingId::{enum}, "{name}"}},')
    w("};")
    w("")
    w(f"const std::size_t kLabelCount = {len(pairs)};")
    w("const LabelEntry kLabels[] = {")
    for label, const in pairs:
        w(f'    {{"{label}", EncodingId::{enumerator[const]}}},')
    w("};")
    w("")
    w(f"const std::int8_t kSingleByteTableOf[kEncodingCount] = {{")
    for (name, enum), idx in zip(ENCODINGS, sb_index):
        w(f"    {idx},  // {name}")
    w("};")
    w("")
    w(f"const std::uint16_t kSingleByteTables[][128] = {{")
    for field in sb_fields:
        w(f"    {{  // {field}")
        values = tables[field]
        for row in range(0, 128, 8):
            w("        " + " ".join(f"0x{v:04X}," for v in values[row:row + 8]))
        w("    },")
    w("};")
    w(f"const std::size_t kSingleByteTableCount = {len(sb_fields)};")
    w("")
    w("}  // namespace borelith::detail")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", help="encoding_rs crate directory")
    ap.add_argument("--out", default=str(DEFAULT_OUT), help="file to write")
    args = ap.parse_args()
    source = (args.source or default_source()).rstrip("/")
    src = pathlib.Path(source) / "src"
    labels, targets, encodings = parse_lib((src / "lib.rs").read_text(encoding="utf-8"))
    tables = parse_single_byte((src / "data.rs").read_text(encoding="utf-8"))
    text = render(source, labels, targets, encodings, tables)
    pathlib.Path(args.out).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
