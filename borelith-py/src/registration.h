// What the module's execution step registers, in order: 48 functions and
// 175 classes (Sidecar, then the 174 group record classes), each name
// appended to the module's __all__ and then bound as a module attribute.
//
// The table always holds every row in its final order. A row whose body
// does not exist yet has a null entry (function) or a null type getter
// (class) and is skipped, so __all__ is always an in-order part of the full
// list.
#pragma once

#include <Python.h>

#include <span>

namespace borelith::py {

// Entry points as the interpreter calls them.
using ArgsEntry = PyObject* (*)(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
using NoArgsEntry = PyObject* (*)(PyObject* module, PyObject* unused);

// METH_FASTCALL | METH_KEYWORDS | METH_STATIC, and METH_NOARGS | METH_STATIC.
inline constexpr int kArgsFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;
inline constexpr int kNoArgsFlags = METH_NOARGS | METH_STATIC;

inline PyCFunction as_cfunction(ArgsEntry entry) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}
inline PyCFunction as_cfunction(NoArgsEntry entry) { return entry; }

struct Registration {
  enum class Kind { Function, Class };
  Kind kind;
  // Function rows: name, entry (null until the function exists), flags and
  // docstring ("name(signature)\n--\n\n" then prose).
  PyMethodDef def;
  // Class rows: the class's type, built on first use; null until the class
  // exists. Raises (PythonError) when the type cannot be built.
  PyTypeObject* (*class_type)();
};

std::span<Registration> registrations();

// Appends `name` to the module's __all__ (creating the list when the
// module has none), then binds the attribute `name` to `object`.
void add_to_module(PyObject* module, PyObject* name, PyObject* object);

// Creates the function object of `def` bound to the module, with the
// module's name as its __module__, and adds it under its __name__.
void add_function(PyObject* module, PyMethodDef* def);

}  // namespace borelith::py
