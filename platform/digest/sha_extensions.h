// SHA-256 with the CPU's SHA extensions, for sha256_each.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <borelith/platform/digest.h>

namespace borelith::detail {

// Whether this CPU has the SHA extensions (and the SSSE3 and SSE4.1 they
// are used with).
bool sha_extensions_available();

// Digests messages from the first on, two at a time, while they are short
// enough (up to 503 bytes); returns how many it digested into `out`. Only
// where sha_extensions_available().
std::size_t sha256_each_with_extensions(std::span<const std::string_view> messages, Sha256Digest* out);

}  // namespace borelith::detail
