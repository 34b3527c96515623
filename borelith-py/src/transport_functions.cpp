/*
 * Python entry points for the transport operations. The file form reads src and writes dest, and
 * the bytes form takes and returns bytes objects. Each entry matches its arguments against its
 * ParamSpec and converts them in order. It then calls the matching transport function and passes
 * the Expected result through or_raise, which turns a TransportError into the codec error raised
 * to Python. File forms return the dict from stats_dict and bytes forms return bytes; when
 * omitted, level defaults to 9 and log_n to 18.
 */
#include "transport_functions.h"

#include <cstdint>
#include <limits>

#include <borelith/transport/transport.h>

#include "argument_shapes.h"
#include "arguments.h"
#include "call_frame.h"
#include "codec_failure.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

constexpr std::int32_t kDefaultLevel = 9;
constexpr std::uint8_t kDefaultLogN = 18;

constexpr std::string_view kPackNames[] = {"src", "dest", "level"};
constexpr ParamSpec kPackSpec{"transport_pack", {}, kPackNames, 2};
constexpr std::string_view kUnpackNames[] = {"src", "dest"};
constexpr ParamSpec kUnpackSpec{"transport_unpack", {}, kUnpackNames, 2};
constexpr std::string_view kLockNames[] = {"src", "dest", "password", "level", "log_n"};
// Three arguments are required, src, dest and password; level and log_n may be omitted.
constexpr ParamSpec kLockSpec{"transport_lock", {}, kLockNames, 3};
constexpr std::string_view kUnlockNames[] = {"src", "dest", "password"};
constexpr ParamSpec kUnlockSpec{"transport_unlock", {}, kUnlockNames, 3};

constexpr std::string_view kPackBytesNames[] = {"data", "level"};
constexpr ParamSpec kPackBytesSpec{"transport_pack_bytes", {}, kPackBytesNames, 1};
constexpr std::string_view kUnpackBytesNames[] = {"data"};
constexpr ParamSpec kUnpackBytesSpec{"transport_unpack_bytes", {}, kUnpackBytesNames, 1};
constexpr std::string_view kLockBytesNames[] = {"data", "password", "level", "log_n"};
constexpr ParamSpec kLockBytesSpec{"transport_lock_bytes", {}, kLockBytesNames, 2};
constexpr std::string_view kUnlockBytesNames[] = {"data", "password"};
constexpr ParamSpec kUnlockBytesSpec{"transport_unlock_bytes", {}, kUnlockBytesNames, 2};

// The work factor: omitted or None is the default; any integer the
// interpreter converts, then 0..255, leaving the envelope's own 1..20 check
// to the operation so that its message is the one users see.
std::uint8_t log_n_arg(const Arguments& a, std::size_t i) {
  // Reads the argument as an int32, then range-checks it to 0..255. For example, None or omission
  // gives 18, 300 raises OverflowError with the "too large" message and -1 with the "too small"
  // one. A value such as 25 passes through unchanged for the operation to refuse.
  const std::optional<std::int32_t> value = a.integer_or_none<std::int32_t>(i);
  if (!value) return kDefaultLogN;
  if (*value < 0 || *value > std::numeric_limits<std::uint8_t>::max()) {
    PyErr_SetString(PyExc_OverflowError,
                    *value < 0 ? "number too small to fit in target type" : "number too large to fit in target type");
    a.conversion_failed(i);
  }
  return static_cast<std::uint8_t>(*value);
}

// Returns the value moved out of a successful result. On a TransportError it raises the codec
// error built from transport_error_text instead.
template <class T>
T or_raise(Expected<T, TransportError> result) {
  if (!result) raise_codec_error(transport_error_text(result.error()));
  return std::move(*result);
}

// Builds a dict with keys bytes, ratio and elapsed_s, leaving ratio out, rather than None, when
// the stats carry no ratio. put takes each PyRef by value and PyDict_SetItemString adds its own
// reference, so the local one is dropped when put returns.
PyRef stats_dict(const TransportStats& stats) {
  PyRef dict = created(PyDict_New());
  auto put = [&](const char* key, PyRef value) {
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) throw_python_error();
  };
  put("bytes", new_uint(stats.bytes));
  if (stats.ratio) put("ratio", created(PyFloat_FromDouble(*stats.ratio)));
  put("elapsed_s", created(PyFloat_FromDouble(stats.elapsed_s)));
  return dict;
}

PyRef bytes_object(const std::string& bytes) {
  return created(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

}  // namespace

PyObject* transport_pack_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kPackSpec, args, nargs, kwnames);
    const std::string src = a.text(0);
    const std::string dest = a.text(1);
    const std::int32_t level = a.integer_or<std::int32_t>(2, kDefaultLevel);
    return stats_dict(or_raise(pack_file(src, dest, level)));
  });
}

PyObject* transport_unpack_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kUnpackSpec, args, nargs, kwnames);
    const std::string src = a.text(0);
    const std::string dest = a.text(1);
    return stats_dict(or_raise(unpack_file(src, dest)));
  });
}

PyObject* transport_lock_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kLockSpec, args, nargs, kwnames);
    const std::string src = a.text(0);
    const std::string dest = a.text(1);
    // password stays a local for the whole call, since lock_file receives only its view.
    const auto password = secret_text_arg(a, 2);
    const std::int32_t level = a.integer_or<std::int32_t>(3, kDefaultLevel);
    // log_n is converted after level, so when both are bad the level error is the one reported.
    const std::uint8_t log_n = log_n_arg(a, 4);
    return stats_dict(or_raise(lock_file(src, dest, password->view(), level, log_n)));
  });
}

PyObject* transport_unlock_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kUnlockSpec, args, nargs, kwnames);
    const std::string src = a.text(0);
    const std::string dest = a.text(1);
    const auto password = secret_text_arg(a, 2);
    return stats_dict(or_raise(unlock_file(src, dest, password->view())));
  });
}

PyObject* transport_pack_bytes_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kPackBytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    const std::int32_t level = a.integer_or<std::int32_t>(1, kDefaultLevel);
    // The bytes forms return only the packed bytes, with no stats dict.
    return bytes_object(or_raise(pack_bytes(data, level)));
  });
}

PyObject* transport_unpack_bytes_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kUnpackBytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    return bytes_object(or_raise(unpack_bytes(data)));
  });
}

PyObject* transport_lock_bytes_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kLockBytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    // In the bytes form the password is the second argument, so the two required arguments are
    // data and password.
    const auto password = secret_text_arg(a, 1);
    const std::int32_t level = a.integer_or<std::int32_t>(2, kDefaultLevel);
    const std::uint8_t log_n = log_n_arg(a, 3);
    return bytes_object(or_raise(lock_bytes(data, password->view(), level, log_n)));
  });
}

PyObject* transport_unlock_bytes_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kUnlockBytesSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place_arg(a, 0);
    const auto password = secret_text_arg(a, 1);
    return bytes_object(or_raise(unlock_bytes(data, password->view())));
  });
}

}  // namespace borelith::py
