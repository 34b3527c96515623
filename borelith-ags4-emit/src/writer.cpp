#include <borelith/emit/record_writer.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace borelith {
namespace {

bool holds_line_break(std::string_view field) {
  // In UTF-8 the bytes 0x0D and 0x0A occur only as U+000D and U+000A.
  return std::memchr(field.data(), '\r', field.size()) != nullptr ||
         std::memchr(field.data(), '\n', field.size()) != nullptr;
}

template <class Text>
std::optional<CrlfField> find_crlf(std::span<const Text> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (holds_line_break(fields[i])) return CrlfField{std::string(fields[0]), i};
  return std::nullopt;
}

// Bytes that need a look while a field is copied: the quote (doubled) and
// the line breaks (refused).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t['"'] = true;
  return t;
}();

// Whether any byte of w is c.
constexpr bool has_byte(std::uint64_t w, unsigned char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t x = w ^ (kOnes * c);
  return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
}

// The position of the first quote, CR or LF in p[0, n), or n: eight bytes
// at a time while none is among them.
std::size_t first_special(const char* p, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (has_byte(w, '"') || has_byte(w, '\r') || has_byte(w, '\n')) break;
  }
  for (; k < n; ++k)
    if (kSpecial[static_cast<unsigned char>(p[k])]) return k;
  return n;
}

}  // namespace

// The record is laid out whole, in the sink's own buffer or in the sink's
// record buffer: a refused record leaves the sink untouched, and short
// fields cost no call each.
template <class Text>
Expected<void, EmitError> write_record(RecordSink& sink, std::span<const Text> fields) {
  std::string* in_place = sink.in_place_buffer();
  std::string& out = in_place != nullptr ? *in_place : sink.record_;
  const std::size_t start = in_place != nullptr ? out.size() : 0;
  if (in_place == nullptr) out.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The opening quote rides with the separator, the closing one with the
    // next separator or the line end.
    out += i == 0 ? std::string_view("\"") : std::string_view("\",\"");
    const std::string_view field(fields[i]);
    const char* p = field.data();
    const std::size_t n = field.size();
    std::size_t from = 0;
    for (;;) {
      const std::size_t k = from + first_special(p + from, n - from);
      if (k == n) break;
      // In UTF-8 the bytes 0x0D and 0x0A occur only as U+000D and U+000A.
      if (p[k] != '"') {
        out.resize(start);
        return unexpected(EmitError::embedded_newline(std::string(fields[0]), i));
      }
      out.append(p + from, k + 1 - from);  // the run up to and including the quote,
      out += '"';                          // then the quote once more
      from = k + 1;
    }
    out.append(p + from, n - from);
  }
  out += fields.empty() ? std::string_view("\r\n") : std::string_view("\"\r\n");
  if (in_place != nullptr) return Ok{};
  return sink.append(out);
}


std::optional<CrlfField> find_crlf_field(std::span<const std::string_view> fields) { return find_crlf(fields); }
std::optional<CrlfField> find_crlf_field(std::span<const std::string> fields) { return find_crlf(fields); }

Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string_view> fields) {
  return write_record(sink, fields);
}

Expected<void, EmitError> write_quoted_record(RecordSink& sink, std::span<const std::string> fields) {
  return write_record(sink, fields);
}

Expected<void, EmitError> write_group_start(RecordSink& sink, std::string_view code, bool first_group) {
  if (!first_group)
    if (auto ok = sink.append("\r\n"); !ok) return ok;
  const std::string_view record[] = {"GROUP", code};
  return write_quoted_record(sink, record);
}

std::vector<std::string_view> build_record_fields(std::string_view tag, std::span<const std::string> cells,
                                                  std::size_t n, std::string_view filler) {
  std::vector<std::string_view> fields;
  fields.reserve(n + 1);
  fields.push_back(tag);
  for (std::size_t i = 0; i < n; ++i)
    fields.push_back(i < cells.size() && !cells[i].empty() ? std::string_view(cells[i]) : filler);
  return fields;
}

}  // namespace borelith
