// Tables generated from the WHATWG data by tools/gen_encodings.py into
// encoding_tables.cpp; shared by the label lookup and the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "borelith/platform/encoding.h"

namespace borelith::detail {

inline constexpr std::size_t kEncodingCount =
    static_cast<std::size_t>(EncodingId::XUserDefined) + 1;

// Every encoding by its standard name, indexed by EncodingId.
extern const Encoding kEncodings[kEncodingCount];

struct LabelEntry {
  std::string_view label;  // lower case, as the standard lists it
  EncodingId id;
};

// All labels of the standard, sorted by byte order of the label.
extern const LabelEntry kLabels[];
extern const std::size_t kLabelCount;

// Bytes 80..FF of each single-byte encoding as code points; 0 marks a byte
// the encoding leaves unmapped (no single-byte encoding maps one to U+0000).
extern const std::uint16_t kSingleByteTables[][128];
extern const std::size_t kSingleByteTableCount;

// The row of kSingleByteTables an encoding decodes with, or -1.
extern const std::int8_t kSingleByteTableOf[kEncodingCount];

}  // namespace borelith::detail
