/*
 * Test-only Python functions that drive the binding layer without an engine. Each entry matches
 * its arguments against a ParamSpec with Arguments::match inside call_guarded, converts them, and
 * returns a PyRef that becomes the Python result. A small heap class, _TestHandle, owns one
 * std::string. Its slots, methods and spec meet in g_handle_type, which test_handle uses to create
 * instances and test_handle_text uses to check and read them. add_test_hooks walks g_hooks,
 * binding each entry to the module, and then adds the _TestHandle type object.
 */
#include "test_hooks.h"

#include <new>
#include <string>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "handle_class.h"
#include "registration.h"
#include "result_dict.h"
#include "staged_write_function.h"

#include <borelith/platform/arrow_export.h>

namespace borelith::py {

namespace {

// _test_args(name, flag, data, blob=None, label=None, count=9, switch=False)
constexpr std::string_view kArgsNames[] = {"name", "flag", "data", "blob", "label", "count", "switch"};
// The last field counts the leading names that must be given, here name, flag and data; blob
// through switch may be omitted and take the defaults read below.
constexpr ParamSpec kArgsSpec{"_test_args", {}, kArgsNames, 3};

// Gives None for an empty optional, else a new bytes object holding the characters, embedded zero
// bytes included since the size is passed.
PyRef optional_bytes(const std::optional<std::string>& v) {
  if (!v) return PyRef::borrow(Py_None);
  return created(PyBytes_FromStringAndSize(v->data(), static_cast<Py_ssize_t>(v->size())));
}

// Converts the seven arguments in parameter order and returns them as a 7-tuple; for example
// _test_args("n", True, b"d") gives ("n", True, b"d", None, None, 9, False). PyTuple_SetItem
// steals a reference, so each PyRef is released into the tuple rather than dropped.
PyObject* test_args(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kArgsSpec, args, nargs, kwnames);
    std::string name = a.text(0);
    bool flag = a.flag(1);
    std::string data = a.byte_string(2);
    std::optional<std::string> blob = a.byte_string_or_none(3);
    std::optional<std::string> label = a.text_or_none(4);
    std::int32_t count = a.integer_or<std::int32_t>(5, 9);
    bool on = a.flag_or(6, false);
    PyRef out = created(PyTuple_New(7));
    PyTuple_SetItem(out.get(), 0, new_str(name).release());
    PyTuple_SetItem(out.get(), 1, new_bool(flag).release());
    // data is a std::string, turned here into an engaged optional, so this slot is always bytes
    // and never None.
    PyTuple_SetItem(out.get(), 2, optional_bytes(data).release());
    PyTuple_SetItem(out.get(), 3, optional_bytes(blob).release());
    PyTuple_SetItem(out.get(), 4, (label ? new_str(*label) : PyRef::borrow(Py_None)).release());
    PyTuple_SetItem(out.get(), 5, new_int(count).release());
    PyTuple_SetItem(out.get(), 6, new_bool(on).release());
    return out;
  });
}

// _test_fault(kind): "fault", "alloc" and "opaque" fault in three ways;
// "python" raises an ordinary ValueError; anything else returns None.
constexpr std::string_view kFaultNames[] = {"kind"};
constexpr ParamSpec kFaultSpec{"_test_fault", {}, kFaultNames, 1};

// Each recognised kind leaves the guarded lambda by a different route: the module's own fault,
// std::bad_alloc, a thrown int that has no std::exception base, or a Python ValueError set through
// raise.
PyObject* test_fault(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> PyRef {
    Arguments a = Arguments::match(kFaultSpec, args, nargs, kwnames);
    std::string kind = a.text(0);
    if (kind == "fault") fault("deliberate fault for a test");
    if (kind == "alloc") throw std::bad_alloc();
    if (kind == "opaque") throw 42;
    if (kind == "python") raise(PyExc_ValueError, "an ordinary error");
    return PyRef::borrow(Py_None);
  });
}

// _test_call(fn): calls fn() from native code and returns its result.
constexpr std::string_view kCallNames[] = {"fn"};
constexpr ParamSpec kCallSpec{"_test_call", {}, kCallNames, 1};

// PyRef::steal owns the new reference from calling fn. A null result means fn raised, and
// throw_python_error is used so that the pending error leaves through call_guarded.
PyObject* test_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kCallSpec, args, nargs, kwnames);
    PyRef result = PyRef::steal(PyObject_CallNoArgs(a.raw(0)));
    if (!result) throw_python_error();
    return result;
  });
}

