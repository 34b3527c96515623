// Assembles the document the emitter has written, record by record.
#include <borelith/parse/builder.h>
#include <borelith/platform/encoding.h>

#include <cstring>
#include <stdexcept>

namespace borelith {

// Advances the line count past the record's bytes [start, end) in `text`, stores its LineRecord,
// and files its fields under the group most recently opened. A record ending past limit_ is
// refused as too large before the range is checked, and a range outside the written text throws.
Expected<void, ParseError> DocumentBuilder::push_record(RecordKind kind, std::size_t start, std::size_t end,
                                                        const std::vector<FieldSpan>& fields) {
  if (end > limit_) return unexpected(ParseError::too_large());
  if (start > end || end > text.size()) throw std::logic_error("a pushed record lies within the written text");

  // `line` is the record's own line and line_ the line the previous record ended on. For example,
  // with line_ = 4 and one CRLF inside the record, line = 5, breaks = 1 and line_ becomes 6.
  const std::uint32_t line = line_ + 1;
  std::uint32_t breaks = 0;
  // Writers seldom put a line break inside a record: look for one with
  // memchr before walking the bytes.
  const char* record = text.data() + start;
  const bool any_break = std::memchr(record, '\r', end - start) != nullptr ||
                         std::memchr(record, '\n', end - start) != nullptr;
  // With no break found, i starts at `end` and the loop does nothing.
  for (std::size_t i = any_break ? start : end; i < end; ++i) {
    if (text[i] == '\r') {
      ++breaks;
      // A CR followed by LF is one break: the LF is stepped over.
      if (i + 1 < end && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      ++breaks;
    }
  }
  line_ = line + breaks;
  ++record_count_;
  // Laid out by the one quoting rule, a record without a line break inside
  // is what the reader calls plain: the line checks need not read it again.
  lines_.push_back(LineRecord{line, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), true,
                              kind != RecordKind::Blank && !any_break});

  // Copies each field out of the text, unescaping doubled quotes; the first field that is not
  // valid UTF-8 fails the whole record.
  auto texts = [&]() -> Expected<std::vector<std::string>, ParseError> {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (const FieldSpan& f : fields) {
      const std::string_view raw = std::string_view(text).substr(f.start, f.end - f.start);
      if (!is_valid_utf8(raw)) return unexpected(ParseError::not_utf8());
      out.push_back(f.doubled ? unescape_field(raw) : std::string(raw));
    }
    return out;
  };

  switch (kind) {
    // The code is the first field's text, or empty when the record has no fields. Every GROUP
    // record gets a GroupRecord, but a repeated code reuses its ParsedGroup, whose offset and line
    // stay those of the first.
    case RecordKind::Group: {
      std::string code;
      if (!fields.empty()) {
        auto t = texts();
        if (!t) return unexpected(std::move(t.error()));
        code = std::move(t->front());
      }
      group_records_.push_back(GroupRecord{code, start, line});
      auto it = groups_.find(code);
      if (it == groups_.end()) {
        group_order_.push_back(code);
        ParsedGroup g;
        g.code = code;
        g.group_offset = start;
        g.group_line = line;
        it = groups_.emplace(std::move(code), std::move(g)).first;
      }
      current_ = &it->second;
      break;
    }
    case RecordKind::Heading:
    case RecordKind::Unit:
    case RecordKind::Type: {
      auto t = texts();
      if (!t) return unexpected(std::move(t.error()));
      // The fields were already checked above, so a record before any GROUP still fails on bad
      // UTF-8 before it is dropped.
      if (current_ == nullptr) break;
      // A later HEADING, UNIT or TYPE row in the same group replaces the earlier one's fields.
      if (kind == RecordKind::Heading) {
        current_->headings = std::move(*t);
        current_->heading_line = line;
      } else if (kind == RecordKind::Unit) {
        current_->units = std::move(*t);
        current_->unit_line = line;
      } else {
        current_->types = std::move(*t);
        current_->type_line = line;
      }
      break;
    }
    case RecordKind::Data: {
      if (current_ == nullptr) break;
      auto& spans = current_->spans;
      // The count is checked before this row's spans are added, so one row may carry spans past
      // limit_.
      if (spans.size() > limit_) return unexpected(ParseError::too_large());
      // Every field, the first included, becomes a cell of the row, starting at the group's
      // current span count.
      const ParsedRow row{line, static_cast<std::uint32_t>(spans.size()), static_cast<std::uint32_t>(fields.size())};
      for (const FieldSpan& f : fields) {
        // A doubled field has no in-place span. It gets a {0, 0} placeholder and a fixup naming
        // its group and span index, which finish() fills.
        if (f.doubled) {
          fixups_.push_back(QuoteFixup{current_->code, spans.size(), f.start, f.end});
          spans.push_back(Span{0, 0});
        } else {
          spans.push_back(Span{f.start, f.end});
        }
      }
      current_->rows.push_back(row);
      break;
    }
    case RecordKind::Blank:
      break;
  }
  return {};
}

// Needs at least one group and a text that is valid UTF-8 as a whole. It appends each fixup's
// unescaped copy after the written text and points the span at it, then moves everything into the
// document.
Expected<DocumentBuilder::Finished, ParseError> DocumentBuilder::finish() && {
  if (group_order_.empty()) return unexpected(ParseError::not_ags4("no GROUP rows found"));
  if (!is_valid_utf8(text)) return unexpected(ParseError::not_utf8());
  const std::size_t written_len = text.size();
  // For example, with a 100-byte written text and a field `a""b`, the copy `a"b` is appended: the
  // span becomes {100, 103} and the text is 103 bytes.
  for (const QuoteFixup& fix : fixups_) {
    std::string copy = unescape_field(std::string_view(text).substr(fix.start, fix.end - fix.start));
    // Checked before appending, so the text never grows past limit_.
    if (text.size() + copy.size() > limit_) return unexpected(ParseError::too_large());
    auto it = groups_.find(fix.group);
    if (it == groups_.end() || fix.span_index >= it->second.spans.size()) {
      throw std::logic_error("a fixup names the group that recorded it");
    }
    const auto at = static_cast<std::uint32_t>(text.size());
    text += copy;
    it->second.spans[fix.span_index] = Span{at, static_cast<std::uint32_t>(text.size())};
  }
  Finished out;
  out.written_len = written_len;
  ParsedFile& doc = out.doc;
  // A modifiable string behind the const view: the writer holding the only
  // reference may take its output back (see Finished).
  doc.text = std::make_shared<std::string>(std::move(text));
  doc.group_order = std::move(group_order_);
  doc.group_records = std::move(group_records_);
  doc.lines = std::move(lines_);
  doc.groups = std::move(groups_);
  // Every group shares the one text string.
  for (auto& [code, g] : doc.groups) g.text = doc.text;
  // The length before the appended copies, the same value as written_len.
  doc.source_len = written_len;
  doc.record_count = record_count_;
  doc.had_bom = false;
  doc.source_true = true;
  return out;
}

}  // namespace borelith
