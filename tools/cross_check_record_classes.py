#!/usr/bin/env python3
"""Cross-checks the generated class table of the group record classes
against the written descriptions of the classes.

    tools/cross_check_record_classes.py --docs DIR [--table FILE]

DIR holds the design documents (every Markdown file below it is read); FILE is the
generated table (records/src/generated/record_classes.cpp by default). The
documents describe each class in prose and Markdown tables: keyword tables
(position, keyword, value kind, TYPE code, heading), child-list tables,
quoted text signatures, a line of keyword counts per class and a summary
table of classes. Every one of them that can be read is compared with the
table; the script prints what it compared and every disagreement, and exits
with 1 when a disagreement is not among the known ones below, and with 77
(a skipped test) when DIR does not hold the documents.
"""
from __future__ import annotations

import argparse
import collections
import dataclasses
import pathlib
import re
import sys

def documents(folder: pathlib.Path) -> list:
    """Every Markdown file below the folder, in path order."""
    return sorted(folder.rglob("*.md")) if folder.is_dir() else []


# Disagreements between documents that were settled for the whole family:
# a record-link heading (TYPE RL) holds text, as the family's kind rule and
# its totals require; some class descriptions list it as a float.
KNOWN = {
    ("ISTG", "istg_link", "kind"): "RL holds text (str); the ISTG description says float",
    ("ISTA", "ista_rect", "kind"): "RL holds text (str); the ISTA description says float",
    ("ISTA", "ista_recb", "kind"): "RL holds text (str); the ISTA description says float",
}


# ---------------------------------------------------------------------------
# The generated table.


@dataclasses.dataclass
class TableClass:
    code: str
    headings: list = dataclasses.field(default_factory=list)  # (keyword, kind, heading, type)
    children: list = dataclasses.field(default_factory=list)  # (keyword, child code)
    doc: str = ""

    @property
    def keywords(self):
        return [h[0] for h in self.headings] + [c[0] for c in self.children]


CPP_KINDS = {"Str": "str", "Float": "float", "Int": "int", "DateTime": "datetime", "Bool": "bool"}


def read_table(path: pathlib.Path) -> dict:
    text = path.read_text(encoding="utf-8")
    classes = {}
    section, current = None, None
    for line in text.splitlines():
        if line.startswith("constexpr HeadingKeyword"):
            section = "headings"
        elif line.startswith("constexpr ChildListKeyword"):
            section = "children"
        elif line.startswith("constinit"):
            section = "classes"
        m = re.fullmatch(r"    // ([A-Z]{4})", line)
        if m and section in ("headings", "children"):
            current = classes.setdefault(m.group(1), TableClass(m.group(1)))
            continue
        m = re.fullmatch(r'    \{"([a-z0-9_]+)", ValueKind::(\w+)\},  // ([A-Z0-9_]+) (\S+)', line)
        if m and section == "headings":
            current.headings.append((m.group(1), CPP_KINDS[m.group(2)], m.group(3), m.group(4)))
            continue
        m = re.fullmatch(r'    \{"([a-z]+)", "([A-Z]{4})"\},', line)
        if m and section == "children":
            current.children.append((m.group(1), m.group(2)))
    for m in re.finditer(r'\{"([A-Z]{4})",\n     "([^"]*)" "\\n--\\n\\n",', text):
        classes.setdefault(m.group(1), TableClass(m.group(1))).doc = m.group(2)
    return classes


# ---------------------------------------------------------------------------
# The documents.

KIND_WORDS = {
    "str": "str", "text": "str",
    "float": "float",
    "int": "int", "integer": "int",
    "datetime": "datetime", "date-time": "datetime",
    "bool": "bool", "boolean": "bool",
}


def cell_text(cell: str) -> str:
    return cell.strip().strip("`").strip()


def kind_of(cell: str):
    return KIND_WORDS.get(cell_text(cell).lower())


@dataclasses.dataclass
class DocTable:
    document: str
    part: str
    line: int  # of the header
    header: list
    rows: list  # (line, cells)
    before: list  # text lines before the table within its Part, nearest last


def read_documents(folder: pathlib.Path):
    """Yields (document, part, lines) for every Part of the documents."""
    for path in documents(folder):
        name = path.name
        lines = path.read_text(encoding="utf-8").splitlines()
        part, start = "(overview)", 0
        for i, line in enumerate(lines + ["# end"]):
            if line.startswith("# "):
                yield name, part, start, lines[start:i]
                part, start = line[2:].strip(), i


