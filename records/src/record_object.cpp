// The behaviour every group record class shares: construction from
// keywords, attribute reads and writes under the borrow flag, the walk
// over the child lists, the representation, and release.
#include <pthread.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "call_frame.h"
#include "record_object_internal.h"

namespace borelith::records {

using py::PyRef;
using py::PythonError;

namespace {

ValueKind heading_kind(const RecordClass& cls, std::size_t i) { return cls.def.headings[i].kind; }

// Releases what a record's fields own: texts freed, list references given
// back. Giving a list back may run arbitrary Python code.
void release_fields(const RecordClass& cls, Field* fields) {
  const std::size_t headings = cls.def.headings.size();
  for (std::size_t i = 0; i < headings; ++i) release_heading(heading_kind(cls, i), fields[i]);
  for (std::size_t i = headings; i < cls.field_count(); ++i) {
    if (fields[i].present) {
      fields[i].present = false;
      Py_DECREF(fields[i].list);
    }
  }
}

// The fields a constructor has converted so far; released on every exit
// that does not hand them to a new instance.
class PendingRecord {
 public:
  explicit PendingRecord(const RecordClass& cls) : cls_(cls) {}
  ~PendingRecord() {
    if (owned_) release_fields(cls_, fields_.data());
  }
  PendingRecord(const PendingRecord&) = delete;
  PendingRecord& operator=(const PendingRecord&) = delete;

  Field& operator[](std::size_t i) { return fields_[i]; }
  // Moves the fields into `target` (uninitialised instance memory).
  void move_into(Field* target) {
    std::memcpy(static_cast<void*>(target), fields_.data(), cls_.field_count() * sizeof(Field));
    owned_ = false;
  }

 private:
  const RecordClass& cls_;
  std::array<Field, kMaxKeywords> fields_{};
  bool owned_ = true;
};

// A shared borrow of an instance for the length of a read.
class SharedRecordBorrow {
 public:
  explicit SharedRecordBorrow(RecordTail* tail) : tail_(tail) {
    if (!tail_->borrow.try_share()) py::raise(PyExc_RuntimeError, "Already mutably borrowed");
  }
  ~SharedRecordBorrow() { tail_->borrow.unshare(); }
  SharedRecordBorrow(const SharedRecordBorrow&) = delete;
  SharedRecordBorrow& operator=(const SharedRecordBorrow&) = delete;

 private:
  RecordTail* tail_;
};

// A converted heading value not yet stored; released unless stored.
class PendingValue {
 public:
  PendingValue(ValueKind kind, Field value) : kind_(kind), value_(value) {}
  ~PendingValue() { release_heading(kind_, value_); }
  PendingValue(const PendingValue&) = delete;
  PendingValue& operator=(const PendingValue&) = delete;
  // Hands the value over; the old content of `slot` comes back to be
  // released here.
  void swap_into(Field& slot) { std::swap(slot, value_); }

