// Module entry of _borelith_native: a multi-phase module definition with one
// execution step, which fills the module from the registration table.
#include <Python.h>

#include "arguments.h"
#include "call_frame.h"
#include "registration.h"
#include "test_hooks.h"

namespace borelith::py {

namespace {

void register_class(PyObject* module, const Registration& row) {
  PyTypeObject* type = row.class_type();
  PyRef name = new_str(row.def.ml_name);
  add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type));
}

int init_native_module(PyObject* module) {
  return call_guarded_status([&] {
    if (module == nullptr) throw_python_error();
    if (!PyModule_Check(module)) raise_not_instance(module, "module");
    // Names are appended to the module's __all__, which the first of them
    // creates when the module has none: one set before this step stays.
    for (Registration& row : registrations()) {
      if (row.kind == Registration::Kind::Function) {
        if (row.def.ml_meth != nullptr) add_function(module, &row.def);
      } else if (row.class_type != nullptr) {
        register_class(module, row);
      }
    }
    add_test_hooks(module);
  });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&init_native_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_borelith_native",
    "",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace borelith::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__borelith_native(void) {
  return PyModuleDef_Init(&borelith::py::g_module);
}
