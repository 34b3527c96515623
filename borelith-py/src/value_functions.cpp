/*
 * Python entry points that read AGS TYPE codes and cell values through the engine. canonical_type
 * and display_hint look a code up and give None when nothing is found. parse_value converts a raw
 * cell to a Python object, turning date-times into naive datetime objects. value_object maps the
 * engine's AgsValue onto the matching Python type.
 */
#include "value_functions.h"

#include <variant>

#include <borelith/parse/text.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/datetime.h>

#include "arguments.h"
#include "call_frame.h"
#include "datetime_objects.h"

namespace borelith::py {

namespace {

constexpr std::string_view kTypeNames[] = {"ags_type"};
constexpr ParamSpec kCanonicalTypeSpec{"canonical_type", {}, kTypeNames, 1};
constexpr ParamSpec kDisplayHintSpec{"display_hint", {}, kTypeNames, 1};

constexpr std::string_view kParseValueNames[] = {"raw", "ags_type"};
constexpr ParamSpec kParseValueSpec{"parse_value", {}, kParseValueNames, 2};

PyRef optional_str(const std::optional<std::string_view>& text) {
  return text ? new_str(*text) : PyRef::borrow(Py_None);
}

// std::visit calls the ToPython overload for the alternative held: empty gives None, and bool,
// 64-bit integer, double and string give bool, int, float and str.
PyRef value_object(const AgsValue& value) {
  struct ToPython {
    PyRef operator()(std::monostate) const { return PyRef::borrow(Py_None); }
    PyRef operator()(bool b) const { return new_bool(b); }
    PyRef operator()(std::int64_t i) const { return new_int(i); }
    PyRef operator()(double d) const { return created(PyFloat_FromDouble(d)); }
    PyRef operator()(const std::string& s) const { return new_str(s); }
  };
  return std::visit(ToPython{}, value);
}

}  // namespace

PyObject* canonical_type_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kCanonicalTypeSpec, args, nargs, kwnames);
    const auto category = type_category(a.text(0));
    return optional_str(category ? std::optional(category_label(*category)) : std::nullopt);
  });
}

PyObject* display_hint_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kDisplayHintSpec, args, nargs, kwnames);
    const auto hint = type_display_hint(a.text(0));
    return optional_str(hint ? std::optional<std::string_view>(*hint) : std::nullopt);
  });
}

PyObject* parse_value_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kParseValueSpec, args, nargs, kwnames);
    const std::optional<std::string> raw = a.text_or_none(0);
    // ags_type is converted before the None check, so a missing or non-text code is still an error
    // when raw is None.
    const std::string code = a.text(1);
    if (!raw) return PyRef::borrow(Py_None);
    // Date-times become datetime objects here rather than the canonical
    // text that parse_ags_value gives for DT.
    if (type_category(code) == TypeCategory::Datetime) {
      // Surrounding white space is trimmed first; blank text and text that parse_datetime rejects
      // both give None rather than an error.
      const std::string_view text = trim_white_space(*raw);
      if (text.empty()) return PyRef::borrow(Py_None);
      const auto dt = parse_datetime(text);
      return dt ? new_naive_datetime(*dt) : PyRef::borrow(Py_None);
    }
    return value_object(parse_ags_value(*raw, code));
  });
}

}  // namespace borelith::py
