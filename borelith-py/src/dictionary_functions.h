// The dictionary functions: edition resolution, one edition's units and
// types, and the registry functions that expose the union group registry,
// the JSON views of the standard dictionary, the editions, the accepted
// option values and encoding label resolution.
#pragma once

#include <Python.h>

namespace borelith::py {

PyObject* resolve_dict_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* dict_group_unit_type_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

PyObject* registry_groups_json_entry(PyObject* module, PyObject* unused);
PyObject* registry_ancestor_chain_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames);
PyObject* registry_inherited_key_names_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                             PyObject* kwnames);
PyObject* registry_dictionary_json_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames);
PyObject* registry_abbreviations_json_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames);
PyObject* registry_editions_entry(PyObject* module, PyObject* unused);
PyObject* resolve_encoding_label_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);
PyObject* registry_fallback_edition_entry(PyObject* module, PyObject* unused);
PyObject* registry_type_clash_modes_entry(PyObject* module, PyObject* unused);
PyObject* registry_missing_tran_modes_entry(PyObject* module, PyObject* unused);
PyObject* registry_dict_rows_modes_entry(PyObject* module, PyObject* unused);
PyObject* registry_row_order_modes_entry(PyObject* module, PyObject* unused);
PyObject* registry_code_case_modes_entry(PyObject* module, PyObject* unused);

}  // namespace borelith::py