// _test_result_dicts(): one success dictionary using every typed member,
// and one failure dictionary.
PyObject* test_result_dicts(PyObject*, PyObject*) {
  // Fills a success dictionary through every typed ResultDict member with edge values: non-ASCII
  // UTF-8 text, an absent and a present optional, the largest unsigned 64-bit integer, and a count
  // of 0 kept distinct from an absent count.
  return call_guarded([&] {
    ResultDict d = ResultDict::success();
    d.text("text", "caf\xc3\xa9");
    d.optional_text("no_text", std::nullopt);
    d.optional_text("some_text", std::string("x"));
    d.integer("integer", 18446744073709551615ull);
    d.small_integer("small", 7);
    d.optional_count("no_count", std::nullopt);
    d.optional_count("count", 0);
    d.text_list("texts", {"a", "b"});
    d.valid(false);
    d.exit_code(1);
    d.char_span(3, 9);
    d.groups(created(PyDict_New()));
    d.line_numbers({1, 5});
    d.object("object", new_int(-1));
    PyRef success = std::move(d).finish();
    PyRef failure = failure_dict(Failure{FailureKind::BadArgs, "one of path, text, or data is required"});
    return new_pair(std::move(success), std::move(failure));
  });
}

// A handle class owning one text.
PyObject* handle_text(PyObject* self, PyObject*) {
  // The SharedBorrow gives read access to the handle's string while the lambda runs; the text goes
  // into a new str before the borrow ends.
  return call_guarded([&] {
    SharedBorrow<std::string> borrow(self);
    return new_str(*borrow);
  });
}

constexpr std::string_view kEchoNames[] = {"value"};
constexpr ParamSpec kEchoSpec{"echo", "_TestHandle", kEchoNames, 1};

PyObject* handle_echo(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kEchoSpec, args, nargs, kwnames);
    return new_str(a.text(0));
  });
}

// Ends with the all-null entry that CPython needs to find the end of a method table. The
// "name($self, ...)\n--\n\n" docstring form is what gives each method its text signature.
PyMethodDef g_handle_methods[] = {
    {"text", handle_text, METH_NOARGS, "text($self)\n--\n\nThe text the handle owns."},
    {"echo", as_cfunction(handle_echo), METH_FASTCALL | METH_KEYWORDS, "echo($self, value)\n--\n\nGives value back."},
    {nullptr, nullptr, 0, nullptr},
};

// handle_dealloc here, the basic size in g_handle_spec and SharedBorrow all name std::string as
// the owned type; they must agree for the object layout to match.
PyType_Slot g_handle_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&handle_dealloc<std::string>)},
    {Py_tp_doc, const_cast<char*>("A handle owning one text, for tests of the handle classes.")},
    {Py_tp_methods, g_handle_methods},
    {0, nullptr},
};

PyType_Spec g_handle_spec = {"builtins._TestHandle", sizeof(HandleObject<std::string>), 0,
                             static_cast<unsigned int>(kHandleClassFlags), g_handle_slots};

TypeCell g_handle_type("_TestHandle", &g_handle_spec);

// _test_handle(text): a new _TestHandle owning text.
constexpr std::string_view kHandleNames[] = {"text"};
constexpr ParamSpec kHandleSpec{"_test_handle", {}, kHandleNames, 1};

PyObject* test_handle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kHandleSpec, args, nargs, kwnames);
    return new_handle(g_handle_type.get(), a.text(0));
  });
}

// _test_handle_text(handle=None): the handle's text through the instance
// converter, or None.
constexpr std::string_view kHandleTextNames[] = {"handle"};
constexpr ParamSpec kHandleTextSpec{"_test_handle_text", {}, kHandleTextNames, 0};

// instance_or_none gives nullptr for an omitted or None handle, which returns None; any other
// object is checked against _TestHandle. The copy is taken with the interpreter lock released, and
// the str is built only after the lock is back, since creating Python objects needs it.
PyObject* test_handle_text(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kHandleTextSpec, args, nargs, kwnames);
    PyObject* handle = a.instance_or_none(0, g_handle_type.get(), "_TestHandle");
    if (handle == nullptr) return PyRef::borrow(Py_None);
    SharedBorrow<std::string> borrow(handle);
    std::string copy;
    {
      ReleasedLock unlocked;  // a shared borrow holds across a released lock
      copy = *borrow;
    }
    return new_str(copy);
  });
}

