// The AutoFix driver behind fix_file: validate, plan, filter, render,
// validate again.
#include <borelith/validator/autofix.h>

#include <borelith/platform/encoding.h>
#include <borelith/validator/rule_runner.h>
#include <borelith/validator/validate.h>

#include <algorithm>

namespace borelith {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One validation of a parsed document against the standard tables.
struct Judged {
  ParsedFile doc;
  FindingsMap findings;
  DictVersion edition;
  EditionResolution resolution;
};

Expected<Judged, EngineError> judge(std::string_view bytes, const Encoding& encoding, const CheckOptions& options) {
  auto doc = decode_source(bytes, encoding);
  if (!doc) return unexpected(std::move(doc).error());
  const std::optional<std::string> declared = tran_ags_value(*doc);
  auto resolved =
      resolve_edition(options.forced_edition, declared ? std::optional<std::string_view>(*declared) : std::nullopt);
  if (!resolved) return unexpected(std::move(resolved).error());
  Judged out{std::move(*doc), {}, resolved->first, resolved->second};
  run_rules(out.doc, DictView{out.edition}, options, out.findings);
  return out;
}

bool lists(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The source as UTF-8, decoded as its own byte-order mark says, else with
// the caller's encoding; the mark itself is not part of the text.
std::string decode_by_mark(std::string_view source, const Encoding& fallback) {
  const Encoding* enc = &fallback;
  if (source.starts_with(kUtf8Bom)) {
    enc = &encoding_of(EncodingId::Utf8);
    source.remove_prefix(3);
  } else if (source.starts_with("\xFF\xFE")) {
    enc = &encoding_of(EncodingId::Utf16Le);
    source.remove_prefix(2);
  } else if (source.starts_with("\xFE\xFF")) {
    enc = &encoding_of(EncodingId::Utf16Be);
    source.remove_prefix(2);
  }
  std::string text;
  Decoder(*enc).decode_append(source, text);
  return text;
}

// The source unchanged when it is UTF-8 already; otherwise decoded with the
// caller's encoding, a leading UTF-8 mark dropped.
std::string unchanged_as_utf8(std::string_view source, const Encoding& encoding) {
  if (encoding.id == EncodingId::Utf8 && is_valid_utf8(source)) return std::string(source);
  if (source.starts_with(kUtf8Bom)) source.remove_prefix(3);
  std::string text;
  Decoder(encoding).decode_append(source, text);
  return text;
}

}  // namespace

std::string_view AutoFixError::error_kind() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->error_kind();
  return "bad_args";
}

int AutoFixError::exit_code() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->exit_code();
  return 5;
}

std::string AutoFixError::message() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->message();
  return recode_error_message(std::get<RecodeError>(error));
}

Expected<AutoFixOutcome, AutoFixError> autofix_document(std::string_view source, const CheckOptions& options,
                                                        const AutoFixRequest& request) {
  const bool had_bom = source.starts_with(kUtf8Bom);
  const Encoding& encoding = *options.encoding;
  auto first = judge(source, encoding, options);
  if (!first) return unexpected(AutoFixError{std::move(first).error()});
  const DictView view{first->edition};

  std::vector<FixRecord> fixes = plan_fixes(first->doc, first->findings, view);
  AutoFixOutcome out;
  if (!request.recode.empty() || request.on_code_case == CodeCaseMode::Standard) {
    auto recoded = fix_abbr_codes(first->doc, view, request.recode, request.on_code_case);
    if (!recoded) return unexpected(AutoFixError{std::move(recoded).error()});
    out.skipped = std::move(recoded->skipped);
    if (recoded->record) fixes.push_back(std::move(*recoded->record));
  }

  if (request.only || !request.exclude.empty()) {
    std::erase_if(fixes, [&](const FixRecord& f) {
      const std::string_view id = rule_id(f);
      return (request.only && !lists(*request.only, id)) || lists(request.exclude, id);
    });
  }
  if (!request.include_risky) {
    out.risky_available = static_cast<std::uint64_t>(std::count_if(fixes.begin(), fixes.end(),
                                                                   [](const FixRecord& f) { return f.risk; }));
    std::erase_if(fixes, [](const FixRecord& f) { return f.risk; });
  }

  if (fixes.empty()) {
    out.fixed = unchanged_as_utf8(source, encoding);
    out.findings = std::move(first->findings);
    out.edition = first->edition;
    out.resolution = first->resolution;
    return out;
  }
  // The first pass is no longer needed: free it before the second.
  first->doc = ParsedFile{};
  first->findings.clear();

  FixedText rendered = fix_text(decode_by_mark(source, encoding), had_bom, fixes);
  auto second = judge(rendered.text, encoding_of(EncodingId::Utf8), options);
  if (!second) return unexpected(AutoFixError{std::move(second).error()});

  for (std::size_t i = 0; i < fixes.size(); ++i) {
    (rendered.took_effect[i] ? out.applied : out.not_applied).push_back(std::move(fixes[i]));
  }
  out.fixed = std::move(rendered.text);
  out.findings = std::move(second->findings);
  out.edition = second->edition;
  out.resolution = second->resolution;
  return out;
}

}  // namespace borelith
