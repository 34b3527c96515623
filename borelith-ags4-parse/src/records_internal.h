#pragma once

#include <borelith/parse/records.h>

namespace borelith {

// next_record that also fills `fields` with what field_spans would give for
// the record's raw bytes (offsets from the record's start).
std::optional<RawRecord> next_record_with_fields(RecordCursor& cursor, std::vector<FieldSpan>& fields);

// Appends the field's text with every doubled quote made single.
void unescape_append(std::string_view text, std::string& out);

// How many line feeds the input holds.
std::size_t count_line_feeds(std::string_view input);

}  // namespace borelith
