// The text of one value of any Arrow array: the engine's one value-to-text
// formatter, for arrays it built and arrays it imported (arrow_import.h).
//
// Texts by type (nested values are those inside a list, struct, map):
//   Null               never a value; nested: null
//   Boolean            true, false
//   integers           decimal digits, "-" before a negative value
//   Float16, Float32   the shortest decimal that reads back as the same
//                      32-bit float; Float64 the same for 64 bits. Always
//                      positional, never an exponent: 2.5, 3, -0, 0.0000001,
//                      10000000000000000; NaN, inf, -inf
//   decimals           the value with `scale` decimals: 12.30, -0.05; a
//                      negative scale writes that many zeros: 1200
//   Utf8 and its kinds the text as stored; nested: a JSON string (double
//                      quotes, \" \\ \n and the like, \u00XX)
//   Binary and kinds   two upper-case hexadecimal digits per byte
//   Date32             ISO 8601 date: 2024-01-31; Date64 the same, with the
//                      time of day as for Timestamp when it is not midnight
//   Time32, Time64     12:30:00, with a fraction when it is not zero: 3, 6 or 9
//                      digits, the fewest that are exact (12:30:00.5 is
//                      12:30:00.500)
//   Timestamp          2024-01-31T12:30:00 (and fraction); with a time zone the
//                      same instant in UTC with "Z": 2024-01-31T12:30:00Z
//   Duration           ISO 8601 seconds: PT90S, -PT0.500S
//   intervals          ISO 8601: P14M; P1DT0.500S; P1M2DT0.000000003S (each
//                      part with its own sign)
//   lists              [1, 2, null]
//   Struct             {a: 1, b: "x"}
//   Map                {"k": 1, "j": null}
//   unions, RunEndEncoded, Dictionary: the text of the value they stand for
// Years outside 0000 to 9999 are written with "-" or "+" before them.
//
// The one value without a text is a time of day outside the day (a Time32
// or Time64 value below zero or from 24:00:00 on): append() refuses it.
#pragma once

#include <borelith/platform/arrow_array.h>
#include <borelith/platform/expected.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace borelith::arrow {

struct ValueTextError {
  std::string message;  // "time 90000 s lies outside a day"
};

// Formats the values of one array (and holds it). Made once per column, not
// per value; it keeps no state between calls, so one may serve several
// threads.
class ValueText {
 public:
  explicit ValueText(std::shared_ptr<const Array> array);
  ~ValueText();
  ValueText(ValueText&&) noexcept;
  ValueText& operator=(ValueText&&) noexcept;

  const Array& array() const { return *array_; }

  // Whether value i (0-based, below the array's length) is null, looking
  // through unions, runs and dictionaries to the value they stand for.
  bool is_null(std::int64_t i) const;

  // Appends the text of value i, which must not be null.
  Expected<void, ValueTextError> append(std::string& out, std::int64_t i) const;

 private:
  Expected<void, ValueTextError> append_value(std::string& out, std::int64_t i, bool nested) const;
  Expected<void, ValueTextError> append_item(std::string& out, std::int64_t i) const;  // null as "null"
  Expected<void, ValueTextError> append_items(std::string& out, std::int64_t from, std::int64_t count) const;
  std::int64_t run_of(std::int64_t i) const;
  std::int64_t dictionary_index(std::int64_t i) const;

  std::shared_ptr<const Array> array_;
  std::vector<ValueText> children_;
  std::unique_ptr<ValueText> dictionary_;
};

}  // namespace borelith::arrow
