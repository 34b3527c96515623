// The Unicode services of the engine: white space, case mapping and the
// quoted form of texts in messages. Every component reaches Unicode through
// this header, so ICU stays out of the rules and the engines.
//
// Character properties and mappings are those of Unicode 15.0 (ICU 72); a
// test pins the version so that an ICU upgrade is a deliberate change.
#pragma once

#include <string>
#include <string_view>

namespace borelith {

inline constexpr std::string_view kUnicodeVersion = "15.0";

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end. Bytes that are not
// valid UTF-8 are never trimmed. The result views the argument.
std::string_view trim_white_space(std::string_view text);

// The full default upper-case mapping of a UTF-8 text, independent of any
// locale ("ß" becomes "SS"). Bytes that are not valid UTF-8 pass unchanged.
std::string to_upper_full(std::string_view text);

// The quoted form of a text for messages: between double quotes, with
// \" \\ \n \r \t \0 for those characters, and \u{hex} for every other
// character that is not printable (control and format characters, line and
// paragraph separators, private-use and unassigned code points) or is a
// combining mark. Invalid UTF-8 bytes show as \u{fffd}.
std::string quoted_form(std::string_view text);

}  // namespace borelith
