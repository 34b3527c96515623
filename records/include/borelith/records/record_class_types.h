// The Python types of the group record classes, for the module's
// registration table. Each class's type is built on first use from the
// class table and kept for the life of the process.
//
// Only the extension module includes this header: it needs the
// interpreter's headers, and every call must hold the interpreter lock.
#pragma once

#include <Python.h>

#include <string_view>

namespace borelith::records {

// Returns the class's type (a borrowed reference that stays valid for the
// life of the process); raises when the type cannot be built, as the
// module's registration expects of a class row's type getter.
using RecordTypeGetter = PyTypeObject* (*)();

// The type getter of the class named `code` ("WSTG"); null when no group
// record class has that name.
RecordTypeGetter record_class_type_getter(std::string_view code);

}  // namespace borelith::records
