// The engine's version, its build fingerprint and its rule catalogue: all
// constants of the build.
#include <borelith/check/engine_identity.h>
#include <borelith/validator/rule_catalogue.h>

#include "call_frame.h"
#include "check_functions.h"

namespace borelith::py {

namespace {

// The release of the engine, the project's version from the top-level
// CMakeLists.txt; certificates name the fingerprint instead, which changes
// with the rules whatever the release says.
constexpr std::string_view kEngineVersion = BORELITH_VERSION;

}  // namespace

PyObject* engine_version(PyObject*, PyObject*) {
  return call_guarded([] { return new_str(kEngineVersion); });
}

PyObject* engine_fingerprint(PyObject*, PyObject*) {
  return call_guarded([] { return new_str(borelith::engine_fingerprint()); });
}

PyObject* list_rules(PyObject*, PyObject*) {
  return call_guarded([] { return new_str(rule_catalogue_json()); });
}

}  // namespace borelith::py