def split_row(line: str) -> list:
    return [c for c in line.strip().strip("|").split("|")]


def tables_of(document: str, part: str, start: int, lines: list):
    i = 0
    while i < len(lines):
        if lines[i].startswith("|") and i + 1 < len(lines) and re.fullmatch(r"\|[-| :]+\|?", lines[i + 1].strip()):
            header = [c.strip().lower() for c in split_row(lines[i])]
            j = i + 2
            rows = []
            while j < len(lines) and lines[j].startswith("|"):
                rows.append((start + j + 1, split_row(lines[j])))
                j += 1
            yield DocTable(document, part, start + i + 1, header, rows, lines[:i])
            i = j
        else:
            i += 1


CODE_MENTION = re.compile(r"`([A-Z]{4})(?:Record)?`|\b([A-Z]{4})Record\b|^\*`([A-Z]{4})Record`")


def mentioned_codes(before: list, known: dict) -> list:
    """Class codes named in the paragraph right before a table, the nearest
    line first; `CODERecord` mentions before plain ones."""
    out = []
    paragraph = []
    for line in reversed(before):
        if line.startswith("|"):
            break
        if not line.strip():
            if paragraph:
                break
            continue
        paragraph.append(line)
    for line in paragraph:
        records = re.findall(r"([A-Z]{4})Record", line)
        plain = re.findall(r"`([A-Z]{4})`", line) + re.findall(r"\b([A-Z]{4})\b", line)
        for code in records + plain:
            if code in known and code not in out:
                out.append(code)
    return out


def contiguous_in(sequence: list, run: list) -> int:
    """The index at which `run` stands in `sequence` as a contiguous run, or -1."""
    n = len(run)
    for i in range(len(sequence) - n + 1):
        if sequence[i:i + n] == run:
            return i
    return -1


# ---------------------------------------------------------------------------
# The comparison.


class Report:
    def __init__(self):
        self.disagreements = []  # (key or None, where, text)
        self.counts = collections.Counter()
        self.covered = collections.defaultdict(set)  # code -> what was compared

    def disagree(self, where: str, text: str, key=None):
        self.disagreements.append((key, where, text))


