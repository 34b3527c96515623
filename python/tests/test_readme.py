"""The README's examples run as written, in the order it gives them: each
Python block as a script, and each bor and duckdb command of its shell
examples, in a folder holding the files they name (the bundled sample,
site.ags, day1.ags, day2.ags, rev1.ags, rev2.ags and archive/). Where the
README shows what a command prints, the command prints that. The lines
that need a Dask cluster are left to the cluster tests."""
import os
import shlex
import subprocess
import sys

import pytest

from conftest import BOR, REVISED, ROOT, SAMPLE, in_terminal

README = (ROOT / "README.md").read_text()
COMMANDS = ("bor", "duckdb")


def indented_blocks(lines):
    """The README's indented code blocks, outside fenced ones: (number of
    the first line, its lines without their indent)."""
    block, start, fenced = [], 0, False
    for number, line in enumerate([*lines, ""]):
        if line.startswith("```"):
            fenced = not fenced
        if not fenced and line.startswith("    ") and (block or not lines[number - 1].strip()):
            if not block:
                start = number
            block.append(line[4:])
        elif block:
            yield start, block
            block = []


def commands(block):
    """The bor and duckdb commands of a block, as argument lists; a command
    goes on over the next lines while a quote is open."""
    pending = ""
    for line in block:
        if not pending and line.split(" ", 1)[0] not in COMMANDS:
            continue
        pending += line + "\n"
        try:
            args = shlex.split(pending, comments=True)
        except ValueError:  # a quote still open
            continue
        pending = ""
        yield args


def examples():
    """("python", source) and ("shell", args, output shown or None) in the
    README's order."""
    lines = README.splitlines()
    found = []
    for number, line in enumerate(lines):
        if line == "```python":
            end = lines.index("```", number + 1)
            found.append((number, ("python", "\n".join(lines[number + 1:end]) + "\n")))
    blocks = list(indented_blocks(lines))
    for i, (number, block) in enumerate(blocks):
        ran = list(commands(block))
        after = blocks[i + 1][1] if i + 1 < len(blocks) else []
        # What a lone command prints, when the block after it holds no
        # command of any program.
        shown = after if len(ran) == 1 and after and after[0].split(" ", 1)[0] not in (*COMMANDS, "dask") else None
        for args in ran:
            found.append((number, ("shell", args, shown)))
    return [example for _, example in sorted(found, key=lambda f: f[0])]


def test_the_readme_has_the_examples_this_test_runs():
    kinds = [e[0] for e in examples()]
    assert kinds.count("python") >= 2 and kinds.count("shell") >= 14
    shell = [" ".join(e[1][:2]) for e in examples() if e[0] == "shell"]
    assert {"bor check", "bor export", "bor lock", "duckdb -c"} <= set(shell)


# Stands in for the DuckDB command line (the duckdb package brings the
# engine, not the program): runs the query given with -c and prints its
# rows.
DUCKDB = """\
import sys, duckdb
assert sys.argv[1] == "-c", sys.argv
for row in duckdb.sql(sys.argv[2]).fetchall():
    print(*row, sep="\\t")
"""


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "samples").mkdir()
    (tmp_path / "samples" / "site-investigation.ags").write_bytes((ROOT / "samples" / "site-investigation.ags")
                                                                  .read_bytes())
    for name, data in {"site.ags": SAMPLE, "day1.ags": SAMPLE, "day2.ags": REVISED, "rev1.ags": SAMPLE,
                       "rev2.ags": REVISED, "archive/north.ags": SAMPLE, "archive/2024/revised.ags": REVISED}.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(data)
    tools = tmp_path / ".tools"
    tools.mkdir()
    (tools / "duckdb").write_text(f"#!{sys.executable}\n{DUCKDB}")
    (tools / "duckdb").chmod(0o755)
    return tmp_path


def test_every_example_of_the_readme_runs_as_written(folder):
    env = {**os.environ, "PATH": f"{folder / '.tools'}{os.pathsep}{BOR.parent}{os.pathsep}{os.environ['PATH']}"}
    env.pop("NO_COLOR", None)
    for n, example in enumerate(examples()):
        if example[0] == "python":
            script = folder / f".example-{n}.py"
            script.write_text(example[1])
            done = subprocess.run([sys.executable, script.name], cwd=folder, env=env, capture_output=True, text=True,
                                  timeout=300, check=False)
            assert done.returncode == 0 and "Traceback" not in done.stderr, (example[1], done.stderr)
            continue
        _, args, shown = example
        if "--scheduler" in args:
            continue
        if args[:2] == ["bor", "lock"]:
            code, screen = in_terminal(args[1:], folder, answers=[("Passphrase:", "correct horse"),
                                                                  ("Repeat for confirmation:", "correct horse")])
            assert code == 0, screen
            continue
        done = subprocess.run(args, cwd=folder, env=env, capture_output=True, text=True, timeout=300, check=False)
        # 1 says "invalid" or "they differ": an answer, not a failure.
        assert done.returncode in (0, 1) and "bor: error" not in done.stderr, (args, done.stderr)
        assert done.stdout or args[1] in ("convert", "lock", "fix", "export", "report", "merge"), args
        if shown is not None:
            assert done.stdout.splitlines() == shown, args
    assert (folder / "site.ags.age").is_file() and (folder / "parquet" / "LOCA").is_dir()
