// The class Reading: the handle that parse_arrow hands out under "_handle".
// It owns one parsed document, moved in by parse_arrow, and never changes
// it, with the definitions of its DICT group read from it once (a view of
// the parse, not a cache of tables: the row identities of its custom groups
// need them, and one table_for call then costs what its own group needs);
// it serves the document one group at a time:
//   table_for(code, content_hash=False, with_keys=True): the typed Arrow
//     table of one group (group_tables.h), built anew on every call, or None
//     for a code the document lacks;
//   emit(): the document written back as AGS4 text.
// Both hold the interpreter lock throughout. A handle class (handle_class.h):
// "builtins.Reading", not subclassable, not instantiable from Python, and
// not an attribute of the module.
#pragma once

#include <Python.h>

#include <borelith/parse/parsed_file.h>
#include <borelith/reference/file_dict_overlay.h>

#include "py_ref.h"

namespace borelith::py {

// What a Reading owns.
struct ReadDocument {
  ParsedFile doc;
  FileDictOverlay dict;  // file_dict_overlay(doc)
};

// A new Reading owning `doc`; its class is built on first use.
PyRef new_reading(ParsedFile doc);

PyTypeObject* reading_type();

}  // namespace borelith::py
