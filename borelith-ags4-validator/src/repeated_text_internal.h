// Texts that the findings and fixes of many rows each name: a column's
// heading, TYPE or UNIT, a parent group and its KEY headings, TRAN_DLIM.
// Named in full by every one of them, a long text over many rows would make
// the findings grow with its length times the rows (a UNIT of 16,000
// characters over 16,000 rows is 256 million characters for half a
// megabyte of input). The first finding of a column (or of a group, or of
// the document) names such a text in full, every later one its first
// kRepeatedTextChars characters followed by "…". The texts of a normal
// document are far shorter and never cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace borelith::detail {

inline constexpr std::size_t kRepeatedTextChars = 100;

// `text` as a finding names it: whole, or (`whole` false) cut to its first
// kRepeatedTextChars characters followed by "…" when it is longer.
std::string repeated_text(std::string_view text, bool whole);

// The same in quoted form: the quoted text, or the quoted first
// kRepeatedTextChars characters followed by "…".
std::string repeated_quoted(std::string_view text, bool whole);

}  // namespace borelith::detail
