// Opening an envelope with a work-factor ceiling other than the public one,
// for the fuzz target: it keeps every input cheap while still reaching the
// refusal of an excessive work factor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

namespace borelith::detail {

Expected<std::string, TransportError> decrypt_passphrase_up_to(std::string_view data, std::string_view password,
                                                               std::uint8_t max_log_n);

// "Excessive work parameter for passphrase." and the estimated time.
std::string excessive_work_text(unsigned log_n);

}  // namespace borelith::detail
