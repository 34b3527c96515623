/*
 * Implements the Python class Sidecar over a C++ Sidecar certificate. The static methods mint and
 * from_json are the only paths that create one: mint takes the caller's bytes without copying
 * them, resolves the edition, encoding and custom dictionary, validates with mint_certificate and
 * wraps the result in a handle; from_json parses an existing certificate. Every instance method,
 * getter and repr opens a SharedBorrow on self and turns fields into fresh Python objects. Each
 * argument problem or engine failure is raised as ValueError. The class is assembled from the
 * methods, getset and slot tables into g_spec, which g_type turns into the type that sidecar_type
 * returns.
 */
#include "sidecar_class.h"

#include <borelith/check/mint.h>
#include <borelith/core/group_span_index.h>
#include <borelith/core/sidecar_json.h>

#include <string>
#include <string_view>

#include "arguments.h"
#include "call_frame.h"
#include "handle_class.h"
#include "hostopts.h"
#include "registration.h"
#include "result_dict.h"

namespace borelith::py {

namespace {

using SidecarHandle = HandleObject<Sidecar>;

// A bytes object (or a subclass) read in place: the interpreter lock, held
// for the whole method, keeps the object and its buffer alive. bytearray and
// memoryview are refused, since either could change under the reader.
std::string_view bytes_in_place(const Arguments& a, std::size_t i) {
  // A missing argument is treated as None, so it fails the bytes test in the same way an explicit
  // None does.
  PyObject* o = a.raw(i) != nullptr ? a.raw(i) : Py_None;
  // raise_not_instance throws a PythonError; the catch hands the failure to conversion_failed
  // along with the argument's index.
  try {
    if (!PyBytes_Check(o)) raise_not_instance(o, "bytes");
  } catch (const PythonError&) {
    a.conversion_failed(i);
  }
  char* p = nullptr;
  Py_ssize_t n = 0;
  // The view points into the bytes object's own buffer, so nothing is copied. The length is never
  // negative, so the cast keeps its value.
  if (PyBytes_AsStringAndSize(o, &p, &n) < 0) a.conversion_failed(i);
  return {p, static_cast<std::size_t>(n)};
}

// An argument that was not passed gives nullopt; one that was passed must be bytes.
std::optional<std::string_view> bytes_in_place_or_none(const Arguments& a, std::size_t i) {
  if (!a.given(i)) return std::nullopt;
  return bytes_in_place(a, i);
}

PyRef new_bytes(std::string_view bytes) {
  return created(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

PyRef optional_str(const std::optional<std::string>& text) {
  return text ? new_str(*text) : PyRef::borrow(Py_None);
}

// A tier with no count becomes None, which keeps "never run" apart from a count of 0.
PyRef tier_count(const TierCoverage& tier) { return tier.count ? new_uint(*tier.count) : PyRef::borrow(Py_None); }

// The certificate is taken by value and moved into the new handle.
PyRef new_instance(Sidecar certificate) { return new_handle(sidecar_type(), std::move(certificate)); }

// --- mint ------------------------------------------------------------------

constexpr std::string_view kMintNames[] = {"data",   "checked_at", "dict_version", "encoding",
                                           "compat", "dict_path",  "dict_bytes",   "dict_replace"};
// The 2 matches the two arguments read below without a default, data and checked_at.
constexpr ParamSpec kMintSpec{"mint", "Sidecar", kMintNames, 2};

PyObject* mint(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kMintSpec, args, nargs, kwnames);
    // mint never releases the interpreter lock, so this view of the caller's buffer stays valid
    // all the way through mint_certificate.
    const std::string_view data = bytes_in_place(a, 0);
    std::string checked_at = a.text(1);
    const std::optional<std::string> dict_version = a.text_or_none(2);
    const std::optional<std::string> encoding_label = a.text_or_none(3);
    std::optional<std::string> compat = a.text_or_none(4);
    const std::optional<std::string> dict_path = a.text_or_none(5);
    const std::optional<std::string_view> dict_bytes_view = bytes_in_place_or_none(a, 6);
    const bool dict_replace = a.flag_or(7, false);

    // The edition and the encoding are resolved first because custom_dict_arg needs both. Each
    // failure is raised as ValueError, whereas run_check returns a failure dictionary.
    auto edition = parse_edition_arg(dict_version);
    if (!edition) raise(PyExc_ValueError, edition.error().message);
    auto encoding = encoding_arg(encoding_label);
    if (!encoding) raise(PyExc_ValueError, encoding.error().message);
    std::optional<std::string> dict_bytes;
    // The dictionary bytes are copied here only because custom_dict_arg takes an optional
    // std::string.
    if (dict_bytes_view) dict_bytes.emplace(*dict_bytes_view);
    auto dictionary = custom_dict_arg(dict_path, dict_bytes, dict_replace, *edition, **encoding);
    if (!dictionary) raise(PyExc_ValueError, dictionary.error().message);

    CheckOptions options;
    options.encoding = *encoding;
    options.forced_edition = *edition;
    options.custom_dictionary = *dictionary ? &**dictionary : nullptr;
    auto minted = mint_certificate(data, std::move(checked_at), options, std::move(compat));
    if (!minted) {
      const MintError& e = minted.error();
      // Every case ends in raise, so no case runs on into the next one. fault is reached only for
      // a kind value that none of the cases names.
      switch (e.kind) {
        case MintError::Kind::Engine:
          raise(PyExc_ValueError, e.engine.message());
        case MintError::Kind::ErrorFindings:
          // For example, three error findings give "cannot certify: 3 error-severity finding(s) —
          // a certificate asserts an error-clean validation".
          raise(PyExc_ValueError, "cannot certify: " + std::to_string(e.error_findings) +
                                      " error-severity finding(s) \xE2\x80\x94 a certificate asserts an "
                                      "error-clean validation");
        case MintError::Kind::IndexFailed:
          raise(PyExc_ValueError, "cannot index the source: " + e.index_text);
      }
      fault("unknown kind of minting failure");
    }
    return new_instance(std::move(*minted));
  });
}

// --- from_json, is_fresh_for, to_json, index ------------------------------

constexpr std::string_view kDataNames[] = {"data"};
// Both specs take the single required argument data, which must be bytes.
constexpr ParamSpec kFromJsonSpec{"from_json", "Sidecar", kDataNames, 1};
constexpr ParamSpec kIsFreshForSpec{"is_fresh_for", "Sidecar", kDataNames, 1};

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kFromJsonSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place(a, 0);
    auto read = sidecar_from_json(data);
    if (!read) raise(PyExc_ValueError, read.error().message());
    return new_instance(std::move(*read));
  });
}

