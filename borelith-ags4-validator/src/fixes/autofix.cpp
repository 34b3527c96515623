// The AutoFix driver behind fix_file: validate, plan, filter, render,
// validate again.
#include <borelith/validator/autofix.h>

#include <borelith/parse/records.h>
#include <borelith/platform/encoding.h>
#include <borelith/platform/unicode.h>  // quoted_form
#include <borelith/validator/rule_runner.h>
#include <borelith/validator/validate.h>

#include <algorithm>
#include <optional>
#include <span>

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

// Fails only when TRAN_AGS names an edition that is not supported.
Expected<Judged, EngineError> judge(ParsedFile doc, const CheckOptions& options) {
  const std::optional<std::string> declared = tran_ags_value(doc);
  auto resolved =
      resolve_edition(options.forced_edition, declared ? std::optional<std::string_view>(*declared) : std::nullopt);
  if (!resolved) return unexpected(std::move(resolved).error());
  Judged out{std::move(doc), {}, resolved->first, resolved->second};
  run_rules(out.doc, DictView{out.edition}, options, out.findings);
  return out;
}

// The lines of TRAN's HEADING row and first DATA row, which TRAN_AGS is
// read from; none without a TRAN group.
std::vector<std::uint32_t> tran_ags_lines(const ParsedFile& doc) {
  std::vector<std::uint32_t> lines;
  if (const ParsedGroup* tran = doc.group("TRAN")) {
    if (tran->heading_line) lines.push_back(*tran->heading_line);
    if (!tran->rows.empty()) lines.push_back(tran->rows.front().line);
  }
  return lines;
}

// The ids of the applied fixes with an edit on one of `lines`, each once.
std::vector<std::string> rules_editing(std::span<const FixRecord> fixes, const std::vector<bool>& took_effect,
                                       const std::vector<std::uint32_t>& lines) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!took_effect[i]) continue;
    const bool edits_line = std::any_of(fixes[i].edits.begin(), fixes[i].edits.end(), [&](const FixEdit& e) {
      return std::find(lines.begin(), lines.end(), e.line) != lines.end();
    });
    const std::string_view id = rule_id(fixes[i]);
    if (edits_line && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  }
  return ids;
}

bool lists(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The source as the reader decoded it, in UTF-8, without the byte-order
// mark the reader skipped. The fixes were planned against this text; any
// other decoding of the same bytes (by the source's own mark, say) would
// render them into different text. A wide encoding is decoded whole and its
// mark read as U+FEFF, as the reader does; any other is decoded a record at a
// time, cut from the raw bytes, so that no decoder state crosses a record
// boundary here that did not cross it there.
struct SourceText {
  std::string text;
  bool utf8_mark = false;  // the source bytes began with EF BB BF, skipped
  bool wide_mark = false;  // the decoded wide text began with U+FEFF, skipped
  // A mark was skipped, and removing it changes where line 1 ends.
  bool mark_holds_line1 = false;
};

// Whether the mark the reader skipped changes where `text`'s first record
// ends. The reader cuts that record with the mark in front, so a quote that
// opens line 1 quotes nothing; without the mark, a quote line 1 never closes
// runs on over the rows below. Such a mark has to stay, whatever encoding it
// came in.
bool mark_holds_first_record(std::string_view text) {
  RecordCursor bare(text);
  const auto without = next_record(bare);
  if (!without) return false;
  std::string marked(kUtf8Bom);
  marked.append(text.substr(0, without->next));
  RecordCursor with_mark(marked);
  const auto with = next_record(with_mark);
  return !with || with->content_end != kUtf8Bom.size() + without->content_end;
}

SourceText text_as_read(std::string_view source, const Encoding& encoding) {
  SourceText out;
  Decoder decoder(encoding);
  if (encoding_is_wide(encoding)) {
    decoder.decode_append(source, out.text);
    out.wide_mark = out.text.starts_with(kUtf8Bom);
    if (out.wide_mark) out.text.erase(0, kUtf8Bom.size());
  } else {
    out.utf8_mark = source.starts_with(kUtf8Bom);
    if (encoding.id == EncodingId::Utf8 && is_valid_utf8(source)) {
      out.text = source.substr(out.utf8_mark ? kUtf8Bom.size() : 0);
    } else {
      out.text.reserve(source.size() + source.size() / 2);
      RecordCursor cursor(source);
      while (auto rec = next_record(cursor)) {
        std::string_view content = source.substr(rec->start, rec->content_end - rec->start);
        if (rec->start == 0 && out.utf8_mark) content.remove_prefix(kUtf8Bom.size());
        decoder.decode_append(content, out.text);
        out.text.append(source.substr(rec->content_end, rec->next - rec->content_end));
      }
    }
  }
  out.mark_holds_line1 = (out.utf8_mark || out.wide_mark) && mark_holds_first_record(out.text);
  return out;
}

}  // namespace

