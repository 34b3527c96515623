"""The group record classes: one Python class per AGS4 group."""
import datetime
import gc
import math
import subprocess
import sys
import warnings
import weakref

import pytest

import _borelith_native as native
from expected_registrations import NAMES
from record_table import BY_CODE, CLASSES

MODULE = "borelith._borelith_native"

SAMPLES = {
    "str": "caf\u00e9",
    "float": 2.5,
    "int": -7,
    "datetime": datetime.datetime(2024, 5, 1, 10, 30, 0, 123456),
    "bool": True,
}


def test_table_totals():
    assert len(CLASSES) == 174
    assert sum(len(c.headings) for c in CLASSES) == 3503
    assert sum(len(c.child_lists) for c in CLASSES) == 164


def test_every_class_is_registered_in_order_and_behaves_bare_and_full():
    codes = [c.code for c in CLASSES]
    start = native.__all__.index("AAVT")
    assert native.__all__[start:start + 174] == codes
    # Once every function exists this is 45: the classes follow the
    # transport functions and precede the workbook functions.
    assert start == len([n for n in NAMES[:NAMES.index("AAVT")] if n in native.__all__])

    for c in CLASSES:
        cls = getattr(native, c.code)
        assert isinstance(cls, type)
        assert (cls.__name__, cls.__qualname__, cls.__module__) == (c.code, c.code, MODULE)
        # The docstring is the signature alone: the interpreter takes it as
        # the text signature and leaves an empty __doc__.
        assert c.code + cls.__text_signature__ + "\n--\n\n" == c.doc
        assert cls.__doc__ == ""

        a, b = cls(), cls()
        assert all(getattr(a, kw) is None for kw, _ in c.headings), c.code
        lists = [getattr(x, kw) for x in (a, b) for kw, _ in c.child_lists]
        assert all(type(lst) is list and lst == [] for lst in lists)
        assert len({id(lst) for lst in lists}) == len(lists)
        assert repr(a) == c.code + "(...)"
        first = a.walk("")
        assert first == [] and first is not a.walk("")

        # Every heading takes a value of its kind and gives it back.
        full = cls(**{kw: SAMPLES[kind] for kw, kind in c.headings})
        for kw, kind in c.headings:
            value = getattr(full, kw)
            assert type(value) is type(SAMPLES[kind]) and value == SAMPLES[kind], (c.code, kw)
        assert repr(full) == c.code + "(...)"


def test_walk_has_its_documented_signature():
    walk = native.WSTG.walk
    assert walk.__text_signature__ == "($self, code)"
    assert walk.__doc__.startswith("Recursive descent \u2014 return every descendant instance whose\n")
    assert walk.__doc__.count("\n") == 2


# --- conversions by kind ----------------------------------------------------

class StrSub(str):
    pass


class DateTimeSub(datetime.datetime):
    pass


def datetime_with(**fields):
    """A datetime subclass instance whose attributes report other fields."""
    props = {name: property(lambda self, v=v: v) for name, v in fields.items()}
    return type("Odd", (datetime.datetime,), props)(2024, 5, 1, 10, 30)


class BrokenTz(datetime.datetime):
    @property
    def tzinfo(self):
        raise ValueError("no zone here")


class Floaty:
    def __float__(self):
        return 4.25


class Indexy:
    def __index__(self):
        return 9


NumpyLikeBool = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: False})
NumpyBoolWithoutBool = type("bool_", (), {"__module__": "numpy"})
NumpyBoolWrongResult = type("bool", (), {"__module__": "numpy", "__bool__": lambda self: 1})

# The heading that stands for each kind.
HEADING = {
    "str": ("WSTG", "loca_id"),
    "float": ("WSTG", "wstg_dpth"),
    "int": ("TRIT", "trit_cu"),
    "datetime": ("WSTG", "wstg_dtim"),
    "bool": ("CONG", "cong_corr"),
}
NOON = datetime.datetime(2024, 5, 1, 12, 0)