 private:
  ValueKind kind_;
  Field value_;
};

// --- walk ----------------------------------------------------------------

constexpr std::string_view kWalkNames[] = {"code"};
constexpr char kRecursionWhere[] = " while walking the child lists of a record";

// Stack kept free below a walk level: enough for one level's own frames
// and the interpreter frames of a child's walk written in Python.
constexpr std::uintptr_t kStackReserve = 128 * 1024;

// The lowest address of the calling thread's stack; 0 when unknown.
std::uintptr_t stack_floor() {
  thread_local const std::uintptr_t floor = [] {
    std::uintptr_t low = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<std::uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
    return low;
  }();
  return floor;
}

// One level of a walk that descends into children. Child lists may hold a
// record's own ancestors, so a walk can recurse without end: the
// interpreter's recursion limit ends it, and so does a stack running low
// (a raised recursion limit must not let the walk exhaust the stack).
class WalkLevel {
 public:
  WalkLevel() {
    if (Py_EnterRecursiveCall(kRecursionWhere) != 0) throw PythonError{};
    const std::uintptr_t floor = stack_floor();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (floor != 0 && here - floor < kStackReserve) {
      Py_LeaveRecursiveCall();
      py::raise(PyExc_RecursionError, std::string("maximum recursion depth exceeded") + kRecursionWhere);
    }
  }
  ~WalkLevel() { Py_LeaveRecursiveCall(); }
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;
};

PyObject* walk_method_name() {
  static PyObject* name = nullptr;
  if (name == nullptr) name = py::created(PyUnicode_InternFromString("walk")).release();
  return name;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `code` is the four bytes of the walk argument, `child_code` a group code.
bool group_code_matches(std::string_view code, const char* child_code) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (ascii_lower(code[i]) != ascii_lower(child_code[i])) return false;
  }
  return true;
}

// child.walk(code), looked up by name so that any object with a walk
// method of one argument can stand in a child list.
PyRef walk_child(PyObject* child, PyObject* code) {
  PyRef result = PyRef::steal(PyObject_CallMethodObjArgs(child, walk_method_name(), code, nullptr));
  if (!result) py::throw_python_error();
  return result;
}

// Appends the elements of a child's walk result, which must be a sequence
// and not a text.
void append_child_result(std::vector<PyRef>& found, PyObject* result) {
  if (PyUnicode_Check(result)) py::raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(result)) py::raise_not_instance(result, "Sequence");
  if (PyList_CheckExact(result)) {
    const Py_ssize_t n = PyList_Size(result);
    for (Py_ssize_t i = 0; i < n; ++i) found.push_back(PyRef::borrow(PyList_GetItem(result, i)));
    return;
  }
  // The reported length only sizes the buffer; a failure to give it, or an
  // absurd one, is no error.
  const Py_ssize_t hint = PySequence_Size(result);
  if (hint < 0) {
    PyErr_Clear();
  } else if (hint <= (Py_ssize_t{1} << 20)) {
    found.reserve(found.size() + static_cast<std::size_t>(hint));
  }
  PyRef it = PyRef::steal(PyObject_GetIter(result));
  if (!it) py::throw_python_error();
  while (PyRef element = PyRef::steal(PyIter_Next(it.get()))) found.push_back(std::move(element));
  if (PyErr_Occurred()) py::throw_python_error();
}

// The subtree below a record in pre-order: for each child list in keyword
// order, each item (when the list's child code matches) followed by what
// the item's own walk finds.
std::vector<PyRef> walk_subtree(const RecordClass& cls, const Field* fields, std::string_view code) {
  WalkLevel level;
  PyRef code_text = py::new_str(code);
  std::vector<PyRef> found;
  const std::size_t headings = cls.def.headings.size();
  for (std::size_t j = 0; j < cls.def.child_lists.size(); ++j) {
    const bool matches = code.size() == 4 && group_code_matches(code, cls.def.child_lists[j].child_code);
    PyRef it = PyRef::steal(PyObject_GetIter(fields[headings + j].list));
    if (!it) py::throw_python_error();
    while (PyRef item = PyRef::steal(PyIter_Next(it.get()))) {
      if (matches) found.push_back(item);
      PyRef result = walk_child(item.get(), code_text.get());
      append_child_result(found, result.get());
    }
    if (PyErr_Occurred()) py::throw_python_error();
  }
  return found;
}

PyRef new_list(std::vector<PyRef>& items) {
  PyRef list = py::created(PyList_New(static_cast<Py_ssize_t>(items.size())));
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());  // steals
  }
  return list;
}

}  // namespace

// --- construction ----------------------------------------------------------

PyObject* construct_record(const RecordClass& cls, PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::call_guarded([&]() -> PyRef {
    auto label = [&] { return std::string(cls.def.code) + ".__new__()"; };
    const Py_ssize_t positional = args == nullptr ? 0 : PyTuple_Size(args);
    if (positional > 0) {
      py::raise(PyExc_TypeError, label() + " takes 0 positional arguments but " + std::to_string(positional) +
                                     (positional == 1 ? " was" : " were") + " given");
    }

    // Match the keywords in the caller's order; convert in keyword order.
    std::array<PyObject*, kMaxKeywords> given{};
    if (kwargs != nullptr) {
      Py_ssize_t pos = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) py::raise(PyExc_TypeError, "keywords must be strings");
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
        std::optional<std::size_t> slot;
        if (utf8 == nullptr) {
          PyErr_Clear();  // not representable in UTF-8: no keyword has that name
        } else {
          slot = cls.find_keyword({utf8, static_cast<std::size_t>(size)});
        }
        if (!slot) {
          PyRef message = py::created(
              PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'", label().c_str(), key));
          PyErr_SetObject(PyExc_TypeError, message.get());
          throw PythonError{};
        }
        given[*slot] = value;
      }
    }

    PendingRecord record(cls);
    const std::size_t headings = cls.def.headings.size();
    for (std::size_t i = 0; i < cls.field_count(); ++i) {
      PyObject* value = given[i];
      if (value == nullptr || value == Py_None) continue;
      try {
        record[i] = i < headings ? convert_value(heading_kind(cls, i), value) : convert_child_list(value);
      } catch (const PythonError&) {
        raise_noted(cls.keyword(i));
      }
    }
    // Child lists not given get a new empty list each, never a shared one.
    for (std::size_t i = headings; i < cls.field_count(); ++i) {
      if (!record[i].present) {
        record[i].list = py::created(PyList_New(0)).release();
        record[i].present = true;
      }
    }

    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) py::throw_python_error();
    record.move_into(cls.fields(self));
    new (cls.tail(self)) RecordTail{};
    return PyRef::steal(self);
  });
}

