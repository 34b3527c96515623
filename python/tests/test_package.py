"""The package as a user meets it: what importing it loads, what every public
name documents, and what a missing optional library says."""
import inspect
import subprocess
import sys

import _borelith_native

import borelith
from conftest import SAMPLE_PATH


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)


def test_package_sits_beside_the_native_module():
    assert borelith.__doc__
    assert _borelith_native.engine_version()


def test_import_loads_no_table_library():
    out = run_python("import sys, borelith; borelith.check(b'\"GROUP\",\"PROJ\"\\r\\n'); "
                     "print(sorted(m for m in ('pyarrow', 'pandas', 'polars', 'numpy') if m in sys.modules))")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[]"


def test_a_missing_library_says_what_to_install():
    code = ("import sys; sys.modules['polars'] = None\n"
            "import borelith, pathlib\n"
            "doc = borelith.read(pathlib.Path(sys.argv[1]))\n"
            "try:\n    doc.to_polars('LOCA')\n"
            "except ModuleNotFoundError as e:\n    print(e)\n")
    sample = str(SAMPLE_PATH)
    out = subprocess.run([sys.executable, "-c", code, sample], capture_output=True, text=True, check=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "Table.to_polars() needs polars, which is not installed: pip install 'borelith[polars]'"


def public_objects():
    for name in borelith.__all__:
        obj = getattr(borelith, name)
        yield name, obj
        if inspect.isclass(obj) and not issubclass(obj, BaseException):
            for attr, member in vars(obj).items():
                if not attr.startswith("_") and (inspect.isfunction(member) or isinstance(member, classmethod)):
                    yield f"{name}.{attr}", member


def test_every_public_name_has_a_docstring_with_an_example():
    missing = [name for name, obj in public_objects()
               if "Example" not in (inspect.getdoc(getattr(obj, "__func__", obj)) or "")]
    assert missing == []


def test_the_dictionarys_examples_run_as_written():
    # The built-in dictionary answers the same everywhere, so its examples
    # can be run; the others describe a user's own files.
    import doctest

    import borelith._dictionary

    outcome = doctest.testmod(borelith._dictionary, extraglobs={"borelith": borelith}, optionflags=doctest.ELLIPSIS)
    assert outcome.attempted > 0 and outcome.failed == 0


def test_help_shows_a_signature_and_an_example():
    doc = inspect.getdoc(borelith.check)
    assert "Example::" in doc and "borelith.check(" in doc
    assert str(inspect.signature(borelith.check)).startswith("(source: 'Source | None' = None, *, text")


def test_every_public_name_is_annotated():
    for name, obj in public_objects():
        func = getattr(obj, "__func__", obj)
        if inspect.isfunction(func):
            sig = inspect.signature(func)
            assert sig.return_annotation is not inspect.Signature.empty, name
            for p in sig.parameters.values():
                assert p.name in ("self", "cls") or p.annotation is not inspect.Parameter.empty, (name, p.name)


def test_the_typed_user_sample_runs(tmp_path):
    # The code mypy checks in tools/test is code that works.
    import typing_sample
    typing_sample.everyday_jobs(SAMPLE_PATH, tmp_path)
    typing_sample.native_module(SAMPLE_PATH)
