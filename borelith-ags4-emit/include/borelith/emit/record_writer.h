// The AGS4 record writer: the one rule by which every writer of the system
// writes a record, whatever the record's content and wherever it goes.
//
//   - every field between double quotes, an inner double quote doubled;
//   - fields joined by ",", the record ended by CR LF;
//   - nothing else changed: no trimming, no case change, no normalisation;
//     an empty field is two quotes, a record without fields is CR LF alone;
//   - a field holding CR or LF is refused (EmbeddedNewline) before a byte of
//     the record reaches the sink, since AGS4 has no escape for a line break
//     inside a field.
//
// Fields are borrowed UTF-8 texts; the writer never keeps or changes them.
// For example the record DATA, 1.5, x"y and the empty text is written as
// "DATA","1.5","x""y","" followed by CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <borelith/emit/emit_error.h>
#include <borelith/platform/expected.h>

namespace borelith {

// Where written records go, in order. The record writer lays each record
// out whole and hands it over in one append, or, for a sink that is one
// growable buffer, writes it straight into that buffer (cutting a refused
// record off again). A sink over memory never fails. A sink over a file
// reports a failed write as WriteFailed (emit_write_error); part of a
// record may then be in the file, and the caller abandons the file instead
// of writing on.
class RecordSink {
 public:
  virtual Expected<void, EmitError> append(std::string_view bytes) = 0;

  // The sink's own growable buffer, when it is one; null otherwise.
  virtual std::string* in_place_buffer() { return nullptr; }

 protected:
  ~RecordSink() = default;

 private:
  template <class Text>
  friend Expected<void, EmitError> write_record(RecordSink& sink, std::span<const Text> fields);
  std::string record_;  // where the record writer lays a record out
};

// Appends to a growable byte buffer that the caller owns.
class BufferSink final : public RecordSink {
 public:
  explicit BufferSink(std::string& buffer) : buffer_(buffer) {}
  Expected<void, EmitError> append(std::string_view bytes) override {
    buffer_.append(bytes);
    return Ok{};
  }
  std::string* in_place_buffer() override { return &buffer_; }

 private:
  std::string& buffer_;
};

// The first field holding CR or LF: a copy of the record's field 0 (its tag,
// line break and all when the tag itself is refused) and the field's 0-based
// index. None for a record without such a field, the empty record included.
struct CrlfField {
  std::string tag;
  std::size_t field = 0;
};
std::optional<CrlfField> find_crlf_field(std::span<const std::string_view> fields);
std::optional<CrlfField> find_crlf_field(std::span<const std::string> fields);

// Writes one record (field 0 is its tag). Fails with EmbeddedNewline, the
// sink untouched, or with the sink's own failure.
Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string_view> fields);
Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string> fields);

// The start of a group in every AGS4 output: one empty line (CR LF) unless
// it is the first group, then the record GROUP, `code`.
Expected<void, EmitError> write_group_start(RecordSink& sink, std::string_view code, bool first_group);

// A record of fixed width: `tag`, then for i in 0 .. n-1 cells[i] when the
// list has it and it is not empty, else `filler`; cells beyond n are left
// out. UNIT records take the empty text as filler and TYPE records "X", so
// both carry one field per heading. The views borrow `tag`, `cells` and
// `filler`.
std::vector<std::string_view> build_record_fields(std::string_view tag, std::span<const std::string> cells,
                                                  std::size_t n, std::string_view filler);

}  // namespace borelith
