#include "age_header.h"

#include <algorithm>

#include "base64.h"

namespace borelith::detail {

namespace {

constexpr std::size_t kBodyLine = 64;
constexpr std::string_view kFormatPrefix = "age-encryption.org/";

// Walks `data` line by line; every line must end with LF.
class Lines {
 public:
  explicit Lines(std::string_view data) : data_(data) {}
  bool next(std::string_view& line) {
    std::size_t lf = data_.find('\n', pos_);
    if (lf == std::string_view::npos) return false;
    start_ = pos_;
    line = data_.substr(pos_, lf - pos_);
    pos_ = lf + 1;
    return true;
  }
  std::size_t line_start() const { return start_; }
  std::size_t pos() const { return pos_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
};

bool parse_arguments(std::string_view text, std::vector<std::string>& args) {
  for (;;) {
    std::size_t space = text.find(' ');
    std::string_view arg = text.substr(0, space);
    if (arg.empty()) return false;
    for (char c : arg)
      if (c < 0x21 || c > 0x7E) return false;
    args.emplace_back(arg);
    if (space == std::string_view::npos) return true;
    text.remove_prefix(space + 1);
  }
}

// `truncated` is set when the body ends with the data, before its last line.
bool parse_body(Lines& lines, std::string& body, bool& truncated) {
  std::string text;
  std::string_view line;
  do {
    if (!lines.next(line)) {
      truncated = true;
      return false;
    }
    if (line.size() > kBodyLine) return false;
    text.append(line);
  } while (line.size() == kBodyLine);
  auto decoded = base64_decode(text);
  if (!decoded) return false;
  body = std::move(*decoded);
  return true;
}

// The header at the start of `data`. On failure, `truncated` tells whether
// the data ends before a header that is valid so far has ended.
Expected<AgeHeader, std::string> parse(std::string_view data, bool& truncated) {
  truncated = false;
  if (data.substr(0, kAgeVersionLine.size()) != kAgeVersionLine) {
    // Another version of the format (a complete first line naming it) is
    // unknown to us; anything else is simply not a valid header.
    const std::size_t lf = data.find('\n');
    if (data.substr(0, kFormatPrefix.size()) == kFormatPrefix && lf != std::string_view::npos)
      return unexpected(std::string(kUnknownFormat));
    truncated = lf == std::string_view::npos && (kAgeVersionLine.starts_with(data) || data.starts_with(kFormatPrefix));
    return unexpected(std::string(kHeaderInvalid));
  }
  Lines lines(data);
  std::string_view line;
  lines.next(line);

  AgeHeader header;
  for (;;) {
    if (!lines.next(line)) {
      truncated = true;
      return unexpected(std::string(kHeaderInvalid));
    }
    if (line.substr(0, 3) == "-> ") {
      AgeStanza stanza;
      if (!parse_arguments(line.substr(3), stanza.args) || !parse_body(lines, stanza.body, truncated))
        return unexpected(std::string(kHeaderInvalid));
      header.stanzas.push_back(std::move(stanza));
      continue;
    }
    if (line.substr(0, 4) == "--- " && !header.stanzas.empty()) {
      auto mac = base64_decode(line.substr(4));
      if (!mac || mac->size() != header.mac.size()) return unexpected(std::string(kHeaderInvalid));
      std::copy(mac->begin(), mac->end(), header.mac.begin());
      header.mac_input = data.substr(0, lines.line_start() + 3);
      header.size = lines.pos();
      return header;
    }
    return unexpected(std::string(kHeaderInvalid));
  }
}

}  // namespace

Expected<AgeHeader, std::string> parse_age_header(std::string_view data) {
  bool truncated = false;
  return parse(data, truncated);
}

bool age_header_needs_more(std::string_view data) {
  bool truncated = false;
  return !parse(data, truncated) && truncated;
}

std::string format_age_stanza(const AgeStanza& stanza) {
  std::string out = "->";
  for (const auto& arg : stanza.args) out += " " + arg;
  out += '\n';
  const std::string body = base64_encode(stanza.body);
  std::size_t at = 0;
  for (; body.size() - at >= kBodyLine; at += kBodyLine) out.append(body, at, kBodyLine).push_back('\n');
  out.append(body, at).push_back('\n');
  return out;
}

}  // namespace borelith::detail
