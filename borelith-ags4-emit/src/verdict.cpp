// Document assembly: the written document judged by the validator, then
// reported, refused (strict) or fixed once (autofix).
#include <borelith/platform/encoding.h>
#include <borelith/validator/file_folder.h>
#include <borelith/validator/rule_runner.h>
#include <borelith/validator/validate.h>

#include "emit_state_internal.h"

namespace borelith {
namespace {

// Error-tier findings only, the emit's edition, no custom dictionary, no
// FILE/ folder (an emitted document has no source path).
FindingsMap judge(const ParsedFile& doc, DictVersion edition) {
  CheckOptions options;
  options.forced_edition = edition;
  FindingsMap findings;
  run_rules(doc, DictView{edition}, options, findings);
  check_file_folder(doc, nullptr, findings);
  return findings;
}

std::size_t error_count(const FindingsMap& findings) {
  std::size_t n = 0;
  for (const auto& [key, list] : findings) {
    for (const Finding& f : list) n += f.severity == Severity::Error ? 1 : 0;
  }
  return n;
}

}  // namespace

std::string output_bytes(DocumentBuilder::Finished written) {
  // The text holds the output followed by unescaped cell copies. Once the
  // groups have let go of it, the builder's modifiable string is taken over
  // and cut; a text still shared elsewhere is copied.
  SharedText text = std::move(written.doc.text);
  written.doc = ParsedFile{};
  if (text.use_count() != 1) return text->substr(0, written.written_len);
  std::string& owned = const_cast<std::string&>(*text);
  owned.resize(written.written_len);
  return std::move(owned);
}

Expected<EmitOutcome, EmitError> assemble_document(EmitState state) {
  const DictVersion edition = state.options.edition;
  const EmitMode mode = state.options.mode;
  auto written = write_document(std::move(state));
  if (!written) return unexpected(std::move(written).error());
  FindingsMap findings = judge(written->doc, edition);

  if (mode == EmitMode::Strict && error_count(findings) > 0) {
    return unexpected(EmitError::strict_rejected(std::move(findings)));
  }
  std::vector<FixRecord> fixes;
  if (mode == EmitMode::Autofix) {
    fixes = plan_fixes(written->doc, findings, DictView{edition});
    std::erase_if(fixes, [](const FixRecord& f) { return f.risk; });
  }
  if (fixes.empty()) {
    EmitOutcome outcome;
    outcome.output = output_bytes(std::move(*written));
    outcome.findings = std::move(findings);
    return outcome;
  }

  findings.clear();
  // Where the first fix of each kind lies, found while the written document
  // is at hand; it goes before the fixed text is made.
  std::vector<FixKindCount> planned = count_fix_kinds(fixes);
  std::vector<FixSite> planned_sites;
  for (const FixKindCount& k : planned) planned_sites.push_back(fix_site(written->doc, fixes[k.first]));
  FixedText fixed = fix_text(std::string_view(*written->doc.text).substr(0, written->written_len), false, fixes);
  written->doc = ParsedFile{};
  auto reparsed = decode_source(fixed.text, encoding_of(EncodingId::Utf8));
  if (!reparsed) return unexpected(EmitError::verdict_failed(reparsed.error().message()));

  EmitOutcome outcome;
  outcome.findings = judge(*reparsed, edition);
  // Only fixes that changed the text are listed and counted. A kind whose
  // first planned fix did not apply (an overlapping edit) has no site.
  std::vector<std::size_t> applied_from;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!fixed.took_effect[i]) continue;
    outcome.applied.push_back(std::move(fixes[i]));
    applied_from.push_back(i);
  }
  outcome.fixes_applied = outcome.applied.size();
  for (const FixKindCount& k : count_fix_kinds(outcome.applied)) {
    EmitOutcome::AppliedKind kind{k, {}};
    for (std::size_t p = 0; p < planned.size(); ++p) {
      if (planned[p].kind == k.kind && planned[p].first == applied_from[k.first]) kind.site = planned_sites[p];
    }
    outcome.applied_kinds.push_back(std::move(kind));
  }
  outcome.output = std::move(fixed.text);
  return outcome;
}

}  // namespace borelith
