#pragma once

#include <borelith/parse/records.h>

#include "input_masks.h"

namespace borelith {

// The records of one input, cut front to back as next_record cuts them,
// each with its fields: what field_spans would give for the record's raw
// bytes (offsets from the record's start). The masks the scan reads are
// worked out a stretch ahead as it moves, instead of record by record.
class RecordScanner {
 public:
  explicit RecordScanner(std::string_view input) : cursor_(input), masks_(input) {}
  RecordScanner(std::string_view input, detail::InputMasks::Form form) : cursor_(input), masks_(input, form) {}

  // Fills `rec` and `fields` with the next record; false at the end.
  bool next(RawRecord& rec, std::vector<FieldSpan>& fields);
  const RecordCursor& cursor() const { return cursor_; }

 private:
  RecordCursor cursor_;
  detail::InputMasks masks_;
};

namespace detail {
// The same scan without its shortcut for wholly quoted records, for the
// tests that compare the two.
std::optional<RawRecord> next_record_by_states(RecordCursor& cursor, std::vector<FieldSpan>& fields);
}  // namespace detail

// Appends the field's text with every doubled quote made single.
void unescape_append(std::string_view text, std::string& out);

// What one pass over the input tells the reader before it cuts records, so
// that its largest lists are sized once instead of grown (growing briefly
// holds the old and the new list): how many line feeds the input holds, and
// the stretches that begin where a line opens with "GROUP" after a line
// feed, with the commas and line feeds in each (a stretch's DATA rows have
// no more cells than its commas), and whether every byte is ASCII. The
// '","' joints of a stretch count the cells its wholly quoted DATA rows
// have, plus one for each joint of its other rows or inside a cell.
struct InputSurvey {
  struct Stretch {
    std::size_t start = 0;
    std::size_t commas = 0;
    std::size_t joints = 0;
    std::size_t line_feeds = 0;
  };
  std::size_t line_feeds = 0;
  std::vector<Stretch> stretches;  // the first starts at 0
  bool ascii = true;               // no byte above 0x7F
};

InputSurvey survey_input(std::string_view input);

namespace detail {
// The survey's pass in a given form, for the tests that compare them:
// thirty-two bytes at a time (only where cpu_has_avx2()), sixteen, or one.
enum class SurveyForm { Wide, Narrow, Bytes };
InputSurvey survey_input_in(std::string_view input, SurveyForm form);
}  // namespace detail

}  // namespace borelith
