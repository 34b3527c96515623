// Natural text order of KEY cells: BH2 < BH10 < BH10A, bh1 beside BH1.
#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

#include "row_order_internal.h"

#include <cstring>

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

}  // namespace borelith
