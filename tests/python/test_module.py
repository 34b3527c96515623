"""The extension module as the interpreter sees it."""
import glob
import importlib.util
import inspect
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import _borelith_native as native
from expected_registrations import NAMES, REGISTRATIONS


def test_module_loads_as_one_stable_abi_file():
    path = pathlib.Path(native.__file__)
    assert path.name.endswith(".abi3.so")
    assert native.__name__ == "_borelith_native"
    assert native.__doc__ == ""
    assert isinstance(native.__all__, list)


def test_only_the_init_function_is_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", native.__file__], capture_output=True, text=True, check=True)
    exported = [line.split()[-1] for line in out.stdout.splitlines() if line.split()[1] in "TDBRVW"]
    assert exported == ["PyInit__borelith_native"]


def test_fresh_interpreter_imports_and_exits_cleanly():
    proc = subprocess.run([sys.executable, "-c", "import _borelith_native; print(len(_borelith_native.__all__))"],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""


@pytest.mark.parametrize("script", [
    "import numpy; assert int(numpy.arange(100000).sum()) == 4999950000",
    "import pyarrow, pyarrow.compute as pc; t = pyarrow.table({'a': ['x', 'y'] * 1000});"
    " assert pc.count_distinct(t['a']).as_py() == 2",
])
def test_cxx_extensions_imported_afterwards_keep_working(script):
    # The module must not leave the process's C++ runtime bound to its own
    # allocator: extensions loaded later allocate and free through it.
    pytest.importorskip(script.split()[1].rstrip(";,"))
    proc = subprocess.run([sys.executable, "-c", "import _borelith_native\n" + script],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr


def test_all_lists_the_registered_names_in_registration_order():
    all_names = native.__all__
    # Every name registered so far, in the final order; once every function
    # and class exists the two lists are equal.
    it = iter(NAMES)
    assert all(name in it for name in all_names), all_names
    assert len(set(all_names)) == len(all_names)
    assert len(NAMES) == 223
    for name in all_names:
        assert hasattr(native, name)
    assert "Reading" not in all_names and not hasattr(native, "Reading")
    assert not [n for n in all_names if n.startswith("_")]


def test_execution_step_appends_to_an_existing_all():
    spec = importlib.util.spec_from_file_location("_borelith_native", native.__file__)
    module = importlib.util.module_from_spec(spec)
    module.__all__ = ["kept"]
    spec.loader.exec_module(module)
    assert module.__all__ == ["kept"] + native.__all__
    not_a_list = importlib.util.module_from_spec(spec)
    not_a_list.__all__ = ("kept",)
    with pytest.raises(TypeError):
        spec.loader.exec_module(not_a_list)


def test_registered_functions_carry_their_signature_and_names():
    signatures = dict(REGISTRATIONS)
    for name in native.__all__:
        obj = getattr(native, name)
        if signatures[name] is None:
            assert isinstance(obj, type) and obj.__name__ == name
            continue
        assert obj.__name__ == name
        assert obj.__module__ == native.__name__
        assert name + obj.__text_signature__ == signatures[name]
        params = inspect.signature(obj).parameters.values()
        assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params)


def interpreter(version):
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates = sorted(glob.glob(f"{root}/versions/{version}.*/bin/python{version}"))
    found = shutil.which(f"python{version}")
    if found:
        candidates.append(found)
    for exe in candidates:
        if subprocess.run([exe, "-c", "pass"], capture_output=True).returncode == 0:
            return exe
    return None


LOAD_SCRIPT = r"""
import importlib.util, inspect, sys
spec = importlib.util.spec_from_file_location("_borelith_native", sys.argv[1])
m = importlib.util.module_from_spec(spec)
spec.loader.exec_module(m)
assert m.__doc__ == "" and isinstance(m.__all__, list)
for name in m.__all__:
    obj = getattr(m, name)
    if not isinstance(obj, type):
        inspect.signature(obj)
if hasattr(m, "_test_args"):
    assert m._test_args("a", True, [1]) == ("a", True, b"\x01", None, None, 9, False)
    try:
        m._test_args(5, True, b"")
    except TypeError as e:
        assert e.__notes__ == ["while processing 'name'"], e.__notes__
    try:
        m._test_fault("fault")
    except Exception:
        raise SystemExit("the panic exception was caught as an Exception")
    except BaseException as e:
        assert type(e).__name__ == "PanicException"
    assert m._test_call(lambda: 3) == 3
print("loaded", sys.version_info[:2], len(m.__all__))
"""


@pytest.mark.parametrize("version", ["3.12", "3.13"])
def test_the_abi3_module_loads_into_later_interpreters(version):
    exe = interpreter(version)
    if exe is None:
        pytest.skip(f"no Python {version} on this machine")
    proc = subprocess.run([exe, "-c", LOAD_SCRIPT, native.__file__], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("loaded (" + version.replace(".", ", ") + ")")
