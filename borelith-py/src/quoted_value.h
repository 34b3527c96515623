// A value shown inside a message, as the refusal messages quote what the
// caller passed: between double quotes, with a double quote and a backslash
// preceded by a backslash; tab, CR, LF and NUL as \t, \r, \n and \0; other
// control, format, separator, private-use, surrogate and unassigned
// characters, and every combining (grapheme-extending) mark, as \u{hex}
// (lower-case, no leading zeros); every other character as itself (a
// single quote and non-ASCII letters included).
#pragma once

#include <string>
#include <string_view>

namespace borelith::py {

// `text` is UTF-8; an ill-formed sequence is shown as \u{fffd}.
std::string quoted_value(std::string_view text);

}  // namespace borelith::py
