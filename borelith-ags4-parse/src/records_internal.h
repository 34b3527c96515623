#pragma once

#include <borelith/parse/records.h>

namespace borelith {

// next_record that also fills `fields` with what field_spans would give for
// the record's raw bytes (offsets from the record's start).
std::optional<RawRecord> next_record_with_fields(RecordCursor& cursor, std::vector<FieldSpan>& fields);

}  // namespace borelith