# (kind, value, expected): a read-back value, or (exception, message or None).
CONVERSIONS = [
    ("str", "", ""),
    ("str", StrSub("abc"), "abc"),
    ("str", 1, (TypeError, "'int' object is not an instance of 'str'")),
    ("str", b"abc", (TypeError, "'bytes' object is not an instance of 'str'")),
    ("str", "\ud800", (UnicodeEncodeError, None)),
    ("float", 2, 2.0),
    ("float", True, 1.0),
    ("float", -1.0, -1.0),
    ("float", math.inf, math.inf),
    ("float", Floaty(), 4.25),
    ("float", Indexy(), 9.0),
    ("float", "12.5", (TypeError, "must be real number, not str")),
    ("float", 2 ** 1100, (OverflowError, None)),
    ("int", 12, 12),
    ("int", True, 1),
    ("int", -1, -1),
    ("int", -2 ** 63, -2 ** 63),
    ("int", Indexy(), 9),
    ("int", 2.0, (TypeError, "'float' object cannot be interpreted as an integer")),
    ("int", 2 ** 63, (OverflowError, None)),
    ("int", "1", (TypeError, None)),
    ("datetime", datetime.datetime(2024, 2, 29, 23, 59, 59, 999999), datetime.datetime(2024, 2, 29, 23, 59, 59, 999999)),
    ("datetime", DateTimeSub(2020, 1, 2, 3, 4, 5), datetime.datetime(2020, 1, 2, 3, 4, 5)),
    ("datetime", datetime.datetime.min, datetime.datetime.min),
    ("datetime", datetime.datetime.max, datetime.datetime.max),
    ("datetime", datetime.datetime(2024, 5, 1, fold=1), datetime.datetime(2024, 5, 1)),
    ("datetime", BrokenTz(2024, 5, 1), datetime.datetime(2024, 5, 1)),
    ("datetime", NOON.replace(tzinfo=datetime.timezone.utc), (TypeError, "expected a datetime without tzinfo")),
    ("datetime", datetime.date(2024, 5, 1), (TypeError, "'date' object is not an instance of 'datetime'")),
    ("datetime", "2024-05-01", (TypeError, "'str' object is not an instance of 'datetime'")),
    ("datetime", datetime_with(month=13), (ValueError, "invalid or out-of-range date")),
    ("datetime", datetime_with(year=2023, month=2, day=29), (ValueError, "invalid or out-of-range date")),
    ("datetime", datetime_with(year=0), (ValueError, "invalid or out-of-range date")),
    ("datetime", datetime_with(hour=24), (ValueError, "invalid or out-of-range time")),
    ("datetime", datetime_with(second=58, microsecond=1_000_000), (ValueError, "invalid or out-of-range time")),
    ("datetime", datetime_with(month="5"), (TypeError, None)),
    ("bool", True, True),
    ("bool", False, False),
    ("bool", NumpyLikeBool(), False),
    ("bool", 1, (TypeError, "'int' object is not an instance of 'bool'")),
    ("bool", "yes", (TypeError, "'str' object is not an instance of 'bool'")),
    ("bool", NumpyBoolWithoutBool(),
     (TypeError, "object of type '<class 'numpy.bool_'>' does not define a '__bool__' conversion")),
    ("bool", NumpyBoolWrongResult(), (TypeError, "'int' object is not an instance of 'bool'")),
]


def _check_failure(error, expected, keyword):
    exc_type, message = expected
    assert type(error) is exc_type
    if message is not None:
        assert str(error) == message
    assert error.__notes__ == [f"while processing '{keyword}'"]


@pytest.mark.parametrize("kind,value,expected", CONVERSIONS)
def test_conversion_by_kind_in_constructor_and_setter(kind, value, expected):
    code, keyword = HEADING[kind]
    cls = getattr(native, code)
    previous = SAMPLES[kind] if kind != "datetime" else NOON
    record = cls(**{keyword: previous})
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as built:
            cls(**{keyword: value})
        _check_failure(built.value, expected, keyword)
        with pytest.raises(expected[0]) as assigned:
            setattr(record, keyword, value)
        _check_failure(assigned.value, expected, keyword)
        assert getattr(record, keyword) == previous
    else:
        for got in (getattr(cls(**{keyword: value}), keyword), (setattr(record, keyword, value), getattr(record, keyword))[1]):
            assert type(got) is type(expected) and got == expected
        setattr(record, keyword, None)
        assert getattr(record, keyword) is None


def test_values_are_copies_read_anew_each_time():
    moment = datetime.datetime(2024, 5, 1, 10, 30, 0, 5)
    w = native.WSTG(wstg_dtim=moment, loca_id="BH1", wstg_dpth=float("nan"))
    assert w.wstg_dtim == moment and w.wstg_dtim is not w.wstg_dtim and w.wstg_dtim.tzinfo is None
    assert w.loca_id == "BH1" and w.loca_id is not w.loca_id
    assert math.isnan(w.wstg_dpth)