PyObject* is_fresh_for(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    // The borrow is taken before the arguments are matched and is held until the lambda returns.
    SharedBorrow<Sidecar> certificate(self);
    Arguments a = Arguments::match(kIsFreshForSpec, args, nargs, kwnames);
    const std::string_view data = bytes_in_place(a, 0);
    // The digest only once the cheap tests pass; a stored digest is compared
    // byte for byte, so upper-case digits never match.
    const bool fresh = certificate->version == kSidecarVersion && certificate->file.size == data.size() &&
                       sha256_hex(data) == certificate->file.sha256;
    return new_bool(fresh);
  });
}

PyObject* to_json(PyObject* self, PyObject*) {
  return call_guarded([&] {
    SharedBorrow<Sidecar> certificate(self);
    // Serialising can fail; that failure is raised as ValueError and no bytes are returned.
    auto text = sidecar_to_json(*certificate);
    if (!text) raise(PyExc_ValueError, text.error().message());
    return new_bytes(*text);
  });
}

// Walks order so that the dictionary's insertion order follows file order. With order [PROJ, GEOL,
// PROJ] and spans for both codes, the result is {PROJ: [...], GEOL: [...]}. The second PROJ is
// skipped, and so is any code that has no entry in groups.
PyObject* index(PyObject* self, PyObject*) {
  return call_guarded([&] {
    SharedBorrow<Sidecar> certificate(self);
    PyRef out = created(PyDict_New());
    for (const std::string& code : certificate->order) {
      const auto found = certificate->groups.find(code);
      if (found == certificate->groups.end()) continue;
      PyRef key = new_str(code);
      // PyDict_Contains returns -1 on error, 1 when the key is present and 0 when it is absent.
      const int present = PyDict_Contains(out.get(), key.get());
      if (present < 0) throw_python_error();
      if (present == 1) continue;  // a code listed twice keeps its first place
      const std::vector<ByteSpan>& spans = found->second;
      PyRef list = created(PyList_New(static_cast<Py_ssize_t>(spans.size())));
      for (std::size_t i = 0; i < spans.size(); ++i) {
        // PyList_SetItem steals the pair, so ownership is released into it. The list is pre-sized
        // to spans.size(), and this loop fills every slot.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                       new_pair(new_uint(spans[i].start), new_uint(spans[i].end)).release());
      }
      if (PyDict_SetItem(out.get(), key.get(), list.get()) < 0) throw_python_error();
    }
    return out;
  });
}

