#!/usr/bin/env python3
"""Builds the engine's constant AGS4 standard dictionary from the published
dictionary files of the five editions.

    tools/gen_dictionary.py --input DIR [--output DIR] [--records-output DIR]

DIR of --input holds the five files named in EDITIONS; --output receives the
generated C++ sources of the dictionary tables
(borelith-ags4-reference/src/generated in the repo), --records-output the
class table of the group record classes (records/src/generated). The
generated files are committed; the build never runs this script.

The data flows through four stages:

1. `load_edition` reads one file into an `EditionDictionary`: its groups in
   file order, each with parent, description and headings, and its
   abbreviations.
2. `merge_editions` merges the editions key by key into `StandardTables`:
   four `MaskedTable`s whose variants carry the bit mask of the editions that
   define the key with exactly that content.
3. `union_groups` walks the tables into one `UnionGroup` per group: the
   newest definition of the group and its headings united over all editions
   (newest order first, then headings only older editions list).
4. `record_classes` turns the union into one `RecordClass` per group: its
   keywords (headings lower-cased, then one child list per child group) and
   the value kind of every heading.

`check_tables` verifies every invariant the engine's lookups rely on and the
per-edition sizes before anything is written; `check_record_classes` the
totals of the class table.
"""
from __future__ import annotations

import argparse
import dataclasses
import hashlib
import os
import pathlib
import re
import sys
import tempfile

# Editions oldest first; the position is the edition's bit.
EDITIONS = (
    ("4.0.3", "Standard_dictionary_v4_0_3.ags", "latin-1"),
    ("4.0.4", "Standard_dictionary_v4_0_4.ags", "latin-1"),
    ("4.1", "Standard_dictionary_v4_1.ags", "utf-8"),
    ("4.1.1", "Standard_dictionary_v4_1_1.ags", "utf-8"),
    ("4.2", "Standard_dictionary_v4_2.ags", "utf-8"),
)
ALL_EDITIONS_MASK = (1 << len(EDITIONS)) - 1

# Keys per edition (groups, headings, abbreviation codes): a check on what
# was read, since a silently skipped row would otherwise go unnoticed.
EXPECTED_SIZES = {
    "4.0.3": (124, 2093, 681),
    "4.0.4": (124, 2101, 681),
    "4.1": (148, 2898, 3137),
    "4.1.1": (148, 2895, 3137),
    "4.2": (171, 3412, 3426),
}
EXPECTED_UNION = (174, 3503, 3471)

SEP = "\x1f"  # joins the two codes of a composite key


class DataError(Exception):
    """The input files do not hold a dictionary the engine can carry."""


# ---------------------------------------------------------------------------
# A small AGS4 reader: enough for the dictionary files (quoted fields,
# doubled quotes, CR LF records, GROUP/HEADING/DATA rows).


def ags4_records(text: str):
    """Yields (line, fields) per non-blank record. Quoted fields may hold
    commas, doubled quotes and line breaks."""
    i, n, line = 0, len(text), 1
    while i < n:
        start_line = line
        fields = []
        if text[i] in "\r\n":
            if text[i] == "\n":
                line += 1
            i += 1
            continue
        while True:
            if i >= n or text[i] != '"':
                raise DataError(f"line {start_line}: expected a quoted field")
            i += 1
            parts = []
            while True:
                j = text.find('"', i)
                if j < 0:
                    raise DataError(f"line {start_line}: unterminated quoted field")
                parts.append(text[i:j])
                line += text.count("\n", i, j)
                if j + 1 < n and text[j + 1] == '"':
                    parts.append('"')
                    i = j + 2
                    continue
                i = j + 1
                break
            fields.append("".join(parts))
            if i < n and text[i] == ",":
                i += 1
                continue
            if i >= n or text[i] in "\r\n":
                break
            raise DataError(f"line {start_line}: unexpected character after a field")
        yield start_line, fields


@dataclasses.dataclass
class AgsGroup:
    code: str
    headings: list
    rows: list  # (line, {heading: cell})


