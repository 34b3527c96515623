// Handle classes: Python classes whose instances own one native value
// (a parsed document, a certificate) and never change it.
//
// A handle class is built once per process, on first need, from a
// PyType_Spec: base object, no instance __dict__, no weak references, not
// subclassable, and not instantiable by calling the class
// (Py_TPFLAGS_DISALLOW_INSTANTIATION); instances come only from the
// module's functions. Its full name is "builtins.<Name>", so __module__ is
// "builtins".
//
// Every instance carries a borrow counter changed only atomically: 0
// unborrowed, n > 0 shared borrows, -1 an exclusive borrow (which no
// handle operation takes). Readers hold a SharedBorrow for as long as they
// read the value, also while the interpreter lock is released.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "call_frame.h"

namespace borelith::py {

// The borrow flag of a native object shared with Python: 0 free, n > 0
// shared borrows, -1 the exclusive borrow.
class BorrowFlag {
 public:
  // False when an exclusive borrow is held.
  bool try_share() {
    std::int64_t n = count_.load(std::memory_order_relaxed);
    do {
      if (n < 0) return false;
    } while (!count_.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
  }
  void unshare() { count_.fetch_sub(1, std::memory_order_release); }
  // False while any borrow is held.
  bool try_exclusive() {
    std::int64_t expected = 0;
    return count_.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void release_exclusive() { count_.store(0, std::memory_order_release); }

 private:
  std::atomic<std::int64_t> count_{0};
};

template <class T>
struct HandleObject {
  PyObject_HEAD
  BorrowFlag borrow;
  T value;
};

// Frees an instance: releases the native value, then the object.
template <class T>
void handle_dealloc(PyObject* self) noexcept {
  auto* handle = reinterpret_cast<HandleObject<T>*>(self);
  PyTypeObject* type = Py_TYPE(self);
  handle->value.~T();
  handle->borrow.~BorrowFlag();
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  Py_DECREF(type);  // instances of heap types hold their type
}

// The process-wide cell of one class's type object.
class TypeCell {
 public:
  TypeCell(const char* class_name, PyType_Spec* spec) : class_name_(class_name), spec_(spec) {}

  // The type, built on first use and kept for the life of the process. A
  // failed build raises RuntimeError "An error occurred while initializing
  // class <Name>" with the build's error as its cause, and leaves the cell
  // empty.
  PyTypeObject* get();

 private:
  const char* class_name_;
  PyType_Spec* spec_;
  PyObject* type_ = nullptr;
};

// A new instance of `type` (built from a HandleObject<T> spec) owning `value`.
template <class T>
PyRef new_handle(PyTypeObject* type, T value) {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyRef object = created(alloc(type, 0));
  auto* handle = reinterpret_cast<HandleObject<T>*>(object.get());
  new (&handle->borrow) BorrowFlag();
  new (&handle->value) T(std::move(value));
  return object;
}

// A shared borrow of a handle's value, with a reference that keeps the
// instance alive. The borrow may cross a released interpreter lock; the
// SharedBorrow itself is destroyed with the lock held.
template <class T>
class SharedBorrow {
 public:
  // `object` must be an instance of the handle class of T (the argument
  // converter checked it). Raises RuntimeError "Already mutably borrowed"
  // when an exclusive borrow is held.
  explicit SharedBorrow(PyObject* object) : handle_(reinterpret_cast<HandleObject<T>*>(object)) {
    if (!handle_->borrow.try_share()) raise(PyExc_RuntimeError, "Already mutably borrowed");
    keep_ = PyRef::borrow(object);
  }
  ~SharedBorrow() {
    if (keep_) handle_->borrow.unshare();
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;

  const T& operator*() const { return handle_->value; }
  const T* operator->() const { return &handle_->value; }

 private:
  HandleObject<T>* handle_;
  PyRef keep_;
};

// Flags of every handle class.
inline constexpr unsigned long kHandleClassFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

}  // namespace borelith::py
