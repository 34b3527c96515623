// The one CSV and the one JSON rendering of a group's raw cells, printed by
// the command line's read --csv and read --json. Every row gets exactly one
// value per heading: its cell at that position, or the empty text when the
// row is shorter; cells beyond the last heading are left out.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace borelith {

// A line of headings and one line per row, each ended by LF; a value holding
// a comma, a double quote, CR or LF is quoted with inner quotes doubled.
std::string render_csv(std::span<const std::string> headings, std::span<const std::vector<std::string>> rows);

// A pretty-printed (two-space) array of one object per row, members in
// heading order, followed by LF. A repeated heading keeps the position of its
// first occurrence and the value of its last. Every control character (DEL
// and U+0080-U+009F too) is written as an escape.
std::string render_json(std::span<const std::string> headings, std::span<const std::vector<std::string>> rows);

}  // namespace borelith
