// Fixed text rendering: the one place where planned repairs touch text.
// Records are walked once; records without edits are copied unchanged, and
// the edits of a record apply from right to left so that an applied edit
// never moves the positions of those still to come.
#include <borelith/validator/fixes.h>

#include "fixes_internal.h"

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace borelith {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using detail::EditRef;

bool deletes_record(const FixRecord& fix, const FixEdit& e) {
  return fix.kind == FixKind::RecodeAbbreviation && e.start == 0 && e.new_text.empty() &&
         e.end == char_count(e.old_text);
}

std::string_view terminator_text(Terminator t) {
  switch (t) {
    case Terminator::CrLf: return "\r\n";
    case Terminator::Lf: return "\n";
    case Terminator::Cr: return "\r";
    case Terminator::EndOfInput: break;
  }
  return {};
}

}  // namespace

namespace detail {

void apply_record_edits(std::string_view content, std::vector<EditRef> edits, std::vector<bool>* took_effect,
                        std::string& out) {
  const CharOffsets at(content);
  const std::size_t count = at.size() - 1;
  std::vector<PlacedEdit> placed;
  placed.reserve(edits.size());
  for (const EditRef& ref : edits) {
    const FixEdit& e = *ref.edit;
    if (e.start > e.end || e.end > count) continue;
    const std::size_t begin = at[e.start], end = at[e.end];
    if (content.substr(begin, end - begin) == e.old_text) placed.push_back(PlacedEdit{begin, end, ref});
  }
  apply_placed_edits(content, std::move(placed), took_effect, out);
}

void apply_placed_edits(std::string_view content, std::vector<PlacedEdit> edits, std::vector<bool>* took_effect,
                        std::string& out) {
  std::stable_sort(edits.begin(), edits.end(), [](const PlacedEdit& a, const PlacedEdit& b) { return a.begin > b.begin; });
  // Made edits, rightmost first; every one lies left of the one before,
  // so the original offsets stay valid for the rest.
  std::vector<const PlacedEdit*> made;
  std::size_t bound = content.size();
  for (const PlacedEdit& e : edits) {
    if (e.end > bound) continue;
    made.push_back(&e);
    bound = e.begin;
    if (took_effect) (*took_effect)[e.ref.fix] = true;
  }
  std::size_t pos = 0;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    const PlacedEdit& e = **it;
    out.append(content.substr(pos, e.begin - pos));
    out += e.ref.edit->new_text;
    pos = e.end;
  }
  out.append(content.substr(pos));
}

}  // namespace detail

FixedText fix_text(std::string_view text, bool had_bom, std::span<const FixRecord> fixes) {
  FixedText result;
  result.took_effect.assign(fixes.size(), false);
  bool crlf = false;
  bool strip_bom = false;
  std::unordered_map<std::uint32_t, std::vector<EditRef>> by_line;
  std::unordered_map<std::uint32_t, std::vector<EditRef>> deletions;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const FixRecord& fix = fixes[i];
    if (fix.kind == FixKind::NormalizeCrlf) {
      crlf = true;
      result.took_effect[i] = true;
    } else if (fix.kind == FixKind::StripBom) {
      strip_bom = true;
      result.took_effect[i] = true;
    }
    for (const FixEdit& e : fix.edits) {
      (deletes_record(fix, e) ? deletions : by_line)[e.line].push_back(EditRef{i, &e});
    }
  }

  // The records with their edits made; the text itself when nothing
  // changes a record. The line-ending repair writes every record terminator
  // as CR LF and drops the blank records at the end; breaks inside quoted
  // cells belong to the records and are left to the embedded-break repair.
  std::string edited;
  std::string_view body = text;
  if (crlf || !by_line.empty() || !deletions.empty()) {
    edited.reserve(text.size() + (crlf ? text.size() / 16 + 2 : 0));
    std::string scratch;
    std::size_t blank_records = 0;  // held back until a record follows them
    // Records are cut as the reader cut them: with a mark that stays in
    // front, which decides where line 1 ends when it opens a quote.
    std::string marked;
    std::string_view cut = text;
    if (had_bom && !strip_bom) {
      marked.reserve(kBom.size() + text.size());
      marked.append(kBom).append(text);
      cut = marked;
    }
    RecordCursor cursor(cut);
    while (auto rec = next_record(cursor)) {
      std::string_view content = cut.substr(rec->start, rec->content_end - rec->start);
      if (rec->start == 0 && cut.size() != text.size()) content.remove_prefix(kBom.size());
      if (auto d = deletions.find(rec->line); d != deletions.end()) {
        const auto hit = std::find_if(d->second.begin(), d->second.end(),
                                      [&](const EditRef& r) { return r.edit->old_text == content; });
        if (hit != d->second.end()) {
          result.took_effect[hit->fix] = true;
          continue;
        }
      }
      if (auto e = by_line.find(rec->line); e != by_line.end()) {
        scratch.clear();
        detail::apply_record_edits(content, e->second, &result.took_effect, scratch);
        content = scratch;
      }
      if (!crlf) {
        edited.append(content);
        edited.append(terminator_text(rec->terminator));
      } else if (content.empty()) {
        ++blank_records;
      } else {
        for (; blank_records > 0; --blank_records) edited.append("\r\n");
        edited.append(content);
        edited.append("\r\n");
      }
    }
    if (crlf && edited.empty()) edited = "\r\n";
    body = edited;
  }

  // The byte-order mark goes back in front unless a fix strips it. It holds
  // no line break, so the line-ending repair leaves it as it is.
  std::string& out = result.text;
  if (strip_bom) {
    if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  } else if (had_bom && !body.starts_with(kBom)) {
    out = kBom;
  }
  if (out.empty() && body.size() == edited.size() && !edited.empty()) {
    out = std::move(edited);  // the edited text as it is: no second copy
  } else {
    out.append(body);
  }
  return result;
}

}  // namespace borelith