def check_keyword_table(t: DocTable, classes: dict, report: Report):
    kw_cols = [i for i, h in enumerate(t.header) if h in ("keyword", "child-list keyword")]
    if not kw_cols:
        return
    # A table may hold several column groups side by side (one per keyword column).
    width = kw_cols[1] - kw_cols[0] if len(kw_cols) > 1 else len(t.header)
    group_start = [c - (kw_cols[0] - 0) for c in kw_cols] if len(kw_cols) > 1 else [0]
    entries = []  # (line, position or None, keyword, {column name: cell})
    for line, cells in t.rows:
        for g in group_start:
            part_cells = cells[g:g + width]
            part_header = t.header[g:g + width]
            row = dict(zip(part_header, part_cells))
            kw_name = "keyword" if "keyword" in row else "child-list keyword"
            keyword = cell_text(row.get(kw_name, ""))
            if not re.fullmatch(r"[a-z0-9_]+", keyword):
                continue
            pos = None
            for name in ("#", "position"):
                if name in row and cell_text(row[name]).isdigit():
                    pos = int(cell_text(row[name]))
            entries.append((line, pos, keyword, row))
    if not entries:
        return
    if all(e[1] is not None for e in entries):
        entries.sort(key=lambda e: e[1])  # side-by-side groups read row by row
    where = f"{t.document}:{t.line} ({t.part})"
    keywords = [e[2] for e in entries]
    candidates = [c for c in classes.values() if contiguous_in(c.keywords, keywords) >= 0]
    mentioned = mentioned_codes(t.before, classes)
    chosen = None
    for code in mentioned:
        if classes[code] in candidates:
            chosen = classes[code]
            break
    if chosen is None and len(candidates) == 1:
        chosen = candidates[0]
    if chosen is None:
        # No class holds these keywords in this order: compare with the class
        # the text names, to say what differs.
        if not mentioned:
            report.disagree(where, f"keyword table of no known class: {keywords[:6]}...")
            return
        c = classes[mentioned[0]]
        missing = [k for k in keywords if k not in c.keywords]
        extra = [k for k in c.keywords if k not in keywords]
        report.disagree(where, f"{c.code}: keyword table differs from the class (not in the class: {missing}; "
                               f"in the class but not here: {extra if len(keywords) >= len(c.headings) else '(partial table)'})")
        return
    c = chosen
    offset = contiguous_in(c.keywords, keywords)
    headings = {h[0]: h for h in c.headings}
    children = dict(c.children)
    deltas = set()
    report.counts["keyword tables"] += 1
    for k, (line, pos, keyword, row) in enumerate(entries):
        report.counts["keyword rows"] += 1
        index = offset + k + 1
        if pos is not None:
            deltas.add(pos - index)
        if keyword in headings:
            _, kind, heading, type_code = headings[keyword]
            report.covered[c.code].add(keyword)
            for name in ("kind", "value kind"):
                if name in row:
                    got = kind_of(row[name])
                    if got is None:
                        report.disagree(f"{t.document}:{line}", f"{c.code}.{keyword}: unreadable kind {row[name]!r}")
                    elif got != kind:
                        report.disagree(f"{t.document}:{line}",
                                        f"{c.code}.{keyword}: kind {got} in the text, {kind} in the table",
                                        (c.code, keyword, "kind"))
            for name in ("ags type", "type code", "type"):
                if name in row:
                    # The newest TYPE first, older ones may follow in brackets.
                    got = cell_text(row[name]).strip('"').split(" ")[0]
                    if got and got != type_code:
                        report.disagree(f"{t.document}:{line}",
                                        f"{c.code}.{keyword}: TYPE {got} in the text, {type_code} in the table")
            for name in ("heading", "ags heading"):
                if name in row:
                    got = cell_text(row[name])
                    if got != heading:
                        report.disagree(f"{t.document}:{line}",
                                        f"{c.code}.{keyword}: heading {got} in the text, {heading} in the table")
        elif keyword in children:
            report.covered[c.code].add(keyword)
            for name in ("child code", "child group", "child class", "holds", "child-list keywords"):
                if name in row:
                    codes = re.findall(r"\b([A-Z]{4})\b", row[name])
                    if codes and children[keyword] not in codes:
                        report.disagree(f"{t.document}:{line}",
                                        f"{c.code}.{keyword}: holds {codes} in the text, {children[keyword]} in the table")
            for name in ("kind", "value kind"):
                if name in row and kind_of(row[name]) is not None:
                    report.disagree(f"{t.document}:{line}", f"{c.code}.{keyword}: a child list given a value kind")
    only_children = all(e[2] in children for e in entries)
    allowed = {0, -len(c.headings)} if only_children else {0}
    if deltas and not deltas <= allowed or len(deltas) > 1:
        report.disagree(where, f"{c.code}: row numbers do not follow the keyword order")


def check_list_summary(t: DocTable, classes: dict, report: Report):
    """The table of classes with child lists: class, number of lists, keywords."""
    for line, cells in t.rows:
        row = dict(zip(t.header, cells))
        code = cell_text(row["class"])
        if code not in classes:
            report.disagree(f"{t.document}:{line}", f"unknown class {code}")
            continue
        listed = re.findall(r"`([a-z]+)`", row["child-list keywords"])
        got = [k for k, _ in classes[code].children]
        report.counts["child-list summary rows"] += 1
        report.covered[code].update(k for k in listed if k in got)
        if listed != got or int(cell_text(row["lists"])) != len(got):
            report.disagree(f"{t.document}:{line}", f"{code}: child lists {listed} in the text, {got} in the table")


def check_kind_summary(t: DocTable, classes: dict, report: Report):
    """Rows of class, parent, headings "n (str / int / float / datetime / bool)"
    and child lists."""
    order = ["str", "int", "float", "datetime", "bool"]
    for line, cells in t.rows:
        row = dict(zip(t.header, cells))
        code = cell_text(row["class"])
        c = classes.get(code)
        if c is None:
            continue
        m = re.fullmatch(r"(\d+) \((\d+) / (\d+) / (\d+) / (\d+) / (\d+)\)", cell_text(row[t.header[2]]))
        if not m:
            continue
        report.counts["kind summary rows"] += 1
        got = collections.Counter(h[1] for h in c.headings)
        want = [int(x) for x in m.groups()]
        have = [len(c.headings)] + [got[k] for k in order]
        if want != have:
            report.disagree(f"{t.document}:{line}", f"{code}: heading kinds {want} in the text, {have} in the table")
        lists = re.findall(r"`([a-z]+)`", row.get("child lists", ""))
        if lists != [k for k, _ in c.children]:
            report.disagree(f"{t.document}:{line}", f"{code}: child lists {lists} in the text")


