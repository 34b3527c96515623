// Why the Arrow layer refused to build a batch or a table; the messages are
// user-facing (the module surface puts them after "arrow batch for <group>: ").
#pragma once

#include <cstdint>
#include <string>

namespace borelith::arrow {

struct ArrowError {
  enum class Kind {
    TextTooLong,        // column index/name: past what 32-bit offsets address
    ColumnCount,        // got columns, expected fields
    ColumnType,         // column index/name, got type, expected type
    ColumnLength,       // column index/name, got rows, expected rows
    NullInNonNullable,  // column index/name, got nulls
    SchemaMismatch,     // batch index
  };
  Kind kind;
  std::int64_t index = 0;
  std::string name{};
  std::int64_t got = 0;
  std::int64_t expected = 0;
  std::string got_type{};
  std::string expected_type{};

  std::string message() const;
};

}  // namespace borelith::arrow
