// The header of an age v1 file: the version line, the recipient stanzas and
// the MAC line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <borelith/platform/expected.h>

#include "age_crypto.h"

namespace borelith::detail {

inline constexpr std::string_view kAgeVersionLine = "age-encryption.org/v1\n";
inline constexpr std::string_view kHeaderInvalid = "Header is invalid";
inline constexpr std::string_view kUnknownFormat =
    "The file is not in a recognised age format.\nHave you tried upgrading to the latest version?";

struct AgeStanza {
  std::vector<std::string> args;  // args[0] is the stanza type
  std::string body;               // decoded
};

struct AgeHeader {
  std::vector<AgeStanza> stanzas;  // at least one
  std::string_view mac_input;      // from the version line to "---" inclusive
  Mac mac;
  std::size_t size = 0;            // bytes up to and including the MAC line's LF
};

// Parses the header at the start of `data`; on failure the message says
// whether the format is unknown or the header malformed.
Expected<AgeHeader, std::string> parse_age_header(std::string_view data);

// True when `data` ends before a header that is valid so far has ended:
// a reader of a stream should read more before parsing.
bool age_header_needs_more(std::string_view data);

// The stanza lines of one recipient: "-> " and the arguments, then the body
// in base64 lines of 64 characters ending with a shorter one.
std::string format_age_stanza(const AgeStanza& stanza);

}  // namespace borelith::detail