SIGNATURE = re.compile(r"\b([A-Z]{4})\(\*, ([a-z0-9_=, N]*?)(\)|$|[^a-z0-9_=, N])")


def check_signatures(document: str, part: str, start: int, lines: list, classes: dict, report: Report):
    for i, line in enumerate(lines):
        for m in SIGNATURE.finditer(line):
            code = m.group(1)
            c = classes.get(code)
            where = f"{document}:{start + i + 1}"
            if c is None:
                if code != "CODE":  # the placeholder of the general form
                    report.disagree(where, f"signature of unknown class {code}")
                continue
            text = f"{code}(*, {m.group(2)}"
            if m.group(3) == ")":
                report.counts["full signatures"] += 1
                if text + ")" != c.doc:
                    report.disagree(where, f"{code}: signature differs: {text})")
                report.covered[code].add("(signature)")
            else:
                # A signature cut short in the text ("... and so on"): its start.
                report.counts["partial signatures"] += 1
                if not c.doc.startswith(text.rstrip()):
                    report.disagree(where, f"{code}: signature start differs: {text}")


def check_counts_line(document: str, lines: list, start: int, classes: dict, report: Report):
    """The line listing every class with its number of heading keywords and,
    after "+", of child lists."""
    for i, line in enumerate(lines):
        pairs = re.findall(r"\b([A-Z]{4}) (\d+)(?:\+(\d+))?[,.]", line)
        if len(pairs) < 100:
            continue
        report.counts["class count entries"] += len(pairs)
        seen = [p[0] for p in pairs]
        if seen != sorted(classes):
            report.disagree(f"{document}:{start + i + 1}", "the list of classes differs from the table's")
        for code, n, k in pairs:
            c = classes.get(code)
            if c and (int(n), int(k or 0)) != (len(c.headings), len(c.children)):
                report.disagree(f"{document}:{start + i + 1}",
                                f"{code}: {n}+{k or 0} in the text, {len(c.headings)}+{len(c.children)} in the table")


def cross_check(docs: pathlib.Path, table: pathlib.Path) -> Report:
    classes = read_table(table)
    report = Report()
    for document, part, start, lines in read_documents(docs):
        check_signatures(document, part, start, lines, classes, report)
        check_counts_line(document, lines, start, classes, report)
        for t in tables_of(document, part, start, lines):
            if t.header[:3] == ["class", "lists", "child-list keywords"]:
                check_list_summary(t, classes, report)
            elif t.header and t.header[0] == "class" and len(t.header) > 2 and t.header[2].startswith("headings ("):
                check_kind_summary(t, classes, report)
            else:
                check_keyword_table(t, classes, report)
    return report


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--docs", required=True, type=pathlib.Path, help="folder of the design documents")
    ap.add_argument("--table", type=pathlib.Path,
                    default=pathlib.Path(__file__).resolve().parent.parent / "records/src/generated/record_classes.cpp",
                    help="the generated class table")
    args = ap.parse_args(argv)
    if not documents(args.docs):
        print(f"skipped: the documents are not in {args.docs}")
        return 77
    classes = read_table(args.table)
    report = cross_check(args.docs, args.table)
    print("compared:", ", ".join(f"{n} {what}" for what, n in sorted(report.counts.items())))
    kinds = [c for c in classes.values() if report.covered[c.code] >= {h[0] for h in c.headings}]
    signed = {c for c in classes if "(signature)" in report.covered[c]}
    order = [c for c in classes.values() if c.code in signed or report.covered[c.code] >= set(c.keywords)]
    print(f"classes with every heading's kind compared: {len(kinds)} of {len(classes)}; with the whole keyword "
          f"list compared (tables or signature): {len(order)}; with a full signature compared: {len(signed)}")
    rest = [c.code for c in classes.values() if c not in kinds or c not in order]
    if rest:
        print("partly compared:", ", ".join(rest))
    unexpected = 0
    for key, where, text in report.disagreements:
        known = KNOWN.get(key) if key else None
        print(f"{'known' if known else 'DISAGREES'}: {where}: {text}" + (f" [{known}]" if known else ""))
        unexpected += known is None
    print(f"{len(report.disagreements)} disagreements, {unexpected} unexpected")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
