// run_check: one AGS4 document, given as a path, a text or bytes, checked
// end to end, with everything a report needs in one dictionary.
//
// The long work (reading the file, digesting it for a strict certificate,
// parsing and validating) runs without the interpreter lock; every Python
// object is built after it is taken back. A bad argument value or an
// unusable document gives the failure dictionary, never an exception.
#include <borelith/check/check_engine.h>
#include <borelith/core/group_span_index.h>
#include <borelith/validator/findings_json.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "arguments.h"
#include "call_frame.h"
#include "check_functions.h"
#include "document_source.h"
#include "handle_class.h"
#include "hostopts.h"
#include "parse_functions.h"
#include "result_dict.h"
#include "sidecar_class.h"

namespace borelith::py {

namespace {

constexpr std::string_view kNames[] = {
    "path",     "text",      "data",       "dict_version", "include_warnings", "include_fyi", "warnings_as_errors",
    "check_files", "encoding", "dict_path", "dict_bytes",   "dict_replace",     "cert",        "strict_cert",
    "keep_reading"};
constexpr ParamSpec kSpec{"run_check", {}, kNames, 0};

struct Request {
  std::optional<std::string> path, text, data, dict_version, encoding, dict_path, dict_bytes;
  bool include_warnings = false, include_fyi = false, check_files = false, dict_replace = false, strict_cert = false,
       keep_reading = false;
  std::optional<Sidecar> certificate;  // a copy, read without the lock
};

struct Checked {
  std::string source_name;
  CheckOutcome outcome;
  // With keep_reading: the document checked, and the SHA-256 of its bytes.
  std::optional<ParsedFile> reading;
  std::string sha256;
};

// A certificate passes the strict test when it is of the current format and
// names exactly these bytes. The digest, once taken, is kept in `digest` for
// the check itself.
bool certificate_matches(const Sidecar& certificate, std::string_view bytes, std::optional<std::string>& digest) {
  if (certificate.version != kSidecarVersion || certificate.file.size != bytes.size()) return false;
  digest = sha256_hex(bytes);
  return *digest == certificate.file.sha256;
}

// Everything between the arguments and the result; touches no Python object.
Expected<Checked, Failure> check(Request& r) {
  auto edition = parse_edition_arg(r.dict_version);
  if (!edition) return unexpected(std::move(edition).error().as(FailureKind::BadDict));
  auto encoding = encoding_arg(r.encoding);
  if (!encoding) return unexpected(std::move(encoding).error());
  auto dictionary = custom_dict_arg(r.dict_path, r.dict_bytes, r.dict_replace, *edition, **encoding);
  if (!dictionary) return unexpected(std::move(dictionary).error());

  auto source = take_source(std::move(r.path), std::move(r.text), std::move(r.data), SourceOrder::TextBeforeData);
  if (!source) return unexpected(std::move(source).error());

  std::optional<std::string> digest;
  if (r.strict_cert && r.certificate && !certificate_matches(*r.certificate, source->bytes, digest)) {
    return unexpected(Failure{FailureKind::StaleCert,
                              "the certificate does not match " + source->name +
                                  " (size / SHA-256 differ) \xE2\x80\x94 the file changed under it; rebuild it with "
                                  "read(...).validate().certify()"});
  }

  // A caller who keeps the document gets the digest of exactly the bytes
  // checked and read (taken once, whether or not a certificate needs it).
  if (r.keep_reading && !digest) digest = sha256_hex(source->bytes);

  CheckOptions options;
  options.encoding = source->read_encoding(*encoding);
  options.forced_edition = *edition;
  options.custom_dictionary = *dictionary ? &**dictionary : nullptr;
  options.include_warnings = r.include_warnings;
  options.include_fyi = r.include_fyi;
  options.check_files = r.check_files;
  std::optional<std::filesystem::path> source_path;
  if (const std::string* path = source->path()) source_path.emplace(*path);
  // The bytes become the document's text: the check holds them once.
  std::optional<ParsedFile> reading;
  auto outcome = check_owned_bytes(std::move(source_path), std::nullopt, std::move(source->bytes), options,
                                   r.certificate ? &*r.certificate : nullptr, digest ? &*digest : nullptr,
                                   r.keep_reading ? &reading : nullptr);
  if (!outcome) return unexpected(engine_failure(outcome.error()));
  Checked checked{std::move(source->name), std::move(*outcome), std::move(reading), {}};
  if (r.keep_reading) checked.sha256 = std::move(*digest);
  return checked;
}

std::string_view target_text(LocationTarget target) {
  switch (target) {
    case LocationTarget::Heading: return "heading";
    case LocationTarget::Cell: return "cell";
    case LocationTarget::Group: return "group";
    case LocationTarget::Line: break;
  }
  return "line";
}

// One Python object per distinct value for the whole findings list: many
// findings name the same group, heading, target, severity or line, and a
// shared object costs a pointer where a copy costs a whole object.
class SharedValues {
 public:
  const PyRef& text(std::string_view value) {
    auto it = texts_.find(value);
    if (it == texts_.end()) it = texts_.emplace(std::string(value), new_str(value)).first;
    return it->second;
  }
  const PyRef& number(std::uint32_t value) {
    auto it = numbers_.find(value);
    if (it == numbers_.end()) it = numbers_.emplace(value, new_uint(value)).first;
    return it->second;
  }

