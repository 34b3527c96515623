// Natural text order of KEY cells: BH2 < BH10 < BH10A, bh1 beside BH1.
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

#include "row_order_internal.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace borelith {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t run_end(std::string_view s, std::size_t from, bool digits) {
  while (from < s.size() && is_digit(s[from]) == digits) ++from;
  return from;
}

// The full lower-case form of a run, one character at a time.
class LowerCaseStream {
 public:
  explicit LowerCaseStream(std::string_view run) : run_(run) {}

  // False once the run is used up.
  bool next(char32_t& c) {
    if (pending_ < count_) {
      c = buffer_[pending_++];
      return true;
    }
    if (pos_ >= run_.size()) return false;
    const auto byte = static_cast<unsigned char>(run_[pos_]);
    if (byte < 0x80) {
      ++pos_;
      c = byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
      return true;
    }
    const auto [code_point, len] = decode_utf8_at(run_, pos_);
    pos_ += len;
    count_ = lower_full_char(code_point, buffer_);
    pending_ = 1;
    c = buffer_[0];
    return true;
  }

 private:
  std::string_view run_;
  std::size_t pos_ = 0;
  char32_t buffer_[3] = {};
  std::size_t count_ = 0;
  std::size_t pending_ = 0;
};

std::strong_ordering compare_digit_runs(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '0') a.remove_prefix(1);
  while (!b.empty() && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() <=> b.size();
  const int c = std::memcmp(a.data(), b.data(), a.size());
  return c <=> 0;
}

std::strong_ordering compare_text_runs(std::string_view a, std::string_view b) {
  LowerCaseStream sa(a), sb(b);
  for (;;) {
    char32_t ca = 0, cb = 0;
    const bool more_a = sa.next(ca), more_b = sb.next(cb);
    if (!more_a || !more_b) return more_a <=> more_b;
    if (ca != cb) return ca <=> cb;
  }
}

// A length that byte order compares as a number: one byte below 255,
// else 255 and eight bytes, most significant first.
void append_ordered_length(std::string& out, std::size_t n) {
  if (n < 0xFF) {
    out.push_back(static_cast<char>(n));
    return;
  }
  out.push_back('\xFF');
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(static_cast<std::uint64_t>(n) >> shift));
}

// A code point that byte order compares as a number and never as 0: below
// 0x7F one byte (the code point plus one), else 0x80 and three bytes.
void append_ordered_code_point(std::string& out, char32_t c) {
  if (c < 0x7F) {
    out.push_back(static_cast<char>(c + 1));
    return;
  }
  out.push_back('\x80');
  out.push_back(static_cast<char>(c >> 16));
  out.push_back(static_cast<char>(c >> 8));
  out.push_back(static_cast<char>(c));
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c <=> 0;
}

}  // namespace

std::strong_ordering natural_text_compare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    if (i == a.size() && j == b.size()) return compare_bytes(a, b);
    if (i == a.size()) return std::strong_ordering::less;
    if (j == b.size()) return std::strong_ordering::greater;
    const bool digits_a = is_digit(a[i]), digits_b = is_digit(b[j]);
    if (digits_a != digits_b) return digits_a ? std::strong_ordering::less : std::strong_ordering::greater;
    const std::size_t end_a = run_end(a, i, digits_a), end_b = run_end(b, j, digits_b);
    const std::string_view run_a = a.substr(i, end_a - i), run_b = b.substr(j, end_b - j);
    const std::strong_ordering c = digits_a ? compare_digit_runs(run_a, run_b) : compare_text_runs(run_a, run_b);
    if (c != 0) return c;
    i = end_a;
    j = end_b;
  }
}

namespace {

// The sort key of a text of ASCII letters, digits and signs other than
// DEL, whose lower-case forms are single bytes: as below, written straight
// into room sized for it.
void append_ascii_sort_key(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  // Each run takes at most its length and two (a tag and its end or its
  // length), each byte of the text at most two more (a 0 byte twice), and
  // three 0 bytes end the runs and the text: five bytes a character.
  out.resize(at + 5 * text.size() + 3);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < text.size();) {
    const bool digits = is_digit(text[i]);
    const std::size_t end = run_end(text, i, digits);
    if (digits) {
      std::size_t first = i;
      while (first < end && text[first] == '0') ++first;
      *p++ = '\x01';
      *p++ = static_cast<char>(end - first);  // below 255: the caller's limit
      for (std::size_t k = first; k < end; ++k) *p++ = text[k];
    } else {
      *p++ = '\x02';
      for (std::size_t k = i; k < end; ++k) {
        const char c = text[k];
        *p++ = static_cast<char>((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) + 1);
      }
      *p++ = '\0';
    }
    i = end;
  }
  *p++ = '\0';
  for (const char c : text) {
    *p++ = c;
    if (c == '\0') *p++ = '\xFF';
  }
  *p++ = '\0';
  *p++ = '\0';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

bool plain_ascii(std::string_view text) {
  if (text.size() >= 255) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

}  // namespace

void append_natural_sort_key(std::string& out, std::string_view text) {
  // Each run after its tag (a digit run before a text run where they
  // differ): a digit run's digits without leading zeros after their number,
  // a text run's lower-case characters and a 0 that ends it. Then a 0 that
  // ends the runs (a text out of runs goes first), and the text's own bytes
  // for the texts whose runs are all equal: a 0 byte as 0 and 0xFF, the end
  // as two 0 bytes, so that a text that is the start of another goes first.
  if (plain_ascii(text)) {
    append_ascii_sort_key(out, text);
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    const bool digits = is_digit(text[i]);
    const std::size_t end = run_end(text, i, digits);
    std::string_view run = text.substr(i, end - i);
    if (digits) {
      while (!run.empty() && run.front() == '0') run.remove_prefix(1);
      out.push_back('\x01');
      append_ordered_length(out, run.size());
      out.append(run);
    } else {
      out.push_back('\x02');
      LowerCaseStream lower(run);
      for (char32_t c = 0; lower.next(c);) append_ordered_code_point(out, c);
      out.push_back('\0');
    }
    i = end;
  }
  out.push_back('\0');
  for (const char c : text) {
    out.push_back(c);
    if (c == '\0') out.push_back('\xFF');
  }
  out.push_back('\0');
  out.push_back('\0');
}

}  // namespace borelith
