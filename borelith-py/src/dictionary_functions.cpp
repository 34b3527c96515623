/*
 * Module functions over the dictionary and the union group registry. Each entry matches its
 * arguments against its ParamSpec inside call_guarded and returns a new Python object: a str, a
 * pair, a dict or a list of texts. Edition texts go through parse_edition_arg. Where an edition
 * may be omitted, view_edition turns an automatic choice into the fallback edition;
 * dict_group_unit_type instead refuses that choice. The option-mode functions take no arguments
 * and only list the texts each option accepts.
 */
#include "dictionary_functions.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/parse/reader.h>
#include <borelith/platform/unicode.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/dictionary_json.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/group_registry.h>
#include <borelith/reference/option_modes.h>
#include <borelith/reference/recode.h>
#include <borelith/validator/validate.h>

#include "arguments.h"
#include "call_frame.h"
#include "hostopts.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

// The edition argument of the dictionary views: a refusal is a ValueError;
// automatic means the fallback edition.
DictVersion view_edition(const std::optional<std::string>& text) {
  auto parsed = parse_edition_arg(text);
  if (!parsed) raise(PyExc_ValueError, parsed.error().message);
  // A parse that succeeds but holds no edition (automatic) yields fallback_edition.
  return parsed->value_or(fallback_edition);
}

const GroupDescriptor& known_group(const std::string& code) {
  const GroupDescriptor* group = registry_group(code);  // exact: no trimming, no case folding
  // quoted_form shows the code as given, so a stray space or different case stays visible in the
  // message.
  if (group == nullptr) raise(PyExc_ValueError, "unknown group code: " + quoted_form(code));
  return *group;
}

template <std::size_t N>
PyRef text_list_of(const std::array<std::string_view, N>& texts) {
  // Each view is copied into a std::string, because new_text_list takes a vector of owned texts.
  return new_text_list(std::vector<std::string>(texts.begin(), texts.end()));
}

constexpr std::string_view kResolveDictNames[] = {"tran_ags", "override_version"};
constexpr ParamSpec kResolveDictSpec{"resolve_dict", {}, kResolveDictNames, 0};

constexpr std::string_view kUnitTypeNames[] = {"edition", "group"};
constexpr ParamSpec kUnitTypeSpec{"dict_group_unit_type", {}, kUnitTypeNames, 2};

constexpr std::string_view kCodeNames[] = {"code"};
constexpr ParamSpec kAncestorChainSpec{"registry_ancestor_chain", {}, kCodeNames, 1};
constexpr ParamSpec kInheritedKeysSpec{"registry_inherited_key_names", {}, kCodeNames, 1};

constexpr std::string_view kEditionNames[] = {"edition"};
constexpr ParamSpec kDictionaryJsonSpec{"registry_dictionary_json", {}, kEditionNames, 0};

constexpr std::string_view kAbbreviationsNames[] = {"edition", "shape"};
constexpr ParamSpec kAbbreviationsSpec{"registry_abbreviations_json", {}, kAbbreviationsNames, 2};

constexpr std::string_view kLabelNames[] = {"label"};
constexpr ParamSpec kEncodingLabelSpec{"resolve_encoding_label", {}, kLabelNames, 1};

}  // namespace

PyObject* resolve_dict_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kResolveDictSpec, args, nargs, kwnames);
    const std::optional<std::string> tran_ags = a.text_or_none(0);
    const std::optional<std::string> override_version = a.text_or_none(1);
    // A None override parses to automatic, leaving resolve_edition to decide from tran_ags alone.
    auto forced = parse_edition_arg(override_version);
    if (!forced) raise(PyExc_ValueError, forced.error().message);
    auto resolved = resolve_edition(*forced, tran_ags);
    if (!resolved) raise(PyExc_ValueError, resolved.error().message());
    // The pair is (edition text, the text of how that edition was resolved).
    return new_pair(new_str(resolved->first.text()), new_str(resolution_text(resolved->second)));
  });
}

PyObject* dict_group_unit_type_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kUnitTypeSpec, args, nargs, kwnames);
    const std::string edition_text = a.text(0);
    const std::string group = a.text(1);
    auto parsed = parse_edition_arg(edition_text);
    if (!parsed) raise(PyExc_ValueError, parsed.error().message);
    // Parsing succeeded but chose no edition; units and types need a concrete one, so the call is
    // refused with every edition listed.
    if (!*parsed) {
      std::string message = "edition cannot be empty/auto; pass one of ";
      for (DictVersion v : DictVersion::ALL) {
        // The slash goes before every edition but the first, so three editions A, B, C read
        // "A/B/C".
        if (v != DictVersion::ALL.front()) message += '/';
        message.append(v.text());
      }
      raise(PyExc_ValueError, message);
    }
    const DictView view{**parsed};  // the standard tables alone
    PyRef out = created(PyDict_New());
    // Keys are inserted in heading order, and headings without a definition are skipped; a
    // repeated heading would replace its value but keep its first position in the dict.
    for (std::string_view heading : group_heading_order(view, group)) {
      const auto def = heading_def(view, group, heading);
      if (!def) continue;
      PyRef key = new_str(heading);
      PyRef value = new_pair(new_str(def->unit), new_str(def->type));
      // PyDict_SetItem takes its own references, so key and value are released by their PyRefs
      // after each iteration.
      if (PyDict_SetItem(out.get(), key.get(), value.get()) < 0) throw_python_error();
    }
    return out;
  });
}