def read_ags4(text: str) -> dict:
    groups = {}
    current = None
    for line, fields in ags4_records(text):
        tag, rest = fields[0], fields[1:]
        if tag == "GROUP":
            if not rest or rest[0] in groups:
                raise DataError(f"line {line}: missing or repeated GROUP")
            current = groups[rest[0]] = AgsGroup(rest[0], [], [])
        elif current is None:
            raise DataError(f"line {line}: {tag} row before any GROUP")
        elif tag == "HEADING":
            current.headings = rest
        elif tag == "DATA":
            if len(rest) != len(current.headings):
                raise DataError(f"line {line}: {len(rest)} fields for {len(current.headings)} headings")
            current.rows.append((line, dict(zip(current.headings, rest))))
        elif tag not in ("UNIT", "TYPE"):
            raise DataError(f"line {line}: unknown row tag {tag!r}")
    return groups


# ---------------------------------------------------------------------------
# Stage 1: one edition.


@dataclasses.dataclass(frozen=True)
class Heading:
    name: str
    type: str
    unit: str
    status: str
    description: str

    def definition(self):
        return (self.type, self.unit, self.status, self.description)


@dataclasses.dataclass
class Group:
    code: str
    parent: str  # empty: a root
    description: str
    headings: list  # of Heading, dictionary order


@dataclasses.dataclass
class EditionDictionary:
    edition: str
    index: int
    groups: dict  # code -> Group, file order
    abbreviations: dict  # (heading, code) -> description, file order

    @property
    def bit(self) -> int:
        return 1 << self.index


def load_edition(index: int, path: pathlib.Path, encoding: str) -> EditionDictionary:
    edition = EDITIONS[index][0]
    try:
        text = path.read_bytes().decode(encoding)
    except UnicodeDecodeError as e:
        raise DataError(f"{path.name}: not {encoding}: {e}") from None
    try:
        ags = read_ags4(text)
    except DataError as e:
        raise DataError(f"{path.name}: {e}") from None
    for code in ("DICT", "ABBR"):
        if code not in ags:
            raise DataError(f"{path.name}: no {code} group")

    groups = {}
    for line, row in ags["DICT"].rows:
        kind, code = row["DICT_TYPE"], row["DICT_GRP"]
        if kind == "GROUP":
            if code in groups:
                raise DataError(f"{path.name} line {line}: group {code} defined twice")
            parent = row["DICT_PGRP"]
            groups[code] = Group(code, "" if parent == "-" else parent, row["DICT_DESC"], [])
        elif kind == "HEADING":
            group = groups.get(code)
            if group is None:
                raise DataError(f"{path.name} line {line}: heading of undefined group {code}")
            name = row["DICT_HDNG"]
            if any(h.name == name for h in group.headings):
                raise DataError(f"{path.name} line {line}: heading {code}.{name} defined twice")
            group.headings.append(
                Heading(name, row["DICT_DTYP"], row["DICT_UNIT"], row["DICT_STAT"], row["DICT_DESC"]))
        else:
            raise DataError(f"{path.name} line {line}: DICT_TYPE {kind!r}")

    abbreviations = {}
    for line, row in ags["ABBR"].rows:
        key = (row["ABBR_HDNG"], row["ABBR_CODE"])
        if key in abbreviations:
            raise DataError(f"{path.name} line {line}: abbreviation {key} defined twice")
        abbreviations[key] = row["ABBR_DESC"]
    return EditionDictionary(edition, index, groups, abbreviations)


def load_editions(folder: pathlib.Path) -> list:
    return [load_edition(i, folder / name, enc) for i, (_, name, enc) in enumerate(EDITIONS)]


# ---------------------------------------------------------------------------
# Stage 2: the masked tables.


@dataclasses.dataclass
class Variant:
    mask: int
    value: tuple


class MaskedTable:
    """Key -> variants. Editions whose values of a key are equal share one
    variant; variants stand in the order of their oldest edition."""

    def __init__(self):
        self.entries = {}

    def add(self, key: str, bit: int, value: tuple):
        variants = self.entries.setdefault(key, [])
        for v in variants:
            if v.value == value:
                v.mask |= bit
                return
        variants.append(Variant(bit, value))

    def variant(self, key: str, bit: int):
        for v in self.entries.get(key, ()):
            if v.mask & bit:
                return v
        return None

    def key_mask(self, key: str) -> int:
        mask = 0
        for v in self.entries.get(key, ()):
            mask |= v.mask
        return mask

    def sorted_keys(self):
        return sorted(self.entries, key=lambda k: k.encode("utf-8"))

    def keys_in(self, bit: int) -> int:
        return sum(1 for k in self.entries if self.key_mask(k) & bit)


