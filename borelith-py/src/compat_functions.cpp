/*
 * Binds the compatibility writer to two module functions. Both take their tables from argument 0
 * and pass them to write_compat_groups. The bytes form collects the output in a string reserved to
 * compat_size_estimate and hands that string to a new bytes object. The file form writes into a
 * MatrixStream, then flushes and commits it, in that order. Emitter refusals surface as
 * ValueError, and stream failures as RuntimeError with a "compat write:" prefix naming the step.
 */
#include "compat_functions.h"

#include <filesystem>
#include <string>
#include <vector>

#include <borelith/emit/matrix_stream.h>
#include <borelith/platform/unicode.h>

#include "argument_shapes.h"
#include "call_frame.h"
#include "compat_emit.h"

namespace borelith::py {
namespace {

constexpr std::string_view kNames[] = {"tables", "path"};
// The span stops after the first name, so the bytes form knows only "tables"; "path" belongs to
// the file form alone.
constexpr ParamSpec kBytesSpec{"emit_ags4_compat", {}, std::span(kNames, 1), 1};
constexpr ParamSpec kPathSpec{"emit_ags4_compat_to_path", {}, kNames, 2};

[[noreturn]] void raise_emit_error(const EmitError& e) { raise(PyExc_ValueError, e.message()); }

// The folder the temporary goes to, as messages name it.
std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, so "out.ags" is reported in "." rather than in an empty
  // folder name.
  return folder.empty() ? "." : folder;
}

PyRef emit_compat(const Arguments& a) {
  const std::vector<GroupTable> tables = tables_arg(a, 0);
  std::string out;
  // Reserving once keeps the string from regrowing while records are appended.
  out.reserve(compat_size_estimate(tables));
  BufferSink sink(out);
  if (auto ok = write_compat_groups(sink, tables); !ok) raise_emit_error(ok.error());
  return new_bytes_taking(std::move(out));
}

PyRef emit_compat_to_path(const Arguments& a) {
  const std::vector<GroupTable> tables = tables_arg(a, 0);
  const std::string path = a.text(1);
  auto stream = MatrixStream::create(path);
  if (!stream)
    raise(PyExc_RuntimeError,
          "compat write: temp file: " + stream.error().message() + " at path " + quoted_form(folder_of(path)));
  // Every failure below drops the stream, which removes its temporary.
  if (auto ok = write_compat_groups(*stream, tables); !ok) raise_emit_error(ok.error());
  if (auto ok = stream->flush(); !ok) raise(PyExc_RuntimeError, "compat write: flush: " + ok.error().message());
  // The commit is reached only after every group and the flush have succeeded, so any earlier
  // raise leaves `path` as it was.
  if (auto ok = stream->commit(); !ok)
    raise(PyExc_RuntimeError, "compat write: rename into place: " + ok.error().message());
  return PyRef::borrow(Py_None);
}

}  // namespace

PyObject* emit_ags4_compat_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] { return emit_compat(Arguments::match(kBytesSpec, args, nargs, kwnames)); });
}

PyObject* emit_ags4_compat_to_path_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] { return emit_compat_to_path(Arguments::match(kPathSpec, args, nargs, kwnames)); });
}

}  // namespace borelith::py
