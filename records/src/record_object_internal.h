// The instance layout shared by every group record class, and what the
// engine knows of one class at run time.
//
// An instance is, in this order: the interpreter's object header; one Field
// per keyword of its class (headings first, then child lists); the borrow
// flag; the reference to the instance dictionary, the last word. Every
// class has its own basic size; the engine finds the tail from the class's
// field count.
//
// Everything here runs with the interpreter lock held.
#pragma once

#include <Python.h>
#include <structmember.h>  // PyMemberDef

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <borelith/records/record_classes.h>

#include "handle_class.h"

namespace borelith::records {

// One keyword's value. A heading holds nothing (present false) or one value
// of its kind; a child-list field always holds one reference to a list.
// Trivially copyable: the record moves into the instance by copying its
// fields and forgetting the originals.
struct Field {
  union {
    char* text;            // Str: an owned block, see text_block()
    double real;           // Float
    std::int64_t integer;  // Int
    std::uint64_t moment;  // DateTime: packed, see DateTimeFields
    bool flag;             // Bool
    PyObject* list;        // child list: one strong reference
  };
  bool present;
};

// A date and a time of day without time zone. A leap second is second 59
// with 1,000,000 to 1,999,999 microseconds.
struct DateTimeFields {
  int year, month, day, hour, minute, second, microsecond;
};

std::uint64_t pack_moment(const DateTimeFields& f);
DateTimeFields unpack_moment(std::uint64_t moment);

// Text blocks: the byte count, then the UTF-8 bytes.
char* new_text_block(const char* bytes, std::size_t size);
std::string_view text_of(const char* block);
void free_text_block(char* block);

struct RecordTail {
  py::BorrowFlag borrow;  // as the module's handle classes keep it
  PyObject* dict;  // null until an attribute outside the keywords is stored
};

struct RecordClass;

// The closure of one attribute's getter and setter.
struct FieldAccess {
  const RecordClass* owner;
  std::uint32_t index;  // into the instance's fields
};

// The interpreter's entry points of one class; each forwards to the shared
// bodies with its class.
struct EntryPoints {
  newfunc construct;
  reprfunc repr;
  PyCFunction walk;
  destructor dealloc;
  traverseproc traverse;
  inquiry clear;
};

// One class as the engine sees it: its table entry, the layout of its
// instances and the tables its type keeps pointers into. Built once, with
// the class's type, and kept for the life of the process.
struct RecordClass {
  RecordClass(const RecordClassDef& def, const EntryPoints& entries);
  RecordClass(const RecordClass&) = delete;
  RecordClass& operator=(const RecordClass&) = delete;

  std::size_t field_count() const { return def.headings.size() + def.child_lists.size(); }
  // The keyword of field `i`.
  const char* keyword(std::size_t i) const;
  // The field of `keyword`, if the class has one.
  std::optional<std::size_t> find_keyword(std::string_view keyword) const;

  Field* fields(PyObject* self) const {
    return reinterpret_cast<Field*>(reinterpret_cast<char*>(self) + sizeof(PyObject));
  }
  RecordTail* tail(PyObject* self) const {
    return reinterpret_cast<RecordTail*>(reinterpret_cast<char*>(self) + tail_offset);
  }

  const RecordClassDef& def;
  const Py_ssize_t tail_offset;
  std::vector<std::pair<std::string_view, std::uint32_t>> by_keyword;  // sorted
  std::vector<FieldAccess> access;
  std::vector<PyGetSetDef> getset;
  PyMethodDef methods[2];
  PyMemberDef members[2];
  std::vector<PyType_Slot> slots;
  std::string type_name;
  PyType_Spec spec;
  py::TypeCell cell;
};

// The largest keyword count of any class; the constructor's scratch space.
inline constexpr std::size_t kMaxKeywords = 128;

// Conversions by kind, shared by the constructor and the setters. Each
// converts a value that is not None, or raises the conversion's own error
// (PythonError) without a note; the caller adds the note.
Field convert_value(ValueKind kind, PyObject* value);
// A child list given to the constructor: a list or list subclass, held by a
// new reference.
Field convert_child_list(PyObject* value);
// The value of a heading as a new object: None when absent.
py::PyRef field_to_python(ValueKind kind, const Field& field);
// Frees what a heading field owns and marks it absent.
void release_heading(ValueKind kind, Field& field);

// Adds the note "while processing '<keyword>'" to the pending exception and
// throws PythonError.
[[noreturn]] void raise_noted(std::string_view keyword);

// The shared bodies behind every class's entry points.
PyObject* construct_record(const RecordClass& cls, PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* record_repr(const RecordClass& cls, PyObject* self);
PyObject* record_walk(const RecordClass& cls, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames);
void record_dealloc(const RecordClass& cls, PyObject* self);
int record_traverse(const RecordClass& cls, PyObject* self, visitproc visit, void* arg);
int record_clear(const RecordClass& cls, PyObject* self);
PyObject* record_get(PyObject* self, void* closure);
int record_set(PyObject* self, PyObject* value, void* closure);

}  // namespace borelith::records
