// Base64 as age writes it: standard alphabet, no padding, and only the one
// canonical spelling of each byte string accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borelith::detail {

std::string base64_encode(std::string_view bytes);

// Refuses '=', characters outside the alphabet, a length that no byte string
// encodes to, and unused bits that are not zero.
std::optional<std::string> base64_decode(std::string_view text);

bool is_base64_char(char c);

}  // namespace borelith::detail
