// The compatibility writer: the all-text frames of the scripting layer's
// compatibility tables written back as AGS4, verbatim, record by record,
// with no validation, reordering or synthesis. Plain C++, no interpreter:
// the native tests reach it directly.
//
// A frame is an Arrow table whose first column holds each record's tag
// (UNIT, TYPE, DATA) and whose column names are the group's HEADING record
// ("HEADING" first, then the headings); only positions matter, no name or
// tag is looked at. For each (code, table), in order: one empty line before
// every group but the first, the record GROUP, code; the names row; then one
// record per table row, batch after batch. One empty line follows the last
// group; no tables give no bytes at all.
//
// Cell texts, a null being the empty text whatever the type:
//   Boolean               "True", "False"
//   integers              decimal digits, "-" before a negative value
//   Float32, Float64      the value widened to 64 bits: "3.0" for a whole
//                         number below 1e16 in magnitude ("-0.0" too),
//                         otherwise the shortest decimal that reads back as
//                         it, positional ("2.5", "0.0000001",
//                         "10000000000000000"); "NaN", "inf", "-inf"
//   Utf8, LargeUtf8       the text as stored
//   every other type      the value formatter's text (arrow_value_text.h)
// A value the formatter has no text for refuses the emit (EmitError
// ValueWithoutText, naming group, column, type and row).
#pragma once

#include <cstddef>
#include <span>

#include <borelith/emit/record_writer.h>

#include "group_table.h"

namespace borelith::py {

// Writes the groups into `sink`; the first refusal (a record holding CR or
// LF, a value without text) or sink failure ends the writing, with part of
// the output possibly in the sink.
Expected<void, EmitError> write_compat_groups(RecordSink& sink, std::span<const GroupTable> tables);

// About the bytes write_compat_groups writes (exact for text tables without
// quotes), to size a buffer once.
std::size_t compat_size_estimate(std::span<const GroupTable> tables);

}  // namespace borelith::py