@dataclasses.dataclass
class StandardTables:
    groups: MaskedTable  # code -> (parent, description)
    heading_order: MaskedTable  # code -> (heading names...)
    headings: MaskedTable  # code SEP heading -> (type, unit, status, description)
    abbreviations: MaskedTable  # heading SEP code -> (description,)


def heading_key(group: str, heading: str) -> str:
    return group + SEP + heading


def merge_editions(editions: list) -> StandardTables:
    t = StandardTables(MaskedTable(), MaskedTable(), MaskedTable(), MaskedTable())
    for ed in editions:
        for g in ed.groups.values():
            t.groups.add(g.code, ed.bit, (g.parent, g.description))
            t.heading_order.add(g.code, ed.bit, tuple(h.name for h in g.headings))
            for h in g.headings:
                t.headings.add(heading_key(g.code, h.name), ed.bit, h.definition())
        for (heading, code), desc in ed.abbreviations.items():
            t.abbreviations.add(heading + SEP + code, ed.bit, (desc,))
    return t


# ---------------------------------------------------------------------------
# Stage 3: the union of every group over the editions.


@dataclasses.dataclass
class UnionGroup:
    code: str
    parent: str  # empty: a root
    description: str
    headings: list  # of Heading, each with its newest definition for the group


def newest_bit(mask: int) -> int:
    return 1 << (mask.bit_length() - 1)


def union_groups(t: StandardTables) -> list:
    """One entry per group, in byte order of the code."""
    result = []
    for code in t.groups.sorted_keys():
        mask = t.groups.key_mask(code)
        parent, description = t.groups.variant(code, newest_bit(mask)).value
        names = []
        for index in reversed(range(len(EDITIONS))):
            order = t.heading_order.variant(code, 1 << index) if mask & (1 << index) else None
            if order is not None:
                names.extend(n for n in order.value if n not in names)
        headings = []
        for name in names:
            key = heading_key(code, name)
            if key not in t.headings.entries:
                raise DataError(f"{code}.{name} is ordered but undefined")
            definition = t.headings.variant(key, newest_bit(t.headings.key_mask(key))).value
            headings.append(Heading(name, *definition))
        result.append(UnionGroup(code, parent, description, headings))
    return result


# ---------------------------------------------------------------------------
# Stage 4: the group record classes.

# Value kinds of a heading, in the order of the engine's ValueKind.
KINDS = ("str", "float", "int", "datetime", "bool")

EXPECTED_RECORD_CLASSES = (174, 3503, 164)  # classes, heading keywords, child lists
EXPECTED_RECORD_KINDS = {"str": 2114, "float": 1020, "int": 269, "datetime": 81, "bool": 19}
EXPECTED_RECORD_SHAPE = (43, 10)  # classes with child lists, roots

FLOAT_TYPE = re.compile(r"[1-9][0-9]*DP|[1-9][0-9]*SF|[1-9][0-9]*SCI")


def value_kind(type_code: str) -> str:
    """The kind of a heading by the category of its TYPE code. Every other
    code (X, XN, ID, PA, PT, PU, T, U, DMS, RL, ...) holds text."""
    if type_code == "0DP":
        return "int"
    if FLOAT_TYPE.fullmatch(type_code):
        return "float"
    if type_code == "DT":
        return "datetime"
    if type_code == "YN":
        return "bool"
    return "str"


@dataclasses.dataclass
class RecordHeading:
    keyword: str
    heading: Heading  # the newest definition for the group

    @property
    def kind(self) -> str:
        return value_kind(self.heading.type)


@dataclasses.dataclass
class RecordClass:
    code: str
    parent: str  # empty: a root
    headings: list  # of RecordHeading, union order
    children: list  # child group codes, byte order

    @property
    def child_keywords(self) -> list:
        return [c.lower() + "s" for c in self.children]

    @property
    def keywords(self) -> list:
        return [h.keyword for h in self.headings] + self.child_keywords

    @property
    def docstring(self) -> str:
        """The text signature: every keyword keyword-only with the default
        None, then the separator that marks it as a signature."""
        return self.code + "(*" + "".join(f", {k}=None" for k in self.keywords) + ")\n--\n\n"


def record_classes(union: list) -> list:
    """One class per union group, in the union's (byte) order of code."""
    children = {}
    for g in union:
        if g.parent:
            children.setdefault(g.parent, []).append(g.code)
    return [RecordClass(g.code, g.parent,
                        [RecordHeading(h.name.lower(), h) for h in g.headings],
                        sorted(children.get(g.code, ()), key=lambda c: c.encode("utf-8")))
            for g in union]


