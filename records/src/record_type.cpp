// The Python types of the group record classes: one type description per
// class, assembled from the class table, with entry points that hand every
// call to the shared bodies together with the class.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <borelith/records/record_class_types.h>

#include "call_frame.h"
#include "record_object_internal.h"

namespace borelith::records {

namespace {

// Prefix of each record type's dotted name: joined with the class code when the spec is built, so
// the class PROJ is named this prefix plus ".PROJ".
constexpr char kModuleName[] = "borelith._borelith_native";

// The first line, ended by "--" and a blank line, is the text signature the interpreter reads for
// the method's signature; the rest becomes its docstring.
constexpr char kWalkDoc[] =
    "walk($self, code)\n--\n\n"
    "Recursive descent \xe2\x80\x94 return every descendant instance whose\n"
    "AGS group code matches `code` (case-insensitive). Includes\n"
    "matches at every depth of the subtree.";

// Slot tables carry untyped pointers, so each entry point is cast to void* when it is stored in
// the slot list.
template <class F>
void* slot_function(F* f) {
  return reinterpret_cast<void*>(f);
}

// One class's description, built with its type; never freed, since the
// type keeps pointers into its tables.
std::array<RecordClass*, RECORD_CLASS_COUNT> g_classes{};

// Each table index gets its own set of plain functions. The interpreter calls slots without any
// class argument, so the index baked into the template is how a call finds its RecordClass.
template <std::size_t I>
struct ClassEntries {
  // Valid only once type() has stored the class: the entry points reach the interpreter only
  // through slots built from that class.
  static const RecordClass& cls() { return *g_classes[I]; }

  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct_record(cls(), type, args, kwargs);
  }
  static PyObject* repr(PyObject* self) { return record_repr(cls(), self); }
  static PyObject* walk(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return record_walk(cls(), self, args, nargs, kwnames);
  }
  static void dealloc(PyObject* self) { record_dealloc(cls(), self); }
  static int traverse(PyObject* self, visitproc visit, void* arg) { return record_traverse(cls(), self, visit, arg); }
  static int clear(PyObject* self) { return record_clear(cls(), self); }

  // The class's type, built on first use.
  static PyTypeObject* type() {
    // Built on the first call and never freed, because the type's getset, method, member and spec
    // tables point into this object. The interpreter lock, held for all of this code, keeps two
    // calls from both building it.
    if (g_classes[I] == nullptr) {
      // walk has the fastcall-with-keywords shape, not PyCFunction's. It is cast through a plain
      // function pointer type, and the METH_FASTCALL | METH_KEYWORDS flags in the method table
      // tell the interpreter how to call it.
      const EntryPoints entries{
          &construct, &repr, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&walk)),
          &dealloc,   &traverse, &clear};
      g_classes[I] = new RecordClass(RECORD_CLASSES[I], entries);
    }
    return g_classes[I]->cell.get();
  }
};

template <std::size_t... I>
constexpr std::array<RecordTypeGetter, RECORD_CLASS_COUNT> make_type_getters(std::index_sequence<I...>) {
  return {&ClassEntries<I>::type...};
}

constexpr std::array<RecordTypeGetter, RECORD_CLASS_COUNT> kTypeGetters =
    make_type_getters(std::make_index_sequence<RECORD_CLASS_COUNT>{});

}  // namespace

