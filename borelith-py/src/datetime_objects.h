// Python datetime objects for the engine's date-times. The datetime C API is
// not part of the stable ABI, so objects are made by calling the class
// datetime.datetime, looked up once and kept for the life of the process.
#pragma once

#include <borelith/types/datetime.h>

#include "py_ref.h"

namespace borelith::py {

// A naive datetime.datetime with the fields of `dt`, microseconds being the
// nanoseconds truncated. A year the class cannot hold (outside 1..9999)
// raises its ValueError (PythonError). A leap second (second 60) becomes
// second 59 with its fraction kept, after a UserWarning; if the warning is
// turned into an error, that error is reported as unraisable and the value
// is still returned.
PyRef new_naive_datetime(const DateTime& dt);

}  // namespace borelith::py
