"""The extension module as the interpreter sees it."""
import pathlib
import subprocess
import sys

import _borelith_native as native


def test_module_loads_as_one_stable_abi_file():
    path = pathlib.Path(native.__file__)
    assert path.name.endswith(".abi3.so")
    assert native.__name__ == "_borelith_native"
    assert native.__doc__ in (None, "")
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