// The tail starts after the object header and one Field per keyword. PROJ has 8 headings and 1
// child list, so its tail_offset is sizeof(PyObject) + 9 * sizeof(Field).
RecordClass::RecordClass(const RecordClassDef& d, const EntryPoints& entries)
    : def(d),
      tail_offset(static_cast<Py_ssize_t>(sizeof(PyObject) +
                                          (d.headings.size() + d.child_lists.size()) * sizeof(Field))),
      cell(d.code, &spec) {
  const std::size_t n = field_count();
  // construct_record gathers keywords and converted fields in arrays of kMaxKeywords entries, so a
  // larger class would overrun them.
  if (n > kMaxKeywords) py::fault(std::string("too many keywords in class ") + def.code);

  by_keyword.reserve(n);
  // Reserving the full count keeps access from reallocating, so each &access[i] handed to getset
  // below stays valid.
  access.reserve(n);
  // That is one entry per keyword, plus __dict__ and the null sentinel.
  getset.reserve(n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    by_keyword.emplace_back(keyword(i), static_cast<std::uint32_t>(i));
    access.push_back(FieldAccess{this, static_cast<std::uint32_t>(i)});
    const bool heading = i < def.headings.size();
    // Only headings get a setter. A child list is read-only as an attribute, but the getter hands
    // back the list itself, so it can still be changed in place.
    getset.push_back(PyGetSetDef{keyword(i), record_get, heading ? record_set : nullptr, nullptr, &access[i]});
  }
  // Sorted by keyword so find_keyword can binary-search it.
  std::sort(by_keyword.begin(), by_keyword.end());
  getset.push_back(PyGetSetDef{"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr});
  getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

  methods[0] = PyMethodDef{"walk", entries.walk, METH_FASTCALL | METH_KEYWORDS, kWalkDoc};
  methods[1] = PyMethodDef{nullptr, nullptr, 0, nullptr};

  // The dictionary reference is the tail's last word. Exposing its offset as __dictoffset__ lets
  // generic attribute storage and the __dict__ getset find it.
  const auto dict_offset = tail_offset + static_cast<Py_ssize_t>(offsetof(RecordTail, dict));
  members[0] = PyMemberDef{"__dictoffset__", T_PYSSIZET, dict_offset, READONLY, nullptr};
  members[1] = PyMemberDef{nullptr, 0, 0, 0, nullptr};

  slots = {
      {Py_tp_doc, const_cast<char*>(def.doc)},
      {Py_tp_new, slot_function(entries.construct)},
      {Py_tp_repr, slot_function(entries.repr)},
      {Py_tp_methods, methods},
      {Py_tp_members, members},
      {Py_tp_getset, getset.data()},
      {Py_tp_base, &PyBaseObject_Type},
      {Py_tp_traverse, slot_function(entries.traverse)},
      {Py_tp_clear, slot_function(entries.clear)},
      {Py_tp_dealloc, slot_function(entries.dealloc)},
      {0, nullptr},
  };

  type_name = std::string(kModuleName) + "." + def.code;
  // Basic size is the tail offset plus the tail, with no per-item size. The GC flag pairs with the
  // traverse and clear slots above.
  spec = PyType_Spec{type_name.c_str(), static_cast<int>(tail_offset + static_cast<Py_ssize_t>(sizeof(RecordTail))), 0,
                     Py_TPFLAGS_HAVE_GC, slots.data()};
}

// Headings come first, then child lists; for PROJ, index 8 gives child_lists[0].keyword, "locas".
const char* RecordClass::keyword(std::size_t i) const {
  const std::size_t headings = def.headings.size();
  return i < headings ? def.headings[i].keyword : def.child_lists[i - headings].keyword;
}

// The lookup is exact and case-sensitive: "proj_id" is found, while "PROJ_ID" gives nullopt.
std::optional<std::size_t> RecordClass::find_keyword(std::string_view keyword) const {
  auto it = std::lower_bound(by_keyword.begin(), by_keyword.end(), keyword,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it == by_keyword.end() || it->first != keyword) return std::nullopt;
  return it->second;
}

// This binary search needs RECORD_CLASSES sorted by code. An unknown code yields null; otherwise
// it returns the getter at the same index, which builds the type on its first call.
RecordTypeGetter record_class_type_getter(std::string_view code) {
  auto it = std::lower_bound(RECORD_CLASSES.begin(), RECORD_CLASSES.end(), code,
                             [](const RecordClassDef& c, std::string_view k) { return std::string_view(c.code) < k; });
  if (it == RECORD_CLASSES.end() || std::string_view(it->code) != code) return nullptr;
  return kTypeGetters[static_cast<std::size_t>(it - RECORD_CLASSES.begin())];
}

}  // namespace borelith::records