def test_a_leap_second_reads_back_as_second_59_with_a_warning(monkeypatch):
    record = native.WSTG(wstg_dtim=datetime_with(second=59, microsecond=1_500_000))
    with pytest.warns(UserWarning, match="ignored leap-second, `datetime` does not support leap-seconds"):
        assert record.wstg_dtim == datetime.datetime(2024, 5, 1, 10, 30, 59, 500_000)
    # A warning turned into an error is reported, not raised.
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(u.exc_type))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert record.wstg_dtim.microsecond == 500_000
    assert reported == [UserWarning]


def test_a_real_numpy_bool_converts_through_its_truth_value():
    numpy = pytest.importorskip("numpy")
    assert native.CONG(cong_corr=numpy.bool_(True)).cong_corr is True
    assert native.CONG(cong_corr=numpy.bool_(False)).cong_corr is False


def test_the_first_failing_keyword_in_keyword_order_is_reported():
    with pytest.raises(TypeError) as e:
        native.WSTG(wstg_rem=1, loca_id=2)
    assert e.value.__notes__ == ["while processing 'loca_id'"]
    with pytest.raises(TypeError) as e:
        native.WSTG(wstds=(), wstg_dtim=datetime.date(2024, 1, 1))
    assert e.value.__notes__ == ["while processing 'wstg_dtim'"]


def test_failed_calls_keep_no_references():
    given, item = [], native.WSTD()
    counts = sys.getrefcount(given), sys.getrefcount(item)
    for _ in range(50):
        try:
            native.CTRG(ctrcs=given, ctrss=(1,))  # fails after taking the first list
        except TypeError:
            pass
        try:
            native.WSTG(wstds=[item, item, 0]).walk("WSTD")  # fails with two matches gathered
        except AttributeError:
            pass
        record = native.WSTG(loca_id="BH1")
        try:
            record.loca_id = 5
        except TypeError:
            pass
    assert (sys.getrefcount(given), sys.getrefcount(item)) == counts


def test_child_lists_are_held_by_reference():
    given = []
    w = native.WSTG(wstds=given)
    assert w.wstds is given

    class Items(list):
        pass

    sub = Items()
    assert native.WSTG(wstds=sub).wstds is sub
    with pytest.raises(TypeError) as e:
        native.WSTG(wstds=(1,))
    assert str(e.value) == "'tuple' object is not an instance of 'list'"
    assert e.value.__notes__ == ["while processing 'wstds'"]


# --- argument errors ----------------------------------------------------------

