// Writing a parsed document back out as AGS4, in the one output form of the
// system (record_writer.h): the re-emit behind Reading.emit. Nothing is
// judged, ordered, synthesised or re-rendered; cells are written as the
// reader stored them (quotes the source doubled are single in the parse and
// doubled again on the way out), so every DATA value comes out as the source
// held it.
#pragma once

#include <borelith/emit/emit_error.h>
#include <borelith/emit/record_writer.h>
#include <borelith/parse/parsed_file.h>
#include <borelith/platform/expected.h>

namespace borelith {

// Writes every group of `doc` in the order of its first GROUP row, one empty
// line before every group but the first, each as: its GROUP record; HEADING
// and every heading; UNIT and TYPE with exactly one field per heading (a
// missing one empty, surplus ones dropped); then each DATA row with every
// cell it has, a row shorter than the headings padded with empty fields.
// A group named by several GROUP rows is written once, with all its DATA
// rows and its last HEADING, UNIT and TYPE rows. The output ends with the
// last record's CR LF.
//
// Fails with EmbeddedNewline for a cell holding CR or LF (the reader keeps a
// line break inside a quoted field, which AGS4 output cannot carry; the
// sink then holds the records before it), or with the sink's failure.
Expected<void, EmitError> write_parsed_document(const ParsedFile& doc, RecordSink& sink);

}  // namespace borelith