def check_record_classes(classes: list):
    problems = []
    codes = [c.code for c in classes]
    if codes != sorted(codes, key=lambda c: c.encode("utf-8")) or len(set(codes)) != len(codes):
        problems.append("class codes not unique and in byte order")
    known = set(codes)
    for c in classes:
        if not re.fullmatch(r"[A-Z]{4}", c.code):
            problems.append(f"class code {c.code!r} is not four capitals")
        if c.parent and c.parent not in known:
            problems.append(f"{c.code}: parent {c.parent} has no class")
        keywords = c.keywords
        if len(set(keywords)) != len(keywords):
            problems.append(f"{c.code}: keywords repeat")
        for h in c.headings:
            # Heading keywords hold "_", child-list keywords never do: the two
            # cannot collide, and neither can be the method name "walk".
            if "_" not in h.keyword or not re.fullmatch(r"[a-z0-9_]+", h.keyword):
                problems.append(f"{c.code}: heading keyword {h.keyword!r}")
        for k in c.child_keywords:
            if not re.fullmatch(r"[a-z]{4}s", k):
                problems.append(f"{c.code}: child-list keyword {k!r}")
    got = (len(classes), sum(len(c.headings) for c in classes), sum(len(c.children) for c in classes))
    if got != EXPECTED_RECORD_CLASSES:
        problems.append(f"record classes, heading keywords, child lists: {got}, expected {EXPECTED_RECORD_CLASSES}")
    kinds = {k: 0 for k in KINDS}
    for c in classes:
        for h in c.headings:
            kinds[h.kind] += 1
    if kinds != EXPECTED_RECORD_KINDS:
        problems.append(f"heading kinds {kinds}, expected {EXPECTED_RECORD_KINDS}")
    shape = (sum(1 for c in classes if c.children), sum(1 for c in classes if not c.parent))
    if shape != EXPECTED_RECORD_SHAPE:
        problems.append(f"parents and roots {shape}, expected {EXPECTED_RECORD_SHAPE}")
    if problems:
        raise DataError("the record class table breaks its invariants:\n  " + "\n  ".join(problems))


# ---------------------------------------------------------------------------
# Checks.


