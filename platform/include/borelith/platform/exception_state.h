// A thread's readiness to throw.
//
// The C++ runtime keeps each thread's exception state in thread-local
// storage. In a library loaded at run time, as the module is, the C library
// allocates that storage on the thread's first touch of it, and when it
// cannot (the address space is exhausted) it ends the process: it cannot
// report the failure to anyone. The first touch is the thread's first
// exception, and under memory exhaustion that is the std::bad_alloc of a
// failed allocation. So every place where a thread enters the engine from
// outside (each call from the interpreter, each Arrow stream callback)
// touches that state first, while memory is still there.
#pragma once

#include <cxxabi.h>

namespace borelith {

inline void ready_exception_state() noexcept {
  abi::__cxa_eh_globals* state = abi::__cxa_get_globals();
  // The runtime declares the function free of side effects, so that an
  // unused result would let the compiler drop the call.
  asm volatile("" : : "r"(state));
}

}  // namespace borelith
