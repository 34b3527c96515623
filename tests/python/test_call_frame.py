"""The call frame every function goes through: argument matching, the
conversion rules and their notes, internal faults, result dictionaries and
handle classes. Exercised through the test-only functions of the test build."""
import weakref

import pytest

PANIC_NAME = "PanicException"


class Outer:
    class Inner:
        pass


class Text(str):
    pass


def numpy_like_bool(value):
    # What the flag rule accepts besides True and False: NumPy's boolean
    # scalar, recognised by its module and name and read through __bool__.
    cls = type("bool_", (), {"__bool__": lambda self: value})
    cls.__module__ = "numpy"
    return cls()


BASE = ("a", True, b"xy")
OK = ("a", True, b"xy", None, None, 9, False)


def ok(**changes):
    names = ["name", "flag", "data", "blob", "label", "count", "switch"]
    out = list(OK)
    for key, value in changes.items():
        out[names.index(key)] = value
    return ("ok", tuple(out))


def err(exc, message, note=None):
    return (exc, message, note)


def note(p):
    return f"while processing '{p}'"


# (function, positional arguments, keyword arguments, expected outcome).
# The message None means any message of that exception type.
CASES = [
    # matching
    ("_test_args", (), {}, err(TypeError, "_test_args() missing 3 required positional arguments: 'name', 'flag', and 'data'")),
    ("_test_args", ("a",), {}, err(TypeError, "_test_args() missing 2 required positional arguments: 'flag' and 'data'")),
    ("_test_args", ("a",), {"data": b""}, err(TypeError, "_test_args() missing 1 required positional argument: 'flag'")),
    ("_test_args", tuple(range(8)), {}, err(TypeError, "_test_args() takes from 3 to 7 positional arguments but 8 were given")),
    ("_test_args", tuple(range(8)), {"nope": 1}, err(TypeError, "_test_args() takes from 3 to 7 positional arguments but 8 were given")),
    ("_test_fault", (1, 2), {}, err(TypeError, "_test_fault() takes 1 positional arguments but 2 were given")),
    ("_test_fault", (), {}, err(TypeError, "_test_fault() missing 1 required positional argument: 'kind'")),
    ("_test_handle_text", (None, None), {}, err(TypeError, "_test_handle_text() takes from 0 to 1 positional arguments but 2 were given")),
    ("_test_args", BASE, {"nope": 1}, err(TypeError, "_test_args() got an unexpected keyword argument 'nope'")),
    ("_test_args", BASE, {"Name": "b"}, err(TypeError, "_test_args() got an unexpected keyword argument 'Name'")),
    ("_test_args", BASE, {"name": "b"}, err(TypeError, "_test_args() got multiple values for argument 'name'")),
    ("_test_args", (5,), {"nope": 1}, err(TypeError, "_test_args() got an unexpected keyword argument 'nope'")),
    ("_test_args", (), {"data": b"xy", "flag": True, "name": "a"}, ok()),
    ("_test_args", BASE + (None, None, 9, False), {}, ok()),
    # text
    ("_test_args", (5, True, b"xy"), {}, err(TypeError, "'int' object is not an instance of 'str'", note("name"))),
    ("_test_args", (None, True, b"xy"), {}, err(TypeError, "'None' is not an instance of 'str'", note("name"))),
    ("_test_args", (Outer.Inner(), True, b"xy"), {}, err(TypeError, "'Outer.Inner' object is not an instance of 'str'", note("name"))),
    ("_test_args", ("\ud800", True, b"xy"), {}, err(UnicodeEncodeError, None, note("name"))),
    ("_test_args", (Text("s"), True, b"xy"), {}, ok(name="s")),
    ("_test_args", ("caf\u00e9", True, b"xy"), {}, ok(name="caf\u00e9")),
    ("_test_args", BASE, {"label": None}, ok()),
    ("_test_args", BASE, {"label": 3}, err(TypeError, "'int' object is not an instance of 'str'", note("label"))),
    # the first parameter that fails ends the call
    ("_test_args", (5, None, "x"), {}, err(TypeError, "'int' object is not an instance of 'str'", note("name"))),
    # flags
    ("_test_args", ("a", None, b""), {}, err(TypeError, "'None' is not an instance of 'bool'", note("flag"))),
    ("_test_args", ("a", 0, b""), {}, err(TypeError, "'int' object is not an instance of 'bool'", note("flag"))),
    ("_test_args", ("a", 1, b""), {}, err(TypeError, "'int' object is not an instance of 'bool'", note("flag"))),
    ("_test_args", ("a", "yes", b""), {}, err(TypeError, "'str' object is not an instance of 'bool'", note("flag"))),
    ("_test_args", ("a", numpy_like_bool(False), b"xy"), {}, ok(flag=False)),
    ("_test_args", ("a", numpy_like_bool(True), b"xy"), {}, ok(flag=True)),
    ("_test_args", BASE, {"switch": None}, err(TypeError, "'None' is not an instance of 'bool'", note("switch"))),
    ("_test_args", BASE, {"switch": True}, ok(switch=True)),
    # byte strings
    ("_test_args", ("a", True, "xy"), {}, err(TypeError, "a str cannot be taken as a sequence of bytes", note("data"))),
    ("_test_args", ("a", True, None), {}, err(TypeError, "'None' is not an instance of 'Sequence'", note("data"))),
    ("_test_args", ("a", True, 5), {}, err(TypeError, "'int' object is not an instance of 'Sequence'", note("data"))),
    ("_test_args", ("a", True, bytearray(b"xy")), {}, ok()),
    ("_test_args", ("a", True, [120, 121]), {}, ok()),
    ("_test_args", ("a", True, (0, 255)), {}, ok(data=b"\x00\xff")),
    ("_test_args", ("a", True, [256]), {}, err(OverflowError, "out of range integral type conversion attempted", note("data"))),
    ("_test_args", ("a", True, [-1]), {}, err(OverflowError, "out of range integral type conversion attempted", note("data"))),
    ("_test_args", ("a", True, [1.5]), {}, err(TypeError, "'float' object is not an instance of 'int'", note("data"))),
    ("_test_args", BASE, {"blob": None}, ok()),
    ("_test_args", BASE, {"blob": b""}, ok(blob=b"")),
    ("_test_args", BASE, {"blob": "x"}, err(TypeError, "a str cannot be taken as a sequence of bytes", note("blob"))),
    # integers
    ("_test_args", BASE, {"count": None}, err(TypeError, "'None' is not an instance of 'int'", note("count"))),
    ("_test_args", BASE, {"count": "3"}, err(TypeError, "'str' object is not an instance of 'int'", note("count"))),
    ("_test_args", BASE, {"count": 2**31}, err(OverflowError, "out of range integral type conversion attempted", note("count"))),
    ("_test_args", BASE, {"count": 2**70}, err(OverflowError, None, note("count"))),
    ("_test_args", BASE, {"count": -(2**31)}, ok(count=-(2**31))),
    ("_test_args", BASE, {"count": True}, ok(count=1)),
]