 private:
  std::map<std::string, PyRef, std::less<>> texts_;
  std::unordered_map<std::uint32_t, PyRef> numbers_;
};

// The keys of a finding dictionary, created once per call.
struct FindingKeys {
  PyRef rule = new_str("rule"), line = new_str("line"), group = new_str("group"), desc = new_str("desc"),
        target = new_str("target"), field_index = new_str("field_index"), heading = new_str("heading"),
        data_row = new_str("data_row"), char_span = new_str("char_span"), severity = new_str("severity");
};

void set(const PyRef& dict, const PyRef& key, const PyRef& value) {
  if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw_python_error();
}

PyRef finding_dict(const FindingKeys& k, SharedValues& shared, const PyRef& rule, const Finding& f) {
  PyRef d = created(PyDict_New());
  set(d, k.rule, rule);
  set(d, k.line, f.line ? shared.number(*f.line) : PyRef::borrow(Py_None));
  set(d, k.group, shared.text(f.group));
  set(d, k.desc, new_str(f.desc));
  const Location& at = f.location;
  if (at.target != LocationTarget::Line) set(d, k.target, shared.text(target_text(at.target)));
  if (at.field_index) set(d, k.field_index, shared.number(*at.field_index));
  if (at.heading) set(d, k.heading, shared.text(*at.heading));
  if (at.data_row) set(d, k.data_row, shared.number(*at.data_row));
  if (at.char_span) {
    PyRef span = created(PyTuple_New(2));
    PyTuple_SetItem(span.get(), 0, new_uint(at.char_span->first).release());
    PyTuple_SetItem(span.get(), 1, new_uint(at.char_span->second).release());
    set(d, k.char_span, span);
  }
  if (f.severity == Severity::Warning) set(d, k.severity, shared.text("warning"));
  if (f.severity == Severity::Fyi) set(d, k.severity, shared.text("fyi"));
  return d;
}

PyRef success_dict(Checked&& checked, bool warnings_as_errors) {
  const CheckOutcome& o = checked.outcome;
  ResultDict d = ResultDict::success();
  d.text("file", checked.source_name);
  d.text("dict_version", o.edition.text());
  d.text("resolution", resolution_text(o.resolution));
  d.object("certified", new_bool(o.certified));
  d.optional_text("revalidate_reason",
                  o.revalidate_reason ? std::optional<std::string>(o.revalidate_reason->name()) : std::nullopt);

  const CollectorPause pause;
  const FindingKeys keys;
  std::uint64_t count = 0;
  for (const auto& [key, list] : o.findings) count += list.size();
  PyRef findings = created(PyList_New(static_cast<Py_ssize_t>(count)));
  {
    SharedValues shared;
    Py_ssize_t at = 0;
    for (const auto& [key, list] : o.findings) {
      const PyRef rule = new_str(key);
      for (const Finding& f : list) {
        PyList_SetItem(findings.get(), at++, finding_dict(keys, shared, rule, f).release());  // steals
      }
    }
  }
  const TierCounts tiers = count_by_tier(o.findings, warnings_as_errors);
  d.integer("count", count);
  d.integer("errors", tiers.errors);
  d.integer("warnings", tiers.warnings);
  d.integer("fyi", tiers.fyi);
  d.valid(tiers.valid());
  d.exit_code(tiers.exit_status());
  d.object("findings", std::move(findings));
  d.text("json", findings_to_json(checked.source_name, o.findings));
  d.text("ndjson", findings_to_ndjson(o.findings));
  if (checked.reading) {
    d.text("sha256", checked.sha256);
    d.object("reading", kept_reading(std::move(*checked.reading)));
  }
  return std::move(d).finish();
}

}  // namespace

PyObject* run_check(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&] {
    Arguments a = Arguments::match(kSpec, args, nargs, kwnames);
    Request r;
    r.path = a.text_or_none(0);
    r.text = a.text_or_none(1);
    r.data = a.byte_string_or_none(2);
    r.dict_version = a.text_or_none(3);
    r.include_warnings = a.flag_or(4, false);
    r.include_fyi = a.flag_or(5, false);
    const bool warnings_as_errors = a.flag_or(6, false);
    r.check_files = a.flag_or(7, false);
    r.encoding = a.text_or_none(8);
    r.dict_path = a.text_or_none(9);
    r.dict_bytes = a.byte_string_or_none(10);
    r.dict_replace = a.flag_or(11, false);
    // The certificate stays under a shared borrow until the result is built;
    // the check itself reads a copy.
    std::optional<SharedBorrow<Sidecar>> certificate;
    if (PyObject* cert = a.instance_or_none(12, sidecar_type(), "Sidecar")) certificate.emplace(cert);
    r.strict_cert = a.flag_or(13, false);
    r.keep_reading = a.flag_or(14, false);
    if (certificate) r.certificate = **certificate;

    std::optional<Expected<Checked, Failure>> result;
    {
      ReleasedLock unlocked;
      result.emplace(check(r));
    }
    if (!*result) return failure_dict(result->error());
    return success_dict(std::move(**result), warnings_as_errors);
  });
}

}  // namespace borelith::py
