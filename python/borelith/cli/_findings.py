"""How a check's verdict and findings read on a terminal: a verdict line,
then the findings grouped by rule, then by group, with their lines and the
engine's messages, in the engine's order."""
from __future__ import annotations

from collections.abc import Sequence

import borelith

from ._output import Output, plural

STYLE = {"error": "bold red", "warning": "bold yellow", "fyi": "bold cyan"}
WORD = {"error": "error", "warning": "warning", "fyi": "FYI"}


def counts(errors: int, warnings: int, fyi: int) -> str:
    found = [plural(n, w, "FYI" if w == "FYI" else None) for n, w in ((errors, "error"), (warnings, "warning"), (fyi, "FYI")) if n]
    return ", ".join(found) if found else "no findings"


def verdict(out: Output, name: str, result: borelith.CheckResult, certificate: str | None = None) -> None:
    """The verdict line of one checked file."""
    word, style = ("valid", "bold green") if result.valid else ("invalid", "bold red")
    answered = "; answered by its certificate" if certificate == "answered" else ""
    out.line(
        (name, "bold"),
        ": ",
        (word, style),
        f" (AGS {result.edition}, {result.resolution}): {counts(result.errors, result.warnings, result.fyi)}{answered}",
    )


def findings(out: Output, found: Sequence[borelith.Finding]) -> None:
    """The findings by rule (in the engine's order), then by group (in order
    of appearance), one line each."""
    by_rule: dict[str, dict[str, list[borelith.Finding]]] = {}
    for f in found:
        by_rule.setdefault(f.rule, {}).setdefault(f.group, []).append(f)
    for rule, groups in by_rule.items():
        severity = next(iter(groups.values()))[0].severity
        total = sum(len(fs) for fs in groups.values())
        word = WORD.get(severity, severity)
        out.line("  ", (rule, STYLE.get(severity, "bold")), f": {plural(total, word, 'FYI' if word == 'FYI' else None)}")
        for group, fs in groups.items():
            out.line("    ", (group or "(file)", "bold"))
            for f in fs:
                where = "file" if f.line is None else f"line {f.line}"
                out.line("      ", (where, "cyan"), f": {f.message}")
