"""``bor fix``: the mechanical fixes of a file, written to another, with
the ledger of what changed."""
from __future__ import annotations

import click

import borelith
from borelith._fix import fixed_rules

from . import _findings, _options
from ._output import Output, output_file, plural


# The rules that fixes answer, as --only and --exclude take them.
FIXED_RULES = ", ".join(fixed_rules())


@click.command()
@click.argument("file")
@click.option("-o", "--output", required=True, metavar="OUT", help="Where to write the fixed document; - for stdout.")
@click.option("--risky", is_flag=True, help="Also apply the fixes that can change meaning.")
@click.option("--only", multiple=True, metavar="RULE",
              help=f"Apply only the fixes of this rule ({FIXED_RULES}); repeatable.")
@click.option("--exclude", multiple=True, metavar="RULE", help="Leave the fixes of this rule out; repeatable.")
@_options.edition
@_options.encoding
@_options.dictionary
@_options.code_case
def command(
    file: str,
    output: str,
    risky: bool,
    only: tuple[str, ...],
    exclude: tuple[str, ...],
    edition: str | None,
    encoding: str | None,
    dictionary: str | None,
    replace_dict: bool,
    code_case: str,
) -> int:
    """Apply the mechanical fixes to an AGS4 file and write the result.

    Only safe fixes are applied unless --risky is given; --only and
    --exclude choose fixes by the rule they answer, and a rule no fix answers
    is refused (exit status 5). The ledger lists
    every fix with its line, then the findings the fixes could not settle.
    With -o - the document goes to stdout and the ledger to stderr. The exit
    status is 0 when the fixed document has no errors left, 1 when it has.

    \b
    Examples:
      bor fix site.ags -o site.fixed.ags
      bor fix --risky --only 7 --only 8 site.ags -o site.fixed.ags
      bor fix site.ags -o - | bor check -
    """
    to_stdout = output == "-"
    with output_file(output) as dest:
        result = borelith.fix(
            file,
            None if to_stdout else dest,
            risky=risky,
            only=only or None,
            exclude=exclude or None,
            edition=edition,
            encoding=encoding,
            dictionary=dictionary,
            replace_dictionary=replace_dict,
            on_code_case=code_case,
        )
    if to_stdout:
        Output().write_bytes(result.data)
    out = Output(err=to_stdout)
    target = "stdout" if to_stdout else output
    out.line((file, "bold"), f" -> {target}: {plural(len(result.fixes), 'fix', 'fixes')} (AGS {result.edition})")
    for f in result.fixes:
        where = "file" if f.line is None else f"line {f.line}"
        risk = [(" (risky)", "yellow")] if f.risk == "risky" else []
        out.line("  ", (where, "cyan"), f": {f.label}", *risk)
    for s in result.skipped:
        out.line(
            "  ", ("left as they are", "yellow"),
            f": {s.heading} codes {', '.join(s.codes)}; as {s.target} they would give two {s.group} rows "
            f"the KEY {', '.join(s.key)}",
        )
    if result.risky_available:
        out.line((f"{plural(result.risky_available, 'risky fix', 'risky fixes')} not applied", "yellow"),
                 "; --risky applies them")
    left = result.findings
    errors = sum(f.severity == "error" for f in left)
    if left:
        out.line(f"Left to fix by hand: {plural(len(left), 'finding')}")
        _findings.findings(out, left)
    return 1 if errors else 0
