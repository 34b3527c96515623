#include "xml_reader.h"

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <borelith/excel/sheet_cells.h>
#include <borelith/platform/utf8_text.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace borelith::excel {

const char* find_attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a != nullptr; a += 2)
    if (local_name(*a) == name) return a[1];
  return nullptr;
}

void XmlReader::State::stop(std::string why) {
  if (failure.empty()) failure = std::move(why);
  XML_StopParser(parser, XML_FALSE);
}

void XmlReader::State::stop_too_deep() {
  stop("elements nest deeper than " + std::to_string(XmlReader::kMaxDepth) + " levels");
}

bool XmlReader::State::grant_markup(std::uint64_t n) {
  // Taken from the workbook's allowance in blocks, so that the budget is
  // looked at once per block, and readers of the same workbook alive at
  // once each hold only what they have taken.
  constexpr std::uint64_t kBlock = 1 << 16;
  const std::uint64_t allowance = budget.allowance();
  const std::uint64_t available = allowance - std::min(allowance, *budget.granted);
  if (n - markup_left > available) {
    stop(limit_refusal("XML elements and attributes", allowance, "decompression bomb"));
    return false;
  }
  const std::uint64_t grant = std::min(available, std::max(kBlock, n - markup_left));
  *budget.granted += grant;
  markup_left += grant;
  return true;
}

namespace {

void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlReader::State*>(user)->stop("a document type declaration (DOCTYPE) is refused in workbook XML");
}

// Comments and processing instructions cost expat as much as elements do.
void XMLCALL on_comment(void* user, const XML_Char*) { static_cast<XmlReader::State*>(user)->take_markup(1); }
void XMLCALL on_instruction(void* user, const XML_Char*, const XML_Char*) {
  static_cast<XmlReader::State*>(user)->take_markup(1);
}

}  // namespace

// ---- the plain scanner --------------------------------------------------------