def check_tables(t: StandardTables):
    problems = []
    tables = {"groups": t.groups, "heading order": t.heading_order, "headings": t.headings,
              "abbreviations": t.abbreviations}

    # 1. Non-empty variant lists and masks, disjoint masks, distinct contents.
    for name, table in tables.items():
        for key, variants in table.entries.items():
            seen = 0
            if not variants:
                problems.append(f"{name} {key!r}: no variant")
            for v in variants:
                if v.mask == 0 or v.mask & ~ALL_EDITIONS_MASK or v.mask & seen:
                    problems.append(f"{name} {key!r}: bad or overlapping mask {v.mask:#x}")
                seen |= v.mask
            if len({v.value for v in variants}) != len(variants):
                problems.append(f"{name} {key!r}: two variants hold the same content")

    # 2. Groups and heading orders share keys and edition sets.
    if set(t.groups.entries) != set(t.heading_order.entries):
        problems.append("groups and heading orders have different keys")
    for code in t.groups.entries:
        if t.groups.key_mask(code) != t.heading_order.key_mask(code):
            problems.append(f"group {code}: editions differ between group and heading order")

    # 3. Per group and edition, the order names exactly the defined headings.
    keys_by_group = {}
    for key in t.headings.entries:
        keys_by_group.setdefault(key.split(SEP, 1)[0], []).append(key)
    for code in t.groups.entries:
        for index in range(len(EDITIONS)):
            bit = 1 << index
            order = t.heading_order.variant(code, bit)
            if order is None:
                continue
            defined = {k.split(SEP, 1)[1] for k in keys_by_group.get(code, ()) if t.headings.variant(k, bit)}
            if set(order.value) != defined or len(order.value) != len(defined):
                problems.append(f"group {code} in {EDITIONS[index][0]}: order and headings differ")

    # 4. Keys refer to known groups and headings; one separator per composite key.
    heading_names = set()
    for key in t.headings.entries:
        if key.count(SEP) != 1:
            problems.append(f"heading key {key!r}: not one separator")
            continue
        group, heading = key.split(SEP)
        heading_names.add(heading)
        if group not in t.groups.entries:
            problems.append(f"heading key {key!r}: unknown group")
    for key in t.abbreviations.entries:
        if key.count(SEP) != 1:
            problems.append(f"abbreviation key {key!r}: not one separator")
        elif key.split(SEP)[0] not in heading_names:
            problems.append(f"abbreviation key {key!r}: heading defined by no group")
    for code, variants in t.groups.entries.items():
        if SEP in code:
            problems.append(f"group code {code!r} holds a separator")
        for v in variants:
            if v.value[0] and v.value[0] not in t.groups.entries:
                problems.append(f"group {code}: unknown parent {v.value[0]}")

    # 5. Per edition, parents exist in that edition and form a forest.
    for index in range(len(EDITIONS)):
        bit = 1 << index
        parents = {c: t.groups.variant(c, bit).value[0] for c in t.groups.entries if t.groups.variant(c, bit)}
        for code in parents:
            seen, current = set(), code
            while parents.get(current):
                if parents[current] not in parents:
                    problems.append(f"group {current} in {EDITIONS[index][0]}: parent not in that edition")
                    break
                if current in seen:
                    problems.append(f"group {code} in {EDITIONS[index][0]}: parent cycle")
                    break
                seen.add(current)
                current = parents[current]

    # Sizes per edition and of the union.
    for index, (edition, _, _) in enumerate(EDITIONS):
        bit = 1 << index
        got = (t.groups.keys_in(bit), t.headings.keys_in(bit), t.abbreviations.keys_in(bit))
        if got != EXPECTED_SIZES[edition]:
            problems.append(f"edition {edition}: sizes {got}, expected {EXPECTED_SIZES[edition]}")
    union = union_groups(t)
    got = (len(union), sum(len(g.headings) for g in union), len(t.abbreviations.entries))
    if got != EXPECTED_UNION or got[1] != len(t.headings.entries):
        problems.append(f"union sizes {got}, expected {EXPECTED_UNION}")

    if problems:
        raise DataError("the dictionary breaks its invariants:\n  " + "\n  ".join(problems))


# ---------------------------------------------------------------------------
# C++ output.


def cpp_string(text: str) -> str:
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\{ord(ch):03o}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def cpp_mask(mask: int) -> str:
    return f"0b{mask:05b}"


def banner(inputs: list) -> str:
    names = ", ".join(p.name for p, _ in inputs)
    lines = [f"// Generated by tools/gen_dictionary.py from {names}. Do not edit.",
             "// Input SHA-256:"]
    lines += [f"//   {digest}  {p.name}" for p, digest in inputs]
    return "\n".join(lines) + "\n"


def table_source(banner_text: str, table: MaskedTable, variant_type: str, table_name: str,
                 variant_fields, prelude_lines=()) -> str:
    keys = table.sorted_keys()
    out = [banner_text, '#include <borelith/reference/standard_tables.h>\n',
           "namespace borelith {", "namespace {", ""]
    out += prelude_lines
    out.append(f"constexpr {variant_type} kVariants[] = {{")
    starts = []
    count = 0
    for key in keys:
        starts.append(count)
        for v in table.entries[key]:
            out.append(f"    {{{cpp_mask(v.mask)}, {variant_fields(key, v)}}},")
            count += 1
    out.append("};")
    out.append("")
    out.append(f"constexpr StandardEntry<{variant_type}> kEntries[] = {{")
    for key, start in zip(keys, starts):
        out.append(f"    {{{cpp_string(key)}, {{kVariants + {start}, {len(table.entries[key])}}}}},")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f"constinit const StandardTable<{variant_type}> {table_name}{{kEntries}};")
    out.append("")
    out.append("}  // namespace borelith")
    return "\n".join(out) + "\n"