ARGUMENT_ERRORS = [
    (lambda: native.WSTG(1), "WSTG.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: native.WSTG(1, 2), "WSTG.__new__() takes 0 positional arguments but 2 were given"),
    (lambda: native.WSTG(loca_id="a", foo=1), "WSTG.__new__() got an unexpected keyword argument 'foo'"),
    (lambda: native.LOCA(walk=1), "LOCA.__new__() got an unexpected keyword argument 'walk'"),
    (lambda: native.WSTG().walk(), "WSTG.walk() missing 1 required positional argument: 'code'"),
    (lambda: native.WSTG().walk("a", "b"), "WSTG.walk() takes 1 positional arguments but 2 were given"),
    (lambda: native.WSTG().walk("a", code="b"), "WSTG.walk() got multiple values for argument 'code'"),
    (lambda: native.TRIT().walk(x="a"), "TRIT.walk() got an unexpected keyword argument 'x'"),
]


@pytest.mark.parametrize("call,message", ARGUMENT_ERRORS)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message
    assert not hasattr(e.value, "__notes__")


@pytest.mark.parametrize("code,message", [
    (5, "'int' object is not an instance of 'str'"),
    (None, "'None' is not an instance of 'str'"),
])
@pytest.mark.parametrize("cls", [native.WSTG, native.TRIT])
def test_walk_code_must_be_text(cls, code, message):
    with pytest.raises(TypeError) as e:
        cls().walk(code)
    assert str(e.value) == message
    assert e.value.__notes__ == ["while processing 'code'"]


# --- attributes, the instance dictionary, the type ------------------------------

def test_deleting_and_replacing_are_refused():
    w = native.WSTG(loca_id="BH1")
    with pytest.raises(AttributeError, match="property has no deleter"):
        del w.loca_id
    assert w.loca_id == "BH1"
    lst = w.wstds
    with pytest.raises(AttributeError):
        w.wstds = []
    with pytest.raises(AttributeError):
        del w.wstds
    assert w.wstds is lst


def test_other_attributes_live_in_the_instance_dictionary():
    w = native.WSTG(loca_id="BH1")
    w.note = 5
    assert w.__dict__ == {"note": 5}
    w.__dict__ = {"other": 1}
    assert w.other == 1 and not hasattr(w, "note")
    w.__dict__["loca_id"] = "shadow"
    assert w.loca_id == "BH1"


def test_classes_are_final_unweakrefable_and_compare_by_identity():
    with pytest.raises(TypeError):
        type("Sub", (native.WSTG,), {})
    with pytest.raises(TypeError):
        weakref.ref(native.WSTG())
    a, b = native.TYPE(type_type="X"), native.TYPE(type_type="X")
    assert a != b and a == a and hash(a) != hash(b)


def test_a_cycle_through_the_instance_dictionary_is_collected():
    class Marker:
        pass

    record, marker = native.SAMP(), Marker()
    record.marker, record.me = marker, record
    gone = weakref.ref(marker)
    del record, marker
    gc.collect()
    assert gone() is None


# --- walk -----------------------------------------------------------------------

def test_walk_order_from_loca_through_wstg_to_wstd():
    d1, d2, d3 = native.WSTD(), native.WSTD(), native.WSTD()
    g1, g2 = native.WSTG(wstds=[d1, d2]), native.WSTG(wstds=[d3])
    loca = native.LOCA(wstgs=[g1, g2])
    assert loca.walk("WSTD") == [d1, d2, d3]
    for code in ("WSTG", "wstg", "WsTg"):
        assert loca.walk(code=code) == [g1, g2]
    for code in ("LOCA", "WSTG ", "WST", "WSTGS", ""):
        assert loca.walk(code) == []
    proj = native.PROJ(locas=[loca])
    assert proj.walk("wstd") == [d1, d2, d3]
    # Matching goes by the list an item sits in.
    stray = native.WSTD()
    assert native.LOCA(wstgs=[stray]).walk("WSTG") == [stray]
    # An item before its own matches, at every depth.
    g3 = native.WSTG()
    g1.wstds.append(g3)
    g3.wstds.append(d3)
    assert g1.walk("WSTD") == [d1, d2, g3, d3]


def test_walk_order_of_samp_and_its_children():
    a, b = native.TNPC(), native.TNPC()
    d = native.TRET()
    c = native.TREG(trets=[d])
    samp = native.SAMP(tnpcs=[a, b], tregs=[c])
    for code in ("TNPC", "tnpc", "TnPc"):
        assert samp.walk(code) == [a, b]
    assert samp.walk("TREG") == [c]
    assert samp.walk("TRET") == [d]
    for code in ("SAMP", "TNP", "TNPCS", "", "TNP\u00c7"):
        assert samp.walk(code) == []

    class Leaf:
        def __init__(self, found):
            self.found = found

        def walk(self, code):
            return [self.found]

    x, y = Leaf("P"), Leaf("Q")
    both = native.SAMP(aavts=[x], trigs=[y])
    assert both.walk("ZZZZ") == ["P", "Q"]
    assert both.walk("TRIG") == ["P", y, "Q"]
    # One list under two keywords is walked twice; repeats are kept.
    shared = [a, a]
    twice = native.SAMP(tnpcs=shared, sucts=shared)
    assert twice.walk("TNPC") == [a, a] and twice.walk("SUCT") == [a, a]


class Child:
    def __init__(self, result):
        self.result = result
        self.calls = []

    def walk(self, code):
        self.calls.append(code)
        return self.result


@pytest.mark.parametrize("result,expected", [
    ((1, 2), [1, 2]),
    ([], []),
    (b"ab", [97, 98]),
    (range(3), [0, 1, 2]),
])
def test_a_child_walk_may_return_any_sequence(result, expected):
    child = Child(result)
    assert native.WSTG(wstds=[child]).walk("WSTX") == expected
    assert child.calls == ["WSTX"] and type(child.calls[0]) is str


@pytest.mark.parametrize("result,message", [
    ("ab", "Can't extract `str` to `Vec`"),
    (StrSub("ab"), "Can't extract `str` to `Vec`"),
    (None, "'None' is not an instance of 'Sequence'"),
    ({"a": 1}, "'dict' object is not an instance of 'Sequence'"),
    ({1}, "'set' object is not an instance of 'Sequence'"),
    (5, "'int' object is not an instance of 'Sequence'"),
])
def test_a_child_walk_result_that_is_no_sequence_fails(result, message):
    with pytest.raises(TypeError) as e:
        native.WSTG(wstds=[native.WSTD(), Child(result)]).walk("WSTD")
    assert str(e.value) == message
    assert not hasattr(e.value, "__notes__")


def test_walk_errors_pass_unchanged():
    class Failing:
        def walk(self, code):
            raise ValueError("boom")

    with pytest.raises(ValueError, match="boom"):
        native.LOCA(wstgs=[native.WSTG(wstds=[Failing()])]).walk("WSTD")
    for item in (5, None):
        with pytest.raises(AttributeError):
            native.WSTG(wstds=[native.WSTD(), item]).walk("WSTD")


def test_walk_sees_the_list_as_it_is_iterated():
    class Growing(list):
        def __iter__(self):
            yield from ["x", "y"]

    class Item:
        def walk(self, code):
            return []

    items = Growing([1])
    w = native.WSTG(wstds=items)
    with pytest.raises(AttributeError):
        w.walk("WSTD")  # the list's own iteration, not its items
    later = Item()
    record = native.WSTG(wstds=[])
    record.wstds.append(later)
    assert record.walk("WSTD") == [later]


def test_assigning_a_heading_during_its_walk_is_refused():
    parent = native.WSTG(loca_id="BH1")
    seen = {}

    class Meddler:
        def walk(self, code):
            if seen:
                return []
            seen["read"] = parent.loca_id
            seen["nested"] = parent.walk("WSTD")
            try:
                parent.loca_id = "changed"
            except RuntimeError as e:
                seen["error"] = str(e)
            return []

    m = Meddler()
    parent.wstds.append(m)
    assert parent.walk("WSTD") == [m]
    assert seen["error"] == "Already borrowed"
    assert seen["read"] == "BH1" and parent.loca_id == "BH1"
    assert seen["nested"] == [m]
    # After the walk the borrow is given back.
    parent.loca_id = "BH2"
    assert parent.loca_id == "BH2"


def test_a_record_in_its_own_child_list_ends_in_recursion_error():
    w = native.WSTG()
    w.wstds.append(w)
    with pytest.raises(RecursionError):
        w.walk("WSTD")
    samp = native.SAMP()
    loca = native.LOCA(samps=[samp])
    samp.trigs.append(native.TRIG(trits=[loca]))
    with pytest.raises(RecursionError):
        loca.walk("TRIT")
    w.wstds.clear()
    w.loca_id = "free again"


CYCLE_SCRIPT = r"""
import sys, threading
import _borelith_native as native
sys.setrecursionlimit(10 ** 7)

def cycle():
    w = native.WSTG()
    w.wstds.append(w)
    try:
        w.walk("WSTD")
    except RecursionError:
        print("stopped")

cycle()
threading.stack_size(1 << 20)
t = threading.Thread(target=cycle)
t.start()
t.join()
"""


def test_a_cycle_cannot_exhaust_the_stack_even_with_a_raised_recursion_limit():
    proc = subprocess.run([sys.executable, "-c", CYCLE_SCRIPT], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["stopped", "stopped"]


def test_a_deep_chain_of_records_is_released_without_overflow():
    head = native.WSTG()
    node = head
    for _ in range(200_000):
        nxt = native.WSTG()
        node.wstds.append(nxt)
        node = nxt
    del head, node, nxt
    gc.collect()


SMOKE_SCRIPT = r"""
import datetime, gc, importlib.util, sys
spec = importlib.util.spec_from_file_location("_borelith_native", sys.argv[1])
native = importlib.util.module_from_spec(spec)
spec.loader.exec_module(native)
d1, d2 = native.WSTD(), native.WSTD()
loca = native.LOCA(wstgs=[native.WSTG(wstds=[d1]), native.WSTG(wstds=[d2])], loca_id="BH1")
assert loca.walk("wstd") == [d1, d2] and loca.loca_id == "BH1"
w = native.WSTG(wstg_dtim=datetime.datetime(2024, 5, 1, 10, 30, 0, 7), wstg_dpth=3)
assert w.wstg_dtim == datetime.datetime(2024, 5, 1, 10, 30, 0, 7) and w.wstg_dpth == 3.0
try:
    native.WSTG(loca_id=1)
except TypeError as e:
    assert e.__notes__ == ["while processing 'loca_id'"]
w.wstds.append(w)
try:
    w.walk("WSTD")
except RecursionError:
    pass
else:
    raise SystemExit("a cycle did not end in RecursionError")
w.wstds.clear()
w.me = w
del w
gc.collect()
assert native.SAMP.__text_signature__.startswith("(*, loca_id=None")
print("ok")
"""


@pytest.mark.parametrize("version", ["3.12", "3.13"])
def test_the_classes_work_in_later_interpreters(version):
    from test_module import interpreter

    exe = interpreter(version)
    if exe is None:
        pytest.skip(f"no Python {version} on this machine")
    proc = subprocess.run([exe, "-c", SMOKE_SCRIPT, native.__file__], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "ok\n"
