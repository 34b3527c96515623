// The Unicode services of the engine that need ICU: case mapping and the
// quoted form of texts in messages. Components reach them through this
// header only, so ICU stays out of the rules and the engines. (White_Space
// trimming needs no tables and lives with the reader, borelith/parse/text.h.)
//
// Character properties and mappings are those of Unicode 15.0 (ICU 72); a
// test pins the version so that an ICU upgrade is a deliberate change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace borelith {

inline constexpr std::string_view kUnicodeVersion = "15.0";

// The full default upper-case mapping of a UTF-8 text, independent of any
// locale ("ß" becomes "SS"). Bytes that are not valid UTF-8 pass unchanged.
std::string to_upper_full(std::string_view text);

// The full default lower-case mapping (final sigma by its context), likewise
// locale-independent.
std::string to_lower_full(std::string_view text);

// The full lower-case mapping of one character on its own (no context, so a
// capital sigma gives the plain small sigma): up to three characters written
// to `out`, their number returned. Allocates nothing.
std::size_t lower_full_char(char32_t c, char32_t out[3]);

// The full default case folding (locale-independent: "ß" and "SS" both fold
// to "ss"), for comparing texts without case.
std::string fold_case_full(std::string_view text);

// The quoted form of a text for messages: between double quotes, with
// \" \\ \n \r \t \0 for those characters, and \u{hex} for every other
// character that is not printable (control and format characters, line and
// paragraph separators, private-use and unassigned code points) or is a
// combining mark. Invalid UTF-8 bytes show as \u{fffd}.
std::string quoted_form(std::string_view text);

}  // namespace borelith