// _test_os_error(code): raises what staged_write raises for errno `code`.
constexpr std::string_view kOsErrorNames[] = {"code"};
constexpr ParamSpec kOsErrorSpec{"_test_os_error", {}, kOsErrorNames, 1};

// The explicit PyRef return type is needed because the body has no return statement and would
// otherwise deduce void.
PyObject* test_os_error(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> PyRef {
    Arguments a = Arguments::match(kOsErrorSpec, args, nargs, kwnames);
    raise_os_error(IoError::from_errno(a.integer_or<int>(0, 0)));
  });
}

// _test_str_map(units=None): the map the units/types converter makes, as
// a dict of dicts in its order, or None.
constexpr std::string_view kStrMapNames[] = {"units"};
constexpr ParamSpec kStrMapSpec{"_test_str_map", {}, kStrMapNames, 0};

// Copies each entry of the converter's maps into a dict keyed by code, whose inner dict maps
// heading to text. Python dicts keep insertion order, so both levels follow the iteration order of
// TextMaps.
PyObject* test_str_map(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kStrMapSpec, args, nargs, kwnames);
    const std::optional<TextMaps> maps = str_map_arg(a, 0);
    if (!maps) return PyRef::borrow(Py_None);
    PyRef out = created(PyDict_New());
    for (const auto& [code, texts] : *maps) {
      PyRef inner = created(PyDict_New());
      for (const auto& [heading, text] : texts) dict_set(inner, heading, new_str(text));
      dict_set(out, code, inner);
    }
    return out;
  });
}

// _test_live_arrow_exports(): the Arrow structures exported and not yet
// released, to show that every export is released exactly once.
PyObject* test_live_arrow_exports(PyObject*, PyObject*) {
  return call_guarded([&] { return new_int(arrow::detail::live_exports()); });
}

// Has no null terminator, because add_test_hooks walks it with a range-for over its fixed size.
// _test_live_arrow_exports already has the two-argument PyCFunction signature, so it goes in
// without as_cfunction.
PyMethodDef g_hooks[] = {
    {"_test_args", as_cfunction(test_args), kArgsFlags,
     "_test_args(name, flag, data, blob=None, label=None, count=9, switch=False)\n--\n\n"
     "Converts its arguments and gives them back as a tuple."},
    {"_test_fault", as_cfunction(test_fault), kArgsFlags, "_test_fault(kind)\n--\n\nFaults on purpose."},
    {"_test_call", as_cfunction(test_call), kArgsFlags, "_test_call(fn)\n--\n\nCalls fn() from native code."},
    {"_test_result_dicts", as_cfunction(test_result_dicts), kNoArgsFlags,
     "_test_result_dicts()\n--\n\nA sample success dictionary and a failure dictionary."},
    {"_test_handle", as_cfunction(test_handle), kArgsFlags, "_test_handle(text)\n--\n\nA new _TestHandle."},
    {"_test_handle_text", as_cfunction(test_handle_text), kArgsFlags,
     "_test_handle_text(handle=None)\n--\n\nThe text of a _TestHandle."},
    {"_test_live_arrow_exports", test_live_arrow_exports, kNoArgsFlags,
     "_test_live_arrow_exports()\n--\n\nArrow structures exported and not yet released."},
    {"_test_str_map", as_cfunction(test_str_map), kArgsFlags,
     "_test_str_map(units=None)\n--\n\nThe units and types converter's map, as a dict of dicts."},
    {"_test_os_error", as_cfunction(test_os_error), kArgsFlags,
     "_test_os_error(code)\n--\n\nRaises the exception staged_write raises for an errno."},
};

}  // namespace

// Creates one builtin function per g_hooks entry, with the module as self and its name as
// __module__, and adds each under its ml_name. PyModule_AddObjectRef does not steal, so each PyRef
// drops its own reference afterwards. The first failure throws and leaves the functions already
// added in place.
void add_test_hooks(PyObject* module) {
  PyRef module_name = created(PyModule_GetNameObject(module));
  for (PyMethodDef& def : g_hooks) {
    PyRef function = PyRef::steal(PyCFunction_NewEx(&def, module, module_name.get()));
    if (!function || PyModule_AddObjectRef(module, def.ml_name, function.get()) < 0) throw_python_error();
  }
  PyObject* type = reinterpret_cast<PyObject*>(g_handle_type.get());
  if (PyModule_AddObjectRef(module, "_TestHandle", type) < 0) throw_python_error();
}

}  // namespace borelith::py
