"""The value functions: TYPE code categories, display hints and cell values
read as Python values of their TYPE."""
import datetime
import math
import sys
import warnings

import pytest

import _borelith_native as native


class Text(str):
    pass


@pytest.mark.parametrize("code, category", [
    ("0DP", "integer"),
    ("00DP", "decimal"), ("2DP", "decimal"), (" 2dp ", "decimal"), ("3SF", "decimal"), ("1SCI", "decimal"),
    ("0SF", "decimal"), ("0SCI", "decimal"),
    ("x", "string"), ("PA", "string"), ("RL", "string"), ("ID", "string"), ("XN", "string"),
    ("DT", "datetime"), ("yn", "bool"), (Text("YN"), "bool"),
    ("DP", None), ("SCI", None), ("-1DP", None), ("1.5DP", None), ("", None), ("ABC", None), ("T ", "string"),
])
def test_canonical_type(code, category):
    assert native.canonical_type(code) == category


@pytest.mark.parametrize("code, hint", [
    ("2DP", "%.2f"), ("3SF", "%.3g"), ("1SCI", "%.1e"), ("0DP", "%.0f"), (" 02dp ", "%.02f"), ("10sci", "%.10e"),
    ("X", None), ("DT", None), ("DP", None), ("SCI", None), ("-2DP", None), ("2 DP", None),
])
def test_display_hint(code, hint):
    assert native.display_hint(code) == hint


@pytest.mark.parametrize("raw, code, value", [
    # blank is None before the code is looked at
    (None, "X", None), ("", "2DP", None), ("   ", "DT", None), (None, "ZZ", None), ("\u3000", "YN", None),
    # text, trimmed; a code that does not classify reads as text
    (" abc ", "X", "abc"), (" abc ", "ZZ", "abc"), ("a,b", "PA", "a,b"),
    # integer: a plain integer read exactly; other numbers read as a float,
    # truncated toward zero, within 64 bits
    ("12.9", "0DP", 12), ("-12.9", "0DP", -12), ("-0.5", "0DP", 0), ("1e3", "0DP", 1000), (" +7 ", "0DP", 7),
    ("1,000", "0DP", None), ("inf", "0DP", None), ("nan", "0DP", None), ("9.3e18", "0DP", None),
    ("-9.2e18", "0DP", -9200000000000000000),
    ("9007199254740993", "0DP", 9007199254740993), ("9223372036854775807", "0DP", 9223372036854775807),
    ("-9223372036854775808", "0DP", -9223372036854775808), ("9223372036854775808", "0DP", None),
    # decimal: finite floats only
    ("1.50", "2DP", 1.5), ("-3", "3SF", -3.0), ("2.5E-3", "1SCI", 0.0025),
    ("nan", "2DP", None), ("inf", "2DP", None), ("abc", "2DP", None),
    # bool
    ("y", "YN", True), ("YES", "YN", True), ("1", "YN", True), ("no", "YN", False), ("0", "YN", False),
    ("maybe", "YN", None),
    # date-times: naive, microseconds truncated from nanoseconds
    ("2024-05-06T07:08:09.5", "DT", datetime.datetime(2024, 5, 6, 7, 8, 9, 500000)),
    ("2024-05-06", "DT", datetime.datetime(2024, 5, 6)),
    (" 2024-05-06 07:08 ", "dt", datetime.datetime(2024, 5, 6, 7, 8)),
    ("06/05/2024", "DT", datetime.datetime(2024, 5, 6)),
    ("2024-05-06 07:08:09.123456789", "DT", datetime.datetime(2024, 5, 6, 7, 8, 9, 123456)),
    ("yesterday", "DT", None), ("2024-02-30", "DT", None),
])
def test_parse_value(raw, code, value):
    got = native.parse_value(raw, code)
    assert got == value
    assert type(got) is type(value)
    if isinstance(got, datetime.datetime):
        assert got.tzinfo is None


def test_parse_value_leap_second_warns_and_keeps_the_fraction():
    with pytest.warns(UserWarning, match="ignored leap-second, `datetime` does not support leap-seconds"):
        got = native.parse_value("2016-12-31 23:59:60.25", "DT")
    assert got == datetime.datetime(2016, 12, 31, 23, 59, 59, 250000)


def test_parse_value_leap_second_warning_as_error_still_returns_the_value():
    unraisable = []
    old = sys.unraisablehook
    sys.unraisablehook = unraisable.append
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            got = native.parse_value("2016-12-31 23:59:60", "DT")
    finally:
        sys.unraisablehook = old
    assert got == datetime.datetime(2016, 12, 31, 23, 59, 59)
    assert len(unraisable) == 1 and issubclass(unraisable[0].exc_type, UserWarning)


@pytest.mark.parametrize("raw", ["0000-01-01", "+10000-01-01", "-0001-01-01"])
def test_parse_value_year_outside_datetime_raises_its_value_error(raw):
    with pytest.raises(ValueError):
        native.parse_value(raw, "DT")


def test_nan_and_floats_are_never_confused():
    assert math.isclose(native.parse_value("0.1", "2DP"), 0.1)
    assert native.parse_value("5", "2DP") == 5.0 and isinstance(native.parse_value("5", "2DP"), float)


@pytest.mark.parametrize("call, param", [
    (lambda: native.parse_value(5, "X"), "raw"),
    (lambda: native.parse_value(5, None), "raw"),          # raw is converted first
    (lambda: native.parse_value(b"5", "X"), "raw"),
    (lambda: native.parse_value("5", None), "ags_type"),
    (lambda: native.canonical_type(None), "ags_type"),
    (lambda: native.display_hint(2), "ags_type"),
])
def test_value_functions_refuse_non_text(call, param):
    with pytest.raises(TypeError) as e:
        call()
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_value_functions_argument_collection():
    with pytest.raises(TypeError, match=r"parse_value\(\) missing 1 required positional argument: 'ags_type'"):
        native.parse_value("1")
    assert native.parse_value(ags_type="0DP", raw="3") == 3
    with pytest.raises(UnicodeEncodeError):
        native.parse_value("\udc80", "X")