@pytest.mark.parametrize("function,args,kwargs,expected", CASES)
def test_arguments_are_matched_and_converted(hooks, function, args, kwargs, expected):
    fn = getattr(hooks, function)
    if expected[0] == "ok":
        assert fn(*args, **kwargs) == expected[1]
        return
    exc_type, message, expected_note = expected
    with pytest.raises(BaseException) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc_type
    if message is not None:
        assert str(info.value) == message
    assert getattr(info.value, "__notes__", None) == ([expected_note] if expected_note else None)


def test_a_real_numpy_bool_is_a_flag(hooks):
    numpy = pytest.importorskip("numpy")
    assert hooks._test_args("a", numpy.bool_(True), b"")[1] is True
    assert hooks._test_args("a", numpy.bool_(False), b"")[1] is False


@pytest.mark.parametrize("kind,message", [
    ("fault", "deliberate fault for a test"),
    ("alloc", "out of memory"),
    ("opaque", "native code failed without a message"),
])
def test_an_internal_fault_raises_the_panic_exception_and_the_next_call_works(hooks, capfd, kind, message):
    caught_as_exception = False
    with pytest.raises(BaseException) as info:
        try:
            hooks._test_fault(kind)
        except Exception:
            caught_as_exception = True
    assert not caught_as_exception
    panic = type(info.value)
    assert panic.__name__ == PANIC_NAME
    assert issubclass(panic, BaseException) and not issubclass(panic, Exception)
    assert info.value.args == (message,)
    err_text = capfd.readouterr().err
    assert "faulted at" in err_text and message in err_text
    assert hooks._test_args(*BASE) == OK
    with pytest.raises(ValueError, match="an ordinary error"):
        hooks._test_fault("python")
    assert capfd.readouterr().err == ""


def test_a_panic_coming_back_out_of_python_stays_a_fault(hooks, capfd):
    with pytest.raises(BaseException) as info:
        hooks._test_call(lambda: hooks._test_fault("fault"))
    assert type(info.value).__name__ == PANIC_NAME
    assert info.value.args == ("deliberate fault for a test",)
    err_text = capfd.readouterr().err
    assert "resuming an internal fault" in err_text
    assert "Traceback" in err_text
    # An ordinary exception from Python passes through unchanged.
    with pytest.raises(ZeroDivisionError):
        hooks._test_call(lambda: 1 / 0)
    assert hooks._test_call(lambda: 7) == 7


def test_result_and_failure_dictionaries_keep_key_order_and_types(hooks):
    success, failure = hooks._test_result_dicts()
    assert list(success) == ["ok", "text", "no_text", "some_text", "integer", "small", "no_count", "count", "texts",
                             "valid", "exit_code", "char_span", "groups", "line_numbers", "object"]
    assert success == {"ok": True, "text": "caf\u00e9", "no_text": None, "some_text": "x",
                       "integer": 2**64 - 1, "small": 7, "no_count": None, "count": 0, "texts": ["a", "b"],
                       "valid": False, "exit_code": 1, "char_span": (3, 9), "groups": {},
                       "line_numbers": [1, 5], "object": -1}
    assert type(success["char_span"]) is tuple
    assert list(failure.items()) == [("ok", False), ("error_kind", "bad_args"),
                                     ("error", "one of path, text, or data is required"), ("exit_code", 5)]


def test_handle_classes_are_closed_read_only_handles(hooks):
    handle = hooks._test_handle("hi")
    cls = type(handle)
    assert cls.__name__ == "_TestHandle" and cls.__module__ == "builtins"
    with pytest.raises(TypeError, match="cannot create"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert not hasattr(handle, "__dict__")
    with pytest.raises(AttributeError):
        handle.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(handle)
    assert handle.text() == "hi"
    assert hooks._test_handle_text(handle) == "hi"
    assert hooks._test_handle_text(None) is None
    with pytest.raises(TypeError) as info:
        hooks._test_handle_text(object())
    assert str(info.value) == "'object' object is not an instance of '_TestHandle'"
    assert info.value.__notes__ == ["while processing 'handle'"]
    with pytest.raises(TypeError, match=r"^_TestHandle\.echo\(\) missing 1 required positional argument: 'value'$"):
        handle.echo()
    with pytest.raises(TypeError, match=r"^_TestHandle\.echo\(\) takes 1 positional arguments but 2 were given$"):
        handle.echo(1, 2)
    assert handle.echo(value="v") == "v"
