// Unpacking into blocks, for the file doors, which write the blocks as they
// are instead of joining them first.
#pragma once

#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/transport/transport_error.h>

#include "decoded_blocks.h"

namespace borelith::detail {

Expected<DecodedBlocks, TransportError> unpack_blocks(std::string_view data);

}  // namespace borelith::detail