std::string_view AutoFixError::error_kind() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->error_kind();
  if (std::holds_alternative<EditionLostByFixes>(error)) return "unsupported_edition";
  return "bad_args";
}

int AutoFixError::exit_code() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->exit_code();
  if (std::holds_alternative<EditionLostByFixes>(error)) return 4;
  return 5;
}

std::string AutoFixError::message() const {
  if (const auto* e = std::get_if<EngineError>(&error)) return e->message();
  if (const auto* lost = std::get_if<EditionLostByFixes>(&error)) {
    std::string text = "nothing was fixed: the fixes would make TRAN_AGS name AGS edition " +
                       quoted_form(lost->found) + ", which is not supported (the document as given is checked under " +
                       std::string(lost->source_edition.text()) + ")";
    if (lost->rules.empty()) return text;
    text += lost->rules.size() == 1 ? "; exclude rule " : "; exclude rules ";
    for (std::size_t i = 0; i < lost->rules.size(); ++i) {
      if (i > 0) text += i + 1 == lost->rules.size() ? " and " : ", ";
      text += lost->rules[i];
    }
    return text + " to keep TRAN_AGS as it is";
  }
  return recode_error_message(std::get<RecodeError>(error));
}

Expected<AutoFixOutcome, AutoFixError> autofix_document(std::string_view source, const CheckOptions& options,
                                                        const AutoFixRequest& request) {
  const Encoding& encoding = *options.encoding;
  auto parsed = decode_source(source, encoding);
  if (!parsed) return unexpected(AutoFixError{std::move(parsed).error()});
  auto first = judge(std::move(*parsed), options);
  if (!first) return unexpected(AutoFixError{std::move(first).error()});
  const DictView view{first->edition};

  // The text the reader decoded, worked out once and only where it is needed.
  std::optional<SourceText> read;
  const auto as_read = [&]() -> SourceText& {
    if (!read) read = text_as_read(source, encoding);
    return *read;
  };

  std::vector<FixRecord> fixes = plan_fixes(first->doc, first->findings, view);
  // A mark whose removal would change where line 1 ends stays, and its
  // finding with it: stripped, it would join rows below into one cell.
  const auto strip = std::find_if(fixes.begin(), fixes.end(),
                                  [](const FixRecord& f) { return f.kind == FixKind::StripBom; });
  if (strip != fixes.end() && as_read().mark_holds_line1) fixes.erase(strip);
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
    if (encoding.id == EncodingId::Utf8 && is_valid_utf8(source)) {
      out.fixed = source;
    } else {
      // A wide encoding's mark stays, written as the UTF-8 mark; a UTF-8
      // mark in front of another encoding's text only where line 1 needs it.
      SourceText& text = as_read();
      const bool mark = text.wide_mark || (text.utf8_mark && text.mark_holds_line1);
      out.fixed = mark ? std::string(kUtf8Bom) + text.text : std::move(text.text);
    }
    out.findings = std::move(first->findings);
    out.edition = first->edition;
    out.resolution = first->resolution;
    return out;
  }
  // The first pass is no longer needed: free it before the second.
  const std::vector<std::uint32_t> tran_lines = tran_ags_lines(first->doc);
  first->doc = ParsedFile{};
  first->findings.clear();

  FixedText rendered = [&] {
    // The output is UTF-8: a UTF-8 mark is written back unless a fix strips
    // it, a wide encoding's mark only where line 1 needs it.
    const SourceText& text = as_read();
    return fix_text(text.text, text.utf8_mark || (text.wide_mark && text.mark_holds_line1), fixes);
  }();
  read.reset();
  auto reparsed = decode_source(rendered.text, encoding_of(EncodingId::Utf8));
  if (!reparsed) return unexpected(AutoFixError{std::move(reparsed).error()});
  // The fixed text's edition is read from its own TRAN_AGS, as a later check
  // of it would read it. Should a fix have made that name an edition that is
  // not supported (a break or a full-width digit taken out of "3.1"), the
  // output would be a document that no check accepts: refuse, and say why.
  auto second = judge(std::move(*reparsed), options);
  if (!second) {
    return unexpected(AutoFixError{EditionLostByFixes{std::move(second).error().subject, first->edition,
                                                      rules_editing(fixes, rendered.took_effect, tran_lines)}});
  }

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