def generate_sources(t: StandardTables, inputs: list) -> dict:
    """File name -> C++ source text of the four constant tables."""
    head = banner(inputs)
    sources = {}

    sources["standard_groups.cpp"] = table_source(
        head, t.groups, "GroupVariant", "STANDARD_GROUPS",
        lambda key, v: f"{{{cpp_string(v.value[0])}, {cpp_string(v.value[1])}}}")

    # Heading orders point into one flat array of names.
    names, offsets = [], {}
    for key in t.heading_order.sorted_keys():
        for v in t.heading_order.entries[key]:
            offsets[id(v)] = len(names)
            names.extend(v.value)
    prelude = ["constexpr std::string_view kNames[] = {"]
    prelude += [f"    {cpp_string(n)}," for n in names]
    prelude += ["};", ""]
    sources["standard_heading_order.cpp"] = table_source(
        head, t.heading_order, "HeadingOrderVariant", "STANDARD_HEADING_ORDER",
        lambda key, v: f"{{kNames + {offsets[id(v)]}, {len(v.value)}}}", prelude)

    sources["standard_headings.cpp"] = table_source(
        head, t.headings, "HeadingVariant", "STANDARD_HEADINGS",
        lambda key, v: "{" + ", ".join(cpp_string(f) for f in v.value) + "}")

    sources["standard_abbreviations.cpp"] = table_source(
        head, t.abbreviations, "AbbreviationVariant", "STANDARD_ABBREVIATIONS",
        lambda key, v: cpp_string(v.value[0]))
    return sources


CPP_KINDS = {"str": "Str", "float": "Float", "int": "Int", "datetime": "DateTime", "bool": "Bool"}


def record_class_source(banner_text: str, classes: list) -> str:
    """The class table of the group record classes. Each heading line ends
    with a comment naming its heading and the TYPE code its kind follows."""
    out = [banner_text, "#include <borelith/records/record_classes.h>\n",
           "namespace borelith::records {", "namespace {", "",
           "constexpr HeadingKeyword kHeadings[] = {"]
    heading_start, child_start = [], []
    count = 0
    for c in classes:
        heading_start.append(count)
        out.append(f"    // {c.code}")
        for h in c.headings:
            out.append(f"    {{{cpp_string(h.keyword)}, ValueKind::{CPP_KINDS[h.kind]}}},"
                       f"  // {h.heading.name} {h.heading.type}")
            count += 1
    out += ["};", "", "constexpr ChildListKeyword kChildLists[] = {"]
    count = 0
    for c in classes:
        child_start.append(count)
        if c.children:
            out.append(f"    // {c.code}")
        for code, keyword in zip(c.children, c.child_keywords):
            out.append(f"    {{{cpp_string(keyword)}, {cpp_string(code)}}},")
            count += 1
    out += ["};", "", "}  // namespace", "",
            "constinit const std::array<RecordClassDef, RECORD_CLASS_COUNT> RECORD_CLASSES{{"]
    for c, hs, cs in zip(classes, heading_start, child_start):
        signature = c.docstring[:-len("\n--\n\n")]
        children = f"{{kChildLists + {cs}, {len(c.children)}}}" if c.children else "{}"
        out.append(f"    {{{cpp_string(c.code)},")
        out.append(f"     {cpp_string(signature)} \"\\n--\\n\\n\",")
        out.append(f"     {{kHeadings + {hs}, {len(c.headings)}}}, {children}}},")
    out += ["}};", "", "}  // namespace borelith::records"]
    return "\n".join(out) + "\n"


def write_staged(path: pathlib.Path, text: str):
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=".gen-", suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--input", required=True, type=pathlib.Path,
                    help="folder holding the five standard dictionary files")
    ap.add_argument("--output", type=pathlib.Path,
                    help="folder that receives the C++ sources of the dictionary tables")
    ap.add_argument("--records-output", type=pathlib.Path,
                    help="folder that receives the C++ class table of the group record classes")
    args = ap.parse_args(argv)
    if args.output is None and args.records_output is None:
        ap.error("nothing to generate: give --output, --records-output or both")
    try:
        editions = load_editions(args.input)
        tables = merge_editions(editions)
        check_tables(tables)
        classes = record_classes(union_groups(tables))
        check_record_classes(classes)
    except (DataError, OSError) as e:
        print(f"gen_dictionary: {e}", file=sys.stderr)
        return 1
    inputs = [(args.input / name, hashlib.sha256((args.input / name).read_bytes()).hexdigest())
              for _, name, _ in EDITIONS]
    if args.output is not None:
        args.output.mkdir(parents=True, exist_ok=True)
        for name, text in generate_sources(tables, inputs).items():
            write_staged(args.output / name, text)
    if args.records_output is not None:
        args.records_output.mkdir(parents=True, exist_ok=True)
        write_staged(args.records_output / "record_classes.cpp", record_class_source(banner(inputs), classes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