// --- attributes --------------------------------------------------------------

PyObject* record_get(PyObject* self, void* closure) {
  return py::call_guarded([&]() -> PyRef {
    const auto& access = *static_cast<const FieldAccess*>(closure);
    const RecordClass& cls = *access.owner;
    SharedRecordBorrow borrow(cls.tail(self));
    const Field& field = cls.fields(self)[access.index];
    if (access.index >= cls.def.headings.size()) return PyRef::borrow(field.list);
    return field_to_python(heading_kind(cls, access.index), field);
  });
}

int record_set(PyObject* self, PyObject* value, void* closure) {
  return py::call_guarded_status([&] {
    if (value == nullptr) py::raise(PyExc_AttributeError, "property has no deleter");
    const auto& access = *static_cast<const FieldAccess*>(closure);
    const RecordClass& cls = *access.owner;
    const ValueKind kind = heading_kind(cls, access.index);
    Field converted{};
    if (value != Py_None) {
      try {
        converted = convert_value(kind, value);
      } catch (const PythonError&) {
        raise_noted(cls.keyword(access.index));
      }
    }
    // Converting may run Python code (__float__, __index__, attributes of
    // a datetime); the exclusive borrow covers the store alone.
    PendingValue pending(kind, converted);
    RecordTail* tail = cls.tail(self);
    if (!tail->borrow.try_exclusive()) py::raise(PyExc_RuntimeError, "Already borrowed");
    pending.swap_into(cls.fields(self)[access.index]);
    tail->borrow.release_exclusive();
  });
}

// --- walk and representation ---------------------------------------------------

PyObject* record_walk(const RecordClass& cls, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return py::call_guarded([&]() -> PyRef {
    const py::ParamSpec spec{"walk", cls.def.code, kWalkNames, 1};
    py::Arguments arguments = py::Arguments::match(spec, args, nargs, kwnames);
    SharedRecordBorrow borrow(cls.tail(self));
    const std::string code = arguments.text(0);
    if (cls.def.child_lists.empty()) return py::created(PyList_New(0));
    std::vector<PyRef> found = walk_subtree(cls, cls.fields(self), code);
    return new_list(found);
  });
}

PyObject* record_repr(const RecordClass& cls, PyObject* self) {
  return py::call_guarded([&] {
    SharedRecordBorrow borrow(cls.tail(self));
    return py::new_str(std::string(cls.def.code) + "(...)");
  });
}

// --- release and the garbage collector -----------------------------------------

void record_dealloc(const RecordClass& cls, PyObject* self) {
  PyObject_GC_UnTrack(self);
  release_fields(cls, cls.fields(self));
  RecordTail* tail = cls.tail(self);
  PyObject* dict = tail->dict;
  tail->dict = nullptr;
  Py_XDECREF(dict);
  tail->~RecordTail();
  PyTypeObject* type = Py_TYPE(self);
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);  // instances of heap types hold their type
}

// The collector sees the instance dictionary only; the base is object,
// which has neither traversal nor clearing of its own.
int record_traverse(const RecordClass& cls, PyObject* self, visitproc visit, void* arg) {
  PyObject* dict = cls.tail(self)->dict;
  return dict != nullptr ? visit(dict, arg) : 0;
}

int record_clear(const RecordClass& cls, PyObject* self) {
  PyObject* dict = cls.tail(self)->dict;
  if (dict != nullptr) PyDict_Clear(dict);
  return 0;
}

}  // namespace borelith::records
