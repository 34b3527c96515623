// Assembling a ParsedFile from records as they are written, so that the
// emitter can hand the validator exactly what it wrote without parsing the
// text again.
#pragma once

#include <borelith/parse/parse_error.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/parse/records.h>
#include <borelith/platform/expected.h>
#include <borelith/platform/huge_pages.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace borelith {

enum class RecordKind { Group, Heading, Unit, Type, Data, Blank };

class DocumentBuilder {
 public:
  // The buffer records are written into; the writer appends each record's
  // bytes (terminator included) before pushing it.
  std::string text;

  // Offsets are absolute in `text`; `end` excludes the terminator. Every
  // record but a blank one is laid out by the one quoting rule: its tag (the
  // kind's own), then each field in double quotes with inner quotes doubled,
  // joined by ",".
  Expected<void, ParseError> push_record(RecordKind kind, std::size_t start, std::size_t end,
                                         const std::vector<FieldSpan>& fields);

  // Room for this many records in all, and for the current group's DATA
  // rows and their fields in all: a writer that knows how much it will write
  // spares the document's tables their growth by doubling.
  // The tables are filled whole, so they take huge pages where they can.
  void reserve_records(std::size_t records) {
    lines_.reserve(records);
    prefer_huge_pages(lines_.data(), records * sizeof(LineRecord));
  }
  void reserve_data(std::size_t rows, std::size_t fields) {
    if (current_ == nullptr) return;
    current_->rows.reserve(rows);
    current_->spans.reserve(fields);
    prefer_huge_pages(current_->rows.data(), rows * sizeof(ParsedRow));
    prefer_huge_pages(current_->spans.data(), fields * sizeof(Span));
  }

  struct Finished {
    ParsedFile doc;
    std::size_t written_len;  // the written bytes are text[0, written_len)
  };
  // The finished document's text is created as a modifiable string, so a
  // caller that holds the only reference to it (every group released) may
  // const_cast it and move the written bytes out instead of copying them.
  // Consumes the builder.
  Expected<Finished, ParseError> finish() &&;

 private:
  struct QuoteFixup {
    std::string group;
    std::size_t span_index;
    std::size_t start, end;  // the field's content, doubled quotes included
  };
  std::vector<LineRecord> lines_;
  std::vector<std::string> group_order_;
  std::vector<GroupRecord> group_records_;
  std::map<std::string, ParsedGroup, std::less<>> groups_;
  std::vector<QuoteFixup> fixups_;
  ParsedGroup* current_ = nullptr;
  std::uint32_t line_ = 0;
  std::uint32_t record_count_ = 0;
  // The largest text offset and span count a document may use; lowered only
  // by tests, which cannot write 4 GiB.
  std::uint64_t limit_ = kMaxSpanOffset;
  friend struct BuilderLimitForTests;
};

}  // namespace borelith