PyObject* registry_groups_json_entry(PyObject*, PyObject*) {
  return call_guarded([&] { return new_str(registry_to_json(GROUPS())); });
}

PyObject* registry_ancestor_chain_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kAncestorChainSpec, args, nargs, kwnames);
    const std::string code = a.text(0);
    // Called only for its refusal: an unknown code raises before ancestor_chain is consulted.
    known_group(code);
    std::vector<std::string> chain;
    // The list keeps the order in which ancestor_chain returns the groups.
    for (const GroupDescriptor* g : ancestor_chain(code)) chain.push_back(g->code);
    return new_text_list(chain);
  });
}

PyObject* registry_inherited_key_names_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kInheritedKeysSpec, args, nargs, kwnames);
    const std::string code = a.text(0);
    // A std::set of std::string iterates in byte order, which is the order
    // promised to callers, whatever order the names were found in.
    const std::set<std::string> names = inherited_key_names(known_group(code));
    return new_text_list(std::vector<std::string>(names.begin(), names.end()));
  });
}

PyObject* registry_dictionary_json_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kDictionaryJsonSpec, args, nargs, kwnames);
    const DictVersion edition = view_edition(a.text_or_none(0));
    return new_str(to_json(dictionary_dto(edition)));
  });
}

PyObject* registry_abbreviations_json_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kAbbreviationsSpec, args, nargs, kwnames);
    const DictVersion edition = view_edition(a.text_or_none(0));
    // Any object is a shape argument: a str by its text, anything else by
    // its repr, so that None or 5 is refused as the shape it shows.
    std::string shape_text;
    // The raw object is taken because a non-str shape must reach the parser as its repr, not be
    // refused by text conversion.
    PyObject* shape = a.raw(1);
    if (PyUnicode_Check(shape)) {
      shape_text = a.text(1);
    } else {
      PyRef shown = PyRef::steal(PyObject_Repr(shape));
      if (!shown) throw_python_error();
      Py_ssize_t n = 0;
      // The length from PyUnicode_AsUTF8AndSize is used, so a repr containing a NUL is still
      // copied whole.
      const char* s = PyUnicode_AsUTF8AndSize(shown.get(), &n);
      if (s == nullptr) throw_python_error();
      shape_text.assign(s, static_cast<std::size_t>(n));
    }
    auto parsed = parse_abbreviations_shape(shape_text);
    if (!parsed) raise(PyExc_ValueError, parsed.error());
    return new_str(to_json(abbreviations_dto(edition, *parsed)));
  });
}

PyObject* registry_editions_entry(PyObject*, PyObject*) {
  return call_guarded([&] {
    std::vector<std::string> names;
    // The editions are listed in DictVersion::ALL order, the same order the edition refusal
    // message uses.
    for (DictVersion v : DictVersion::ALL) names.emplace_back(v.text());
    return new_text_list(names);
  });
}

PyObject* resolve_encoding_label_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kEncodingLabelSpec, args, nargs, kwnames);
    const std::optional<std::string> label = a.text_or_none(0);
    const Encoding* encoding = resolve_encoding(label);
    if (encoding == nullptr) return PyRef::borrow(Py_None);  // refused: never a fallback
    return new_str(encoding->name);
  });
}

PyObject* registry_fallback_edition_entry(PyObject*, PyObject*) {
  // Only the fallback edition's text is returned, so callers can see which edition an automatic
  // choice becomes.
  return call_guarded([&] { return new_str(fallback_edition.text()); });
}

PyObject* registry_type_clash_modes_entry(PyObject*, PyObject*) {
  // Each mode function builds a fresh list from its constant table on every call, so callers may
  // change the list freely.
  return call_guarded([&] { return text_list_of(kTypeClashModeTexts); });
}

PyObject* registry_missing_tran_modes_entry(PyObject*, PyObject*) {
  return call_guarded([&] { return text_list_of(kMissingTranModeTexts); });
}

PyObject* registry_dict_rows_modes_entry(PyObject*, PyObject*) {
  return call_guarded([&] { return text_list_of(kDictRowsTexts); });
}

PyObject* registry_row_order_modes_entry(PyObject*, PyObject*) {
  return call_guarded([&] { return text_list_of(kRowOrderTexts); });
}

PyObject* registry_code_case_modes_entry(PyObject*, PyObject*) {
  return call_guarded([&] { return text_list_of(kCodeCaseModeTexts); });
}

}  // namespace borelith::py
