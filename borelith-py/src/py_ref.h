// One owned reference to a Python object. Every Python object the module
// creates or takes over is held by a PyRef, so that every exit path (a
// return, a raised Python error, an internal fault) releases it.
//
// A PyRef may only be created, copied or destroyed by a thread that holds
// the interpreter lock; bodies that release the lock keep their PyRefs out
// of the released section.
#pragma once

#include <Python.h>

#include <utility>

namespace borelith::py {

class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference (null allowed).
  static PyRef steal(PyObject* o) { return PyRef(o); }
  // Takes a new reference to a borrowed object (null allowed).
  static PyRef borrow(PyObject* o) {
    Py_XINCREF(o);
    return PyRef(o);
  }

  PyRef(const PyRef& other) : o_(other.o_) { Py_XINCREF(o_); }
  PyRef(PyRef&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
  PyRef& operator=(PyRef other) noexcept {
    std::swap(o_, other.o_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(o_); }

  PyObject* get() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }
  // Hands the reference to the caller (the interpreter, or a function that
  // steals it).
  PyObject* release() { return std::exchange(o_, nullptr); }

 private:
  explicit PyRef(PyObject* o) : o_(o) {}
  PyObject* o_ = nullptr;
};

}  // namespace borelith::py