PyObject* repr(PyObject* self) {
  return call_guarded([&] {
    SharedBorrow<Sidecar> certificate(self);
    const ValidationStamp& v = certificate->validation;
    // The group count is order.size(), so it includes repeated codes and codes without spans. For
    // example, version 2, three codes and 5120 bytes give "<Sidecar v2 3 groups 5120 bytes
    // edition=… by … engine …>".
    const std::string text = "<Sidecar v" + std::to_string(certificate->version) + " " +
                             std::to_string(certificate->order.size()) + " groups " +
                             std::to_string(certificate->file.size) + " bytes edition=" + edition_text(v.edition) +
                             " by " + v.validator + " engine " + v.engine + ">";
    return new_str(text);
  });
}

// --- attributes ------------------------------------------------------------

// One getter per attribute: each read converts the field afresh.
template <PyRef (*Read)(const Sidecar&)>
PyObject* attribute(PyObject* self, void*) {
  // Each reader function instantiates its own getter, and every getter holds the same shared
  // borrow while it reads.
  return call_guarded([&] {
    SharedBorrow<Sidecar> certificate(self);
    return Read(*certificate);
  });
}

PyRef read_version(const Sidecar& s) { return new_uint(s.version); }
PyRef read_size(const Sidecar& s) { return new_uint(s.file.size); }
PyRef read_sha256(const Sidecar& s) { return new_str(s.file.sha256); }
PyRef read_edition(const Sidecar& s) { return new_str(edition_text(s.validation.edition)); }
// The flag is derived from the same edition value that read_edition prints.
PyRef read_edition_forced(const Sidecar& s) { return new_bool(edition_is_forced(s.validation.edition)); }
PyRef read_validator(const Sidecar& s) { return new_str(s.validation.validator); }
PyRef read_engine(const Sidecar& s) { return new_str(s.validation.engine); }
PyRef read_compat(const Sidecar& s) { return optional_str(s.validation.compat); }
PyRef read_checked_at(const Sidecar& s) { return new_str(s.validation.checked_at); }
PyRef read_encoding(const Sidecar& s) { return new_str(s.validation.encoding); }
PyRef read_etag(const Sidecar& s) { return optional_str(s.file.etag); }
PyRef read_last_modified(const Sidecar& s) { return optional_str(s.file.last_modified); }
PyRef read_errors(const Sidecar& s) { return tier_count(s.validation.errors); }
PyRef read_warnings(const Sidecar& s) { return tier_count(s.validation.warnings); }
PyRef read_fyi(const Sidecar& s) { return tier_count(s.validation.fyi); }
PyRef read_order(const Sidecar& s) { return new_text_list(s.order); }
// A missing defines list becomes None, while an empty recorded list becomes [], as the attribute's
// docstring promises.
PyRef read_defines(const Sidecar& s) {
  return s.defines ? new_text_list(*s.defines) : PyRef::borrow(Py_None);
}