namespace {

// What a byte of text is to the scanner: 0 taken as it is.
enum : std::uint8_t { kLess = 1, kAmpersand, kBracket, kNewline, kTab, kQuote, kHigh, kRefused };

constexpr std::array<std::uint8_t, 256> byte_classes(bool in_value) {
  std::array<std::uint8_t, 256> t{};
  // Other control characters are refused by XML; a carriage return expat
  // turns into a line feed, which the scanner leaves to it.
  for (int c = 0; c < 0x20; ++c) t[c] = kRefused;
  t[0x7F] = kRefused;  // allowed, but rare enough to leave to expat
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  t['<'] = kLess;
  t['&'] = kAmpersand;
  t['\n'] = kNewline;
  if (in_value) {
    // An attribute value has its tabs and line feeds read as spaces.
    t['\t'] = kTab;
    t['"'] = kQuote;
    t['\''] = kQuote;
  } else {
    t['\t'] = 0;
    t[']'] = kBracket;  // "]]>" is refused in text
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kTextClass = byte_classes(false);
constexpr std::array<std::uint8_t, 256> kValueClass = byte_classes(true);

// ASCII name characters: bit 1 may start a name, bit 2 may go on with one.
// Other names are left to expat, which knows the whole of Unicode's.
constexpr std::array<std::uint8_t, 256> kNameClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
  t['_'] = 3;
  t[':'] = 3;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['-'] = 2;
  t['.'] = 2;
  return t;
}();

inline std::uint8_t byte(const char* p) { return static_cast<std::uint8_t>(*p); }

// The first byte of text from `q` on that is not taken as it is (see
// kTextClass; the NUL at `end` is one), sixteen bytes at a time where the
// CPU allows: a part can hold gigabytes of text.
inline char* skip_plain_text(char* q, const char* end) {
#if defined(__SSE2__)
  const __m128i less = _mm_set1_epi8('<');
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i bracket = _mm_set1_epi8(']');
  const __m128i space = _mm_set1_epi8(' ');
  while (end - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // Below a space as signed bytes: control characters and every byte of
    // a multi-byte character.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, less)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, ampersand), _mm_cmpeq_epi8(v, bracket)));
    const int bits = _mm_movemask_epi8(hit);
    if (bits == 0) {
      q += 16;
      continue;
    }
    q += __builtin_ctz(static_cast<unsigned>(bits));
    if (kTextClass[byte(q)] != 0) return q;
    ++q;  // a tab
  }
#endif
  while (kTextClass[byte(q)] == 0) ++q;
  return q;
}

constexpr int kIncomplete = -1;

// A comment or processing instruction not yet ended after this many bytes
// is left to expat.
constexpr std::ptrdiff_t kMaxPlainPending = 4 << 10;

// Longer names are left to expat: the scanner keeps the names of the open
// elements, and this bounds what they take.
constexpr std::ptrdiff_t kMaxPlainName = 1024;

// The length of the UTF-8 character at `p` that XML allows (no overlong
// form, no surrogate, nothing past U+10FFFF, neither U+FFFE nor U+FFFF), 0
// when there is none such, kIncomplete when the bytes end first.
int utf8_length(const char* p, const char* end) {
  const std::uint8_t c = byte(p);
  const auto has = [&](std::ptrdiff_t n) { return end - p >= n; };
  const auto follows = [&](std::ptrdiff_t i) { return (byte(p + i) & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return !has(2) ? kIncomplete : follows(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!has(3)) return kIncomplete;
    const std::uint8_t c1 = byte(p + 1);
    if (!follows(1) || !follows(2) || (c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) ||
        (c == 0xEF && c1 == 0xBF && byte(p + 2) >= 0xBE))
      return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (!has(4)) return kIncomplete;
    const std::uint8_t c1 = byte(p + 1);
    if (!follows(1) || !follows(2) || !follows(3) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// What a reference (an entity or a character reference) stands for: at
// most one character, so at most 4 bytes of UTF-8.
struct Referenced {
  char bytes[4];
  int length;
};

// Decimal and hexadecimal digits, and what they are worth; 16 for none.
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(16);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<std::uint8_t>(10 + c);
  return t;
}();

// Longer character references (leading zeros) are left to expat, so that
// one cut by the end of a chunk is never read again for long.
constexpr int kMaxPlainDigits = 16;

// The length of the character reference at `p` ("&#"), 0 when it is none
// or stands for a character XML does not allow (expat then says which),
// kIncomplete when the bytes end first.
[[gnu::always_inline]] inline int character_reference_length(const char* p, const char* end, Referenced& out) {
  const char* q = p + 2;
  if (q == end) return kIncomplete;
  const bool hex = *q == 'x';  // "&#X" is not a reference
  if (hex) ++q;
  // The byte at `end` is never a digit (the NUL after the bytes held, or a
  // value's closing quote). The value is worth nothing past 16 digits.
  std::uint64_t value = 0;
  const char* const digits = q;
  if (hex) {
    for (; kDigitValue[byte(q)] < 16; ++q) value = value << 4 | kDigitValue[byte(q)];
  } else {
    for (; kDigitValue[byte(q)] < 10; ++q) value = value * 10 + kDigitValue[byte(q)];
  }
  if (q - digits > kMaxPlainDigits) return 0;
  if (q == end) return kIncomplete;
  if (q == digits || *q != ';') return 0;
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  if (!allowed) return 0;
  out.length = static_cast<int>(write_utf8(out.bytes, static_cast<char32_t>(value)));
  return static_cast<int>(q + 1 - p);
}

// The length of the reference at `p` (an '&'), one of the predefined
// entities or a character reference, and what it stands for; 0 when there
// is none such, kIncomplete when the bytes end first. Written, a reference
// is always longer than what it stands for, so it can be decoded in place.
[[gnu::always_inline]] inline int reference_length(const char* p, const char* end, Referenced& out) {
  if (end - p >= 2 && p[1] == '#') return character_reference_length(p, end, out);
  struct Entity {
    std::string_view text;
    char c;
  };
  static constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  const std::string_view have(p, static_cast<std::size_t>(end - p));
  bool partial = false;
  for (const Entity& e : kEntities) {
    if (have.starts_with(e.text)) {
      out.bytes[0] = e.c;
      out.length = 1;
      return static_cast<int>(e.text.size());
    }
    partial = partial || e.text.starts_with(have);
  }
  return partial ? kIncomplete : 0;
}

// The declarations the scanner takes: those spreadsheet programs write.
constexpr std::string_view kDeclarations[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
};

}  // namespace

class XmlReader::PlainScan {
 public:
  explicit PlainScan(State& state) : state_(state) {}

  // Room for `size` more bytes after those held.
  char* room(std::size_t size) {
    if (done_ > 0) {
      std::memmove(data_.get(), data_.get() + done_, held_ - done_);
      held_ -= done_;
      done_ = 0;
    }
    // One byte more for the NUL that scan() puts after the held bytes.
    if (capacity_ - held_ <= size) {
      const std::size_t capacity = std::max(held_ + size + 1, 2 * capacity_);
      std::unique_ptr<char[]> data(new char[capacity]);
      if (held_ > 0) std::memcpy(data.get(), data_.get(), held_);
      data_ = std::move(data);
      capacity_ = capacity;
    }
    return data_.get() + held_;
  }
  void filled(std::size_t length) { held_ += length; }

  enum class Step : std::uint8_t { Ok, HandOver, Failed };
  // Takes in all the held bytes it can; `last` when no more follow. Stops
  // at what it leaves to expat (HandOver) and when the handler fails.
  Step scan(bool last);

  // What expat is to read before rest(), when the scanner took anything in,
  // in three pieces: the declaration (if the document has one), then a
  // line break for each line read, then the start tags of the elements
  // still open (a stand-in root element once the root has ended).
  bool took_in() const { return stage_ != Stage::Declaration; }
  std::string_view declaration() const { return declaration_; }
  std::uint64_t lines() const { return lines_; }
  std::string open_tags() const {
    std::string out;
    for (std::size_t at = 0; at < open_.size(); at += std::strlen(open_.data() + at) + 1)
      (out += '<').append(open_.data() + at) += '>';
    if (stage_ == Stage::AfterRoot) out += "<r/>";
    return out;
  }
  // The bytes held and not taken in.
  std::string_view rest() const { return {data_.get() + done_, held_ - done_}; }

 private:
  enum class Stage : std::uint8_t { Declaration, BeforeRoot, InRoot, AfterRoot };
  enum class Tag : std::uint8_t { Whole, Incomplete, Foreign };

  struct Attribute {
    char* name;
    std::size_t name_length;
    char* value;
    std::size_t value_length;
    bool decode;  // holds entities, tabs or line feeds
  };

  Tag start_tag(char* p, const char* end);
  Tag end_tag(char* p, const char* end);
  Tag comment_or_instruction(char* p, const char* end);
  bool has_duplicate();
  bool emit_start();
  bool emit_end();
  bool emit_text(const char* begin, const char* end) {
    if (begin == end) return true;
    state_.on_text(&state_, begin, static_cast<int>(end - begin));
    return state_.failure.empty();
  }

  State& state_;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  std::size_t done_ = 0;  // the held bytes taken in

  Stage stage_ = Stage::Declaration;
  std::string_view declaration_;
  std::uint64_t lines_ = 0;  // line feeds taken in
  std::string open_;  // the names of the open elements, each ended by NUL
  std::vector<std::size_t> open_at_;

  // The tag start_tag or end_tag read last.
  char* name_ = nullptr;
  std::size_t name_length_ = 0;
  bool empty_ = false;
  std::uint64_t tag_lines_ = 0;
  char* tag_end_ = nullptr;
  std::vector<Attribute> attributes_;  // as many as a tag holds (kMaxRun bounds it)
  std::vector<const char*> pointers_;
  std::vector<std::pair<std::size_t, std::size_t>> hashes_;  // of attribute names, and their attribute
};

XmlReader::PlainScan::Tag XmlReader::PlainScan::start_tag(char* p, const char* end) {
  // `p` is at '<'. Attributes are read whole before any is decoded, so
  // that a tag left to expat is left as it came.
  char* q = p + 1;
  const auto skip_space = [&](bool& any) {
    for (;; ++q) {
      const char c = *q;
      if (c == '\n') ++tag_lines_;
      else if (c != ' ' && c != '\t') break;
      any = true;
    }
  };
  const auto name = [&]() -> Tag {
    if (q == end) return Tag::Incomplete;
    if ((kNameClass[byte(q)] & 1) == 0) return Tag::Foreign;
    const char* start = q;
    while (kNameClass[byte(++q)] != 0) {
    }
    if (q == end) return Tag::Incomplete;
    return byte(q) >= 0x80 || q - start > kMaxPlainName ? Tag::Foreign : Tag::Whole;
  };
  tag_lines_ = 0;
  attributes_.clear();
  name_ = q;
  if (const Tag t = name(); t != Tag::Whole) return t;
  name_length_ = static_cast<std::size_t>(q - name_);
  for (;;) {
    bool space = false;
    skip_space(space);
    if (q == end) return Tag::Incomplete;
    if (*q == '>') {
      empty_ = false;
      tag_end_ = q + 1;
      break;
    }
    if (*q == '/') {
      if (q + 1 == end) return Tag::Incomplete;
      if (q[1] != '>') return Tag::Foreign;
      empty_ = true;
      tag_end_ = q + 2;
      break;
    }
    if (!space) return Tag::Foreign;
    Attribute a{q, 0, nullptr, 0, false};
    if (const Tag t = name(); t != Tag::Whole) return t;
    a.name_length = static_cast<std::size_t>(q - a.name);
    skip_space(space);
    if (q == end) return Tag::Incomplete;
    if (*q++ != '=') return Tag::Foreign;
    skip_space(space);
    if (q == end) return Tag::Incomplete;
    const char quote = *q++;
    if (quote != '"' && quote != '\'') return Tag::Foreign;
    a.value = q;
    for (;;) {
      while (kValueClass[byte(q)] == 0) ++q;
      if (q == end) return Tag::Incomplete;
      const std::uint8_t k = kValueClass[byte(q)];
      if (k == kQuote) {
        if (*q == quote) break;
        ++q;
      } else if (k == kNewline || k == kTab) {
        if (k == kNewline) ++tag_lines_;
        a.decode = true;
        ++q;
      } else if (k == kAmpersand) {
        Referenced r;
        const int n = reference_length(q, end, r);
        if (n == kIncomplete) return Tag::Incomplete;
        if (n == 0) return Tag::Foreign;
        a.decode = true;
        q += n;
      } else if (k == kHigh) {
        const int n = utf8_length(q, end);
        if (n == kIncomplete) return Tag::Incomplete;
        if (n == 0) return Tag::Foreign;
        q += n;
      } else {
        return Tag::Foreign;
      }
    }
    a.value_length = static_cast<std::size_t>(q - a.value);
    ++q;
    attributes_.push_back(a);
  }
  return has_duplicate() ? Tag::Foreign : Tag::Whole;
}

bool XmlReader::PlainScan::has_duplicate() {
  // A duplicate attribute is a mistake for expat to report. Many names are
  // told apart by their hashes first, sorted, so that neither names alike
  // but for their last bytes nor many names can make the pairs cost much.
  const std::size_t n = attributes_.size();
  const auto name = [&](std::size_t i) { return std::string_view(attributes_[i].name, attributes_[i].name_length); };
  if (n <= 8) {
    for (std::size_t i = 1; i < n; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (name(i) == name(j)) return true;
    return false;
  }
  hashes_.resize(n);
  for (std::size_t i = 0; i < n; ++i) hashes_[i] = {std::hash<std::string_view>()(name(i)), i};
  std::sort(hashes_.begin(), hashes_.end());
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = i; j > 0 && hashes_[j - 1].first == hashes_[i].first; --j)
      if (name(hashes_[i].second) == name(hashes_[j - 1].second)) return true;
  return false;
}

XmlReader::PlainScan::Tag XmlReader::PlainScan::end_tag(char* p, const char* end) {
  // `p` is at "</".
  char* q = p + 2;
  if (q == end) return Tag::Incomplete;
  if ((kNameClass[byte(q)] & 1) == 0) return Tag::Foreign;
  name_ = q;
  while (kNameClass[byte(++q)] != 0) {
  }
  if (q == end) return Tag::Incomplete;
  name_length_ = static_cast<std::size_t>(q - name_);
  if (name_length_ > static_cast<std::size_t>(kMaxPlainName)) return Tag::Foreign;
  empty_ = false;
  tag_lines_ = 0;
  for (; *q == ' ' || *q == '\t' || *q == '\n'; ++q)
    if (*q == '\n') ++tag_lines_;
  if (q == end) return Tag::Incomplete;
  if (*q != '>') return Tag::Foreign;
  // It must end the element last opened.
  const std::size_t at = open_at_.back();
  if (open_.size() - at - 1 != name_length_ || std::memcmp(open_.data() + at, name_, name_length_) != 0)
    return Tag::Foreign;
  tag_end_ = q + 1;
  return Tag::Whole;
}

XmlReader::PlainScan::Tag XmlReader::PlainScan::comment_or_instruction(char* p, const char* end) {
  // `p` is at "<!" or "<?". Neither calls the handler: only the lines it
  // spans and where it ends matter.
  const bool comment = p[1] == '!';
  char* q = p + 2;
  tag_lines_ = 0;
  if (comment) {
    for (int i = 0; i < 2; ++i, ++q) {
      if (q == end) return Tag::Incomplete;
      if (*q != '-') return Tag::Foreign;  // a declaration or a CDATA section
    }
  } else {
    // The target: a name, but not "xml" in any case (the declaration, out
    // of its place, or a name XML keeps for itself, for expat to judge).
    if (q == end) return Tag::Incomplete;
    if ((kNameClass[byte(q)] & 1) == 0) return Tag::Foreign;
    const char* target = q;
    while (kNameClass[byte(++q)] != 0) {
    }
    if (q == end) return Tag::Incomplete;
    if (byte(q) >= 0x80 || (q - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                            (target[2] | 0x20) == 'l'))
      return Tag::Foreign;
    // Then "?>", or a space before any data.
    if (*q == '?') {
      if (q + 1 == end) return Tag::Incomplete;
      if (q[1] != '>') return Tag::Foreign;
      tag_end_ = q + 2;
      return Tag::Whole;
    }
    if (*q != ' ' && *q != '\t' && *q != '\n') return Tag::Foreign;
  }
  // Then any characters XML allows up to "-->" (with no "--" before it) or
  // "?>". A carriage return is left to expat, as in text.
  const char close = comment ? '-' : '?';
  for (;;) {
    while (kTextClass[byte(q)] == 0 && *q != close) ++q;
    if (q == end) return Tag::Incomplete;
    const std::uint8_t k = kTextClass[byte(q)];
    if (*q == close) {
      if (end - q < (comment ? 3 : 2)) return Tag::Incomplete;
      if (comment && q[1] == '-') {
        if (q[2] != '>') return Tag::Foreign;
        tag_end_ = q + 3;
        return Tag::Whole;
      }
      if (!comment && q[1] == '>') {
        tag_end_ = q + 2;
        return Tag::Whole;
      }
      ++q;
    } else if (k == kNewline) {
      ++tag_lines_;
      ++q;
    } else if (k == kHigh) {
      const int n = utf8_length(q, end);
      if (n == kIncomplete) return Tag::Incomplete;
      if (n == 0) return Tag::Foreign;
      q += n;
    } else if (k == kRefused) {
      return Tag::Foreign;
    } else {
      ++q;  // '<', '&' and ']' mean nothing here
    }
  }
}

bool XmlReader::PlainScan::emit_start() {
  name_[name_length_] = '\0';  // over the space, '/' or '>' after it
  pointers_.clear();
  for (Attribute& a : attributes_) {
    a.name[a.name_length] = '\0';
    if (a.decode) {
      // Decoded in place: never longer than as written.
      char* out = a.value;
      for (const char* in = a.value; in < a.value + a.value_length;) {
        if (*in == '&') {
          // A tab or line feed written as a reference is kept as it is.
          Referenced r{};
          in += reference_length(in, a.value + a.value_length, r);
          out = std::copy_n(r.bytes, r.length, out);
        } else {
          *out++ = *in == '\t' || *in == '\n' ? ' ' : *in;
          ++in;
        }
      }
      *out = '\0';
    } else {
      a.value[a.value_length] = '\0';  // over the closing quote
    }
    pointers_.push_back(a.name);
    pointers_.push_back(a.value);
  }
  pointers_.push_back(nullptr);
  open_at_.push_back(open_.size());
  open_.append(name_, name_length_ + 1);
  lines_ += tag_lines_;
  state_.on_start(&state_, name_, pointers_.data());
  // Expat ends an empty element even when its start stopped the parser.
  if (empty_) return emit_end();
  return state_.failure.empty();
}

bool XmlReader::PlainScan::emit_end() {
  name_[name_length_] = '\0';
  if (!empty_) lines_ += tag_lines_;
  open_.resize(open_at_.back());
  open_at_.pop_back();
  if (open_at_.empty()) stage_ = Stage::AfterRoot;
  state_.on_end(&state_, name_);
  return state_.failure.empty();
}

XmlReader::PlainScan::Step XmlReader::PlainScan::scan(bool last) {
  if (data_ == nullptr) room(0);
  char* p = data_.get() + done_;
  const char* const end = data_.get() + held_;
  // The NUL after the held bytes stops every loop over names, spaces, text
  // and values without a test for the end at each byte: the loops end at a
  // byte they do not take, and only then see whether it is the end.
  data_[held_] = '\0';
  // Everything before `p` is taken in. The bytes from `p` on wait for more
  // (or, when none follow, go to expat), or go to expat at once.
  const auto wait = [&] {
    done_ = static_cast<std::size_t>(p - data_.get());
    return last ? Step::HandOver : Step::Ok;
  };
  const auto hand_over = [&] {
    done_ = static_cast<std::size_t>(p - data_.get());
    return Step::HandOver;
  };
  // At "<!" or "<?", wherever either may stand: a comment or processing
  // instruction, taken in (none: read on), or what to return. One still
  // open after kMaxPlainPending bytes goes to expat, so that it is not read
  // again at every chunk.
  const auto comment_or_instruction = [&]() -> std::optional<Step> {
    const Tag t = this->comment_or_instruction(p, end);
    if (t == Tag::Incomplete) return end - p > kMaxPlainPending ? hand_over() : wait();
    if (t == Tag::Foreign) return hand_over();
    lines_ += tag_lines_;
    p = tag_end_;
    // Each costs as much as an element, and counts as one.
    if (!state_.take_markup(1)) return Step::Failed;
    return std::nullopt;
  };
  for (;;) {
    if (stage_ == Stage::Declaration) {
      const std::string_view have(p, static_cast<std::size_t>(end - p));
      // A document that starts with its root element is UTF-8 to expat.
      if (have.size() >= 2 && have[0] == '<' && ((kNameClass[byte(p + 1)] & 1) != 0 || have[1] == '!')) {
        stage_ = Stage::BeforeRoot;
        continue;
      }
      bool partial = false;
      for (const std::string_view d : kDeclarations) {
        if (have.starts_with(d)) {
          declaration_ = d;
          p += d.size();
          stage_ = Stage::BeforeRoot;
          break;
        }
        partial = partial || d.starts_with(have);
      }
      if (stage_ == Stage::Declaration) return partial ? wait() : hand_over();
      continue;
    }
    if (stage_ != Stage::InRoot) {
      // Between the declaration and the root, and after the root: spaces
      // and line breaks (a CR LF or lone CR is one).
      for (; p < end; ++p) {
        if (*p == '\n') {
          ++lines_;
        } else if (*p == '\r') {
          if (p + 1 == end && !last) return wait();  // a line feed may follow
          if (p + 1 < end && p[1] == '\n') ++p;
          ++lines_;
        } else if (*p != ' ' && *p != '\t') {
          break;
        }
      }
      if (p == end) {
        done_ = static_cast<std::size_t>(p - data_.get());
        return !last ? Step::Ok : stage_ == Stage::AfterRoot ? Step::Ok : Step::HandOver;
      }
      if (*p != '<') return hand_over();
      if (p + 1 == end) return wait();
      if (p[1] == '!' || p[1] == '?') {
        if (const auto step = comment_or_instruction()) return *step;
        continue;
      }
      if (stage_ == Stage::AfterRoot || p[1] == '/') return hand_over();
      const Tag t = start_tag(p, end);
      if (t == Tag::Incomplete) return wait();
      if (t == Tag::Foreign) return hand_over();
      stage_ = Stage::InRoot;
      char* next = tag_end_;
      if (!emit_start()) return Step::Failed;
      p = next;
      continue;
    }
    // Inside the root: text, then a tag.
    if (p == end || *p != '<') {
      // The text runs from `piece` to `out`, then from `from` to `q`: a
      // reference is decoded in place, and what follows it moved up over
      // the bytes it took more, so that the handler has the text in one
      // piece however many references it holds (the bytes are taken in).
      char* const piece = p;
      char* out = p;
      char* from = p;
      char* q = p;
      // (`q` is handed to these, never taken by reference, so that it can
      // stay in a register in the loops over bytes.)
      const auto settle = [&](char* at) {
        out = out == from ? at : std::copy(from, at, out);
        from = at;
      };
      const auto emit_to = [&](char* at) {
        settle(at);
        p = at;
        return emit_text(piece, out);
      };
      for (;;) {
        q = skip_plain_text(q, end);
        const std::uint8_t k = q == end ? 0 : kTextClass[byte(q)];
        if (q == end || k == kLess || k == kRefused) {
          if (!emit_to(q)) return Step::Failed;
          if (q == end) return wait();
          if (k == kRefused) return hand_over();
          break;
        }
        if (k == kNewline) {
          ++lines_;
          ++q;
        } else if (k == kAmpersand) {
          settle(q);
          // References come in runs as often as not: read here one after
          // another.
          do {
            Referenced r;
            const int n = reference_length(q, end, r);
            if (n <= 0) {
              if (!emit_to(q)) return Step::Failed;
              return n == kIncomplete ? wait() : hand_over();
            }
            // All four bytes at once: the reference itself is longer.
            std::memcpy(out, r.bytes, sizeof r.bytes);
            out += r.length;
            q += n;
            from = q;
          } while (*q == '&');
        } else if (k == kBracket) {
          if (end - q >= 3 || (end - q == 2 && q[1] != ']')) {
            if (q[1] == ']' && q[2] == '>') {
              if (!emit_to(q)) return Step::Failed;
              return hand_over();
            }
            ++q;
          } else {
            if (!emit_to(q)) return Step::Failed;
            return wait();
          }
        } else {  // kHigh
          const int n = utf8_length(q, end);
          if (n <= 0) {
            if (!emit_to(q)) return Step::Failed;
            return n == kIncomplete ? wait() : hand_over();
          }
          q += n;
        }
      }
    }
    // At '<'.
    if (end - p < 2) return wait();
    if (p[1] == '!' || p[1] == '?') {
      if (const auto step = comment_or_instruction()) return *step;
      continue;
    }
    const bool closing = p[1] == '/';
    const Tag t = closing ? end_tag(p, end) : start_tag(p, end);
    if (t == Tag::Incomplete) return wait();
    if (t == Tag::Foreign) return hand_over();
    char* next = tag_end_;
    if (!(closing ? emit_end() : emit_start())) return Step::Failed;
    p = next;
  }
}

XmlReader::XmlReader(XmlHandler& handler, XML_StartElementHandler start, XML_EndElementHandler end,
                     XML_CharacterDataHandler text, Scan scan)
    : state_(new State) {
  state_->handler = &handler;
  state_->on_start = start;
  state_->on_end = end;
  state_->on_text = text;
  state_->parser = XML_ParserCreate(nullptr);
  if (state_->parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, start, end);
  XML_SetCharacterDataHandler(state_->parser, text);
  XML_SetStartDoctypeDeclHandler(state_->parser, &on_doctype);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
  if (scan == Scan::PlainFirst) plain_ = std::make_unique<PlainScan>(*state_);
}

XmlReader::~XmlReader() {
  // What this reader was granted and did not take goes back to the workbook.
  if (state_->budget.granted != nullptr) *state_->budget.granted -= state_->markup_left;
  XML_ParserFree(state_->parser);
}

void XmlReader::cap_markup(MarkupBudget budget) {
  state_->budget = budget;
  state_->markup_left = 0;
  XML_SetCommentHandler(state_->parser, &on_comment);
  XML_SetProcessingInstructionHandler(state_->parser, &on_instruction);
}

Expected<void, std::string> XmlReader::count_runs(std::string_view chunk) {
  // No run of bytes without a '<' may pass kMaxRun: markup cannot hold a raw
  // '<' except where it starts the next tag, so this bounds every tag, text
  // and attribute list the parser must hold at once. Runs inside a chunk no
  // longer than kMaxRun cannot pass it, so only the runs that cross chunk
  // boundaries are counted (and any chunk longer than that is scanned whole).
  auto too_long = [] {
    return unexpected("a single tag or text runs longer than " + std::to_string(kMaxRun >> 20) + " MiB");
  };
  if (chunk.size() > kMaxRun) {
    for (std::size_t pos = 0; pos < chunk.size();) {
      const void* lt = std::memchr(chunk.data() + pos, '<', chunk.size() - pos);
      const std::size_t next = lt == nullptr ? chunk.size() : static_cast<const char*>(lt) - chunk.data();
      state_->run += next - pos;
      if (state_->run > kMaxRun) return too_long();
      if (lt == nullptr) break;
      state_->run = 0;
      pos = next + 1;
    }
  } else if (!chunk.empty()) {
    const void* first = std::memchr(chunk.data(), '<', chunk.size());
    if (first == nullptr) {
      state_->run += chunk.size();
    } else {
      state_->run += static_cast<const char*>(first) - chunk.data();
      if (state_->run > kMaxRun) return too_long();
      const void* last = memrchr(chunk.data(), '<', chunk.size());
      state_->run = chunk.size() - (static_cast<const char*>(last) - chunk.data()) - 1;
    }
    if (state_->run > kMaxRun) return too_long();
  }
  return Ok{};
}

Expected<void, std::string> XmlReader::parse(const char* data, std::size_t length, bool last, bool in_buffer) {
  const XML_Status status = in_buffer ? XML_ParseBuffer(state_->parser, static_cast<int>(length), last)
                                      : XML_Parse(state_->parser, data, static_cast<int>(length), last);
  if (status == XML_STATUS_OK) return Ok{};
  if (!state_->failure.empty()) return unexpected(state_->failure);
  return unexpected(std::string(XML_ErrorString(XML_GetErrorCode(state_->parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(state_->parser)));
}

Expected<void, std::string> XmlReader::scan_plain(bool last) {
  switch (plain_->scan(last)) {
    case PlainScan::Step::Ok: return Ok{};
    case PlainScan::Step::Failed: return unexpected(state_->failure);
    case PlainScan::Step::HandOver: break;
  }
  // Expat reads on from where the scanner stopped, after a prefix that
  // brings it to the same line, inside the same elements, with no handler
  // called for it.
  const std::unique_ptr<PlainScan> plain = std::move(plain_);
  if (plain->took_in()) {
    XML_SetElementHandler(state_->parser, nullptr, nullptr);
    XML_SetCharacterDataHandler(state_->parser, nullptr);
    Expected<void, std::string> ok = Ok{};
    if (!plain->declaration().empty())
      ok = parse(plain->declaration().data(), plain->declaration().size(), false, false);
    const std::string breaks(std::min<std::uint64_t>(plain->lines(), 64 << 10), '\n');
    for (std::uint64_t lines = plain->lines(); ok && lines > 0; lines -= std::min<std::uint64_t>(lines, breaks.size()))
      ok = parse(breaks.data(), std::min<std::uint64_t>(lines, breaks.size()), false, false);
    const std::string open = plain->open_tags();
    if (ok) ok = parse(open.data(), open.size(), false, false);
    XML_SetElementHandler(state_->parser, state_->on_start, state_->on_end);
    XML_SetCharacterDataHandler(state_->parser, state_->on_text);
    if (!ok) return ok;
  }
  // At most a chunk (1 GiB) and a tag: within what expat counts in an int.
  const std::string_view rest = plain->rest();
  return parse(rest.data(), rest.size(), last, false);
}

Expected<void, std::string> XmlReader::feed(std::string_view chunk, bool last) {
  if (auto ok = count_runs(chunk); !ok) return ok;
  if (plain_) {
    if (!chunk.empty()) {
      std::memcpy(plain_->room(chunk.size()), chunk.data(), chunk.size());
      plain_->filled(chunk.size());
    }
    return scan_plain(last);
  }
  // expat counts in int: feed at most 1 GiB at a time.
  do {
    const std::size_t take = std::min<std::size_t>(chunk.size(), std::size_t{1} << 30);
    if (auto ok = parse(chunk.data(), take, last && take == chunk.size(), false); !ok) return ok;
    chunk.remove_prefix(take);
  } while (!chunk.empty());
  return Ok{};
}

char* XmlReader::buffer(std::size_t size) {
  if (size > (std::size_t{1} << 30)) return state_->buffer = nullptr;
  if (plain_) return state_->buffer = plain_->room(size);
  state_->buffer = static_cast<char*>(XML_GetBuffer(state_->parser, static_cast<int>(size)));
  return state_->buffer;
}

Expected<void, std::string> XmlReader::parse_buffer(std::size_t length, bool last) {
  if (auto ok = count_runs(std::string_view(state_->buffer, length)); !ok) return ok;
  if (plain_) {
    plain_->filled(length);
    return scan_plain(last);
  }
  return parse(state_->buffer, length, last, true);
}

}  // namespace borelith::excel
