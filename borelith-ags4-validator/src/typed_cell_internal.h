// The Rule 8 judgement of one typed cell, shared by the rule and by the
// repairs of typed values, which must never write what the rule refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace borelith::detail {

// The n of an "nSUFFIX" TYPE code ("2DP" with "DP"): one or more ASCII
// digits before the suffix that fit 64 bits; none otherwise.
std::optional<std::uint64_t> type_count(std::string_view type, std::string_view suffix);

// True when a non-empty cell passes Rule 8 under its column's TYPE and UNIT
// as written. ID columns (judged only as a whole) and TYPEs the rule does
// not judge always pass.
bool typed_cell_passes(std::string_view type, std::string_view unit, std::string_view cell);

}  // namespace borelith::detail
