"""The group record class table as the generator wrote it
(records/src/generated/record_classes.cpp), read independently of the
module so that the classes can be checked against it."""
import pathlib
import re
from typing import NamedTuple

TABLE = pathlib.Path(__file__).resolve().parents[2] / "records" / "src" / "generated" / "record_classes.cpp"

KINDS = {"Str": "str", "Float": "float", "Int": "int", "DateTime": "datetime", "Bool": "bool"}


class RecordClass(NamedTuple):
    code: str
    doc: str
    headings: list  # [(keyword, kind)]
    child_lists: list  # [(keyword, child code)]


def _grouped(block, entry):
    groups, current = {}, None
    for line in block.splitlines():
        line = line.strip()
        if m := re.fullmatch(r"// ([A-Z]{4})", line):
            current = groups.setdefault(m.group(1), [])
        elif m := re.match(entry, line):
            current.append(m.groups())
    return groups


def _load():
    text = TABLE.read_text()
    headings_block = text[text.index("kHeadings[] = {"):text.index("};", text.index("kHeadings[] = {"))]
    lists_block = text[text.index("kChildLists[] = {"):text.index("};", text.index("kChildLists[] = {"))]
    headings = _grouped(headings_block, r'\{"([a-z0-9_]+)", ValueKind::(\w+)\}')
    lists = _grouped(lists_block, r'\{"([a-z]+)", "([A-Z]{4})"\}')
    classes = []
    for code, signature in re.findall(r'\{"([A-Z]{4})",\n\s+"([^"]*)" "\\n--\\n\\n"', text):
        classes.append(RecordClass(code, signature + "\n--\n\n",
                                   [(kw, KINDS[kind]) for kw, kind in headings.get(code, [])],
                                   lists.get(code, [])))
    return classes


CLASSES = _load()
BY_CODE = {c.code: c for c in CLASSES}