// The attributes have no setter: assigning one raises AttributeError.
PyGetSetDef g_attributes[] = {
    {"version", attribute<read_version>, nullptr, nullptr, nullptr},
    {"size", attribute<read_size>, nullptr, nullptr, nullptr},
    {"sha256", attribute<read_sha256>, nullptr, nullptr, nullptr},
    {"edition", attribute<read_edition>, nullptr, "The AGS edition the rules were run against.", nullptr},
    {"edition_forced", attribute<read_edition_forced>, nullptr,
     "True when the caller forced the edition, False when it was resolved from the file. The flag and the "
     "edition are one fact: a forced and an automatic run can name the same edition and still have applied "
     "different dictionaries.",
     nullptr},
    {"validator", attribute<read_validator>, nullptr, nullptr, nullptr},
    {"engine", attribute<read_engine>, nullptr,
     "The engine's build fingerprint: a hash of the rule sources, the reader and the built-in dictionary, not a "
     "version number. A build with other rules has another fingerprint.",
     nullptr},
    {"compat", attribute<read_compat>, nullptr, nullptr, nullptr},
    {"checked_at", attribute<read_checked_at>, nullptr, nullptr, nullptr},
    {"encoding", attribute<read_encoding>, nullptr,
     "The canonical name of the decoder the bytes were read through. The decoder is part of the verdict: two "
     "decoders can reach two verdicts on one unchanged file.",
     nullptr},
    {"etag", attribute<read_etag>, nullptr, nullptr, nullptr},
    {"last_modified", attribute<read_last_modified>, nullptr, nullptr, nullptr},
    {"errors", attribute<read_errors>, nullptr,
     "The number of error-tier findings, or None when the tier was never run. 0 means it ran and found "
     "nothing; None means nobody looked. warnings and fyi read the same way.",
     nullptr},
    {"warnings", attribute<read_warnings>, nullptr, nullptr, nullptr},
    {"fyi", attribute<read_fyi>, nullptr, nullptr, nullptr},
    {"order", attribute<read_order>, nullptr, nullptr, nullptr},
    {"defines", attribute<read_defines>, nullptr,
     "The group codes the file's own DICT group declares, sorted. None when the certificate does not record "
     "them; [] when it does and the file declares none.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// mint and from_json are METH_STATIC, so they are called on the class itself. to_json and index
// are METH_NOARGS, so their second parameter is always unused.
PyMethodDef g_methods[] = {
    {"mint", as_cfunction(mint), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "mint(data, checked_at, dict_version=None, encoding=None, compat=None, dict_path=None, dict_bytes=None, "
     "dict_replace=False)\n--\n\n"
     "Validates data here, with every tier, and certifies it. Bytes with any error finding are refused "
     "(ValueError); warnings and FYIs are recorded as counts. checked_at and compat are stored as given."},
    {"from_json", as_cfunction(from_json), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_json(data)\n--\n\n"
     "Reads a certificate from the bytes of an .ags.idx file (ValueError when they are not one)."},
    {"is_fresh_for", as_cfunction(is_fresh_for), METH_FASTCALL | METH_KEYWORDS,
     "is_fresh_for($self, data)\n--\n\n"
     "True when the certificate is of the current format and names exactly these bytes (size and SHA-256). A "
     "certificate that is not fresh must be rebuilt: its offsets and its verdict no longer describe the bytes."},
    {"to_json", to_json, METH_NOARGS,
     "to_json($self)\n--\n\n"
     "The certificate as the bytes of an .ags.idx file (pretty-printed UTF-8 JSON)."},
    {"index", index, METH_NOARGS,
     "index($self)\n--\n\n"
     "Group code to its byte spans [(start, end), ...], in file order. A group with more than one span was "
     "declared in more than one section: read the whole file for it rather than slicing one span."},
    {nullptr, nullptr, 0, nullptr},
};

// Deallocation goes through handle_dealloc<Sidecar>, which matches the handle layout that
// new_handle creates.
PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&handle_dealloc<Sidecar>)},
    {Py_tp_doc, const_cast<char*>(
                    "A read-only handle to an .ags.idx validity certificate and byte-offset index. A clean file is "
                    "certified by minting, which validates it; a certificate read back is tested for freshness to "
                    "skip a re-validation.")},
    {Py_tp_methods, g_methods},
    {Py_tp_getset, g_attributes},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {0, nullptr},
};

// The basic size is that of SidecarHandle, so each instance carries the handle, and the item size
// of 0 makes it a fixed-size object.
PyType_Spec g_spec = {"builtins.Sidecar", sizeof(SidecarHandle), 0, static_cast<unsigned int>(kHandleClassFlags),
                      g_slots};

// The cell pairs the class name with g_spec; sidecar_type reads the type through it.
TypeCell g_type("Sidecar", &g_spec);

}  // namespace

PyTypeObject* sidecar_type() { return g_type.get(); }

}  // namespace borelith::py
