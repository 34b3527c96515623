// Fixed text rendering: the one place where planned repairs touch text.
// Records are walked once; records without edits are copied unchanged, and
// the edits of a record apply from right to left so that an applied edit
// never moves the positions of those still to come.
#include <borelith/validator/fixes.h>

#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace borelith {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct EditRef {
  std::size_t fix;  // index of the fix it belongs to
  const FixEdit* edit;
};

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

// Applies one record's edits (in ledger order) to its content; marks the
// fixes whose edits applied.
void apply_edits(std::string_view content, std::vector<EditRef> edits, std::vector<bool>& took_effect,
                 std::string& out) {
  // Byte offset of every character position, and one past the last.
  std::vector<std::size_t> at;
  at.reserve(content.size() + 1);
  for (std::size_t i = 0; i < content.size(); ++i) {
    if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80) at.push_back(i);
  }
  at.push_back(content.size());
  const std::size_t count = at.size() - 1;

  std::stable_sort(edits.begin(), edits.end(),
                   [](const EditRef& a, const EditRef& b) { return a.edit->start > b.edit->start; });
  // Applied edits, rightmost first; every one lies left of the one before,
  // so the original offsets stay valid for the rest.
  std::vector<const FixEdit*> applied;
  std::uint64_t bound = std::numeric_limits<std::uint32_t>::max();
  for (const EditRef& ref : edits) {
    const FixEdit& e = *ref.edit;
    if (e.end > bound || e.start > e.end || e.end > count) continue;
    if (content.substr(at[e.start], at[e.end] - at[e.start]) != e.old_text) continue;
    applied.push_back(&e);
    bound = e.start;
    took_effect[ref.fix] = true;
  }
  std::size_t pos = 0;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    const FixEdit& e = **it;
    out.append(content.substr(pos, at[e.start] - pos));
    out += e.new_text;
    pos = at[e.end];
  }
  out.append(content.substr(pos));
}

// `text` with every CR LF, lone CR and lone LF written as CR LF and the
// trailing line breaks collapsed into one final CR LF, appended to `out`.
void append_with_crlf(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  LinePieceCursor cursor{text};
  bool first = true;
  while (auto piece = next_line_piece(cursor)) {
    if (!first) out += "\r\n";
    first = false;
    out += *piece;
  }
  while (out.ends_with("\r\n")) out.resize(out.size() - 2);
  out += "\r\n";
}

}  // namespace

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

  // The records with their edits made; the text itself when no record has
  // any.
  std::string edited;
  std::string_view body = text;
  if (!by_line.empty() || !deletions.empty()) {
    edited.reserve(text.size());
    RecordCursor cursor(text);
    while (auto rec = next_record(cursor)) {
      const std::string_view content = text.substr(rec->start, rec->content_end - rec->start);
      if (auto d = deletions.find(rec->line); d != deletions.end()) {
        const auto hit = std::find_if(d->second.begin(), d->second.end(),
                                      [&](const EditRef& r) { return r.edit->old_text == content; });
        if (hit != d->second.end()) {
          result.took_effect[hit->fix] = true;
          continue;
        }
      }
      if (auto e = by_line.find(rec->line); e != by_line.end()) {
        apply_edits(content, e->second, result.took_effect, edited);
      } else {
        edited.append(content);
      }
      edited.append(terminator_text(rec->terminator));
    }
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
  if (crlf) {
    append_with_crlf(body, out);
  } else {
    out.append(body);
  }
  return result;
}

}  // namespace borelith
