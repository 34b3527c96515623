// The JSON form of a custom dictionary, read straight into its records.
//
// Hand-written because the failure texts and their positions are part of
// the interface: every message is a description followed by " at line L
// column C" (line 1-based, column counted in bytes from the line's start).
// Values under keys the records do not define are skipped without recursion,
// so no nesting depth can exhaust the stack; the records themselves nest
// five deep at most.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>
#include <borelith/reference/custom_dict.h>

namespace borelith::detail {

struct JsonReadError {
  std::string description;
  std::uint64_t line;
  std::uint64_t column;
  // description, " at line ", line, " column ", column
  std::string message() const;
};

// `body` is the document without a byte order mark.
Expected<DictionaryFile, JsonReadError> read_dictionary_json(std::string_view body);

}  // namespace borelith::detail
