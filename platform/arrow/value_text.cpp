/*
 * Renders single values of an Arrow array as text: integers and floats in decimal, dates, times
 * and timestamps in ISO 8601 form, durations and intervals as ISO 8601 periods, binary as
 * upper-case hex, and decimals from their raw two's-complement bytes. A ValueText builds one child
 * ValueText per array child, plus one for the dictionary, at construction, and nested values
 * recurse through them. Lists come out as "[a, b]", structs and maps as "{k: v}", and nulls inside
 * them as "null". Union, run-end-encoded and dictionary values are looked up in the child position
 * they stand for, both for the null check and for the text. Strings are written raw at the top
 * level and quoted as JSON strings inside nested values, and the one error case is a time of day
 * outside a day.
 */
#include <borelith/platform/arrow_table.h>
#include <borelith/platform/arrow_value_text.h>
#include <borelith/platform/date_time_text.h>
#include <borelith/platform/float_text.h>
#include <borelith/platform/json_text.h>  // append_json_string

#include <charconv>
#include <cmath>
#include <cstring>

namespace borelith::arrow {
namespace {

using Status = Expected<void, ValueTextError>;

constexpr std::int64_t kSecondsPerDay = 86'400;

// Copies the value out with memcpy, so p needs no alignment for T; view records and interval
// fields are read this way.
template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class Int>
void append_int(std::string& out, Int v) {
  // 24 bytes holds any 64-bit integer, whose longest form is the 20 characters of the smallest
  // int64 including its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// a = q * b + r with 0 <= r < b (b > 0), for every int64 a: neither the
// quotient nor the remainder is found by multiplying back, which overflows
// near the smallest count.
struct FloorDivision {
  std::int64_t quotient, remainder;
};
// Example: a = -7, b = 3 gives q = -2, r = -1 from C++ truncation, adjusted here to q = -3, r = 2.
inline FloorDivision floor_divide(std::int64_t a, std::int64_t b) {
  FloorDivision d{a / b, a % b};
  if (d.remainder < 0) {
    d.remainder += b;
    --d.quotient;
  }
  return d;
}

// Days since 1970-01-01 as a proleptic Gregorian date (any int64 day count
// that a timestamp in seconds can reach), written at p (kIsoDateRoom bytes).
char* write_date(char* p, std::int64_t days) {
  // Counts in 400-year cycles of 146097 days, with years running from March so that any leap day
  // falls last. Example: days 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so month 1,
  // day 1, year 369 + 1600 + 1 = 1970.
  const std::int64_t z = days + 719'468;
  const FloorDivision era = floor_divide(z, 146'097);
  const std::int64_t doe = era.remainder;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era.quotient * 400 + (month <= 2);
  return write_iso_date(p, year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

void append_date(std::string& out, std::int64_t days) {
  char text[kIsoDateRoom];
  out.append(text, write_date(text, days));
}

char* write_time(char* p, std::int64_t second_of_day, std::uint64_t nanos) {
  // second_of_day must lie in 0..86399. Example: 3725 splits into hour 1, minute 2, second 5.
  return write_iso_time(p, static_cast<unsigned>(second_of_day / 3'600),
                        static_cast<unsigned>(second_of_day / 60 % 60), static_cast<unsigned>(second_of_day % 60),
                        nanos);
}

void append_time(std::string& out, std::int64_t second_of_day, std::uint64_t nanos) {
  char text[kIsoTimeRoom];
  out.append(text, write_time(text, second_of_day, nanos));
}

const char* unit_symbol(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return "s";
    case TimeUnit::Milli: return "ms";
    case TimeUnit::Micro: return "us";
    case TimeUnit::Nano: return "ns";
  }
  return "s";
}

// The unit's count per second, used as the divisor by every time formatter here.
std::int64_t per_second(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return 1;
    case TimeUnit::Milli: return 1'000;
    case TimeUnit::Micro: return 1'000'000;
    case TimeUnit::Nano: return 1'000'000'000;
  }
  return 1;
}

// A count of 1/Per seconds since 1970-01-01T00:00:00.
template <std::int64_t Per>
void append_date_time(std::string& out, std::int64_t count) {
  // Example with Per 1000 and count -1: seconds is -1 remainder 999, so nanos is 999000000; days
  // is -1 remainder 86399, giving 1969-12-31T23:59:59 with that fraction.
  const FloorDivision seconds = floor_divide(count, Per);
  const auto nanos = static_cast<std::uint64_t>(seconds.remainder) * static_cast<std::uint64_t>(1'000'000'000 / Per);
  const FloorDivision days = floor_divide(seconds.quotient, kSecondsPerDay);
  char text[kIsoDateRoom + 1 + kIsoTimeRoom];
  char* p = write_date(text, days.quotient);
  *p++ = 'T';
  out.append(text, write_time(p, days.remainder, nanos));
}

// The same for every unit, each with its divisor known to the compiler (a
// division by a variable costs tens of cycles).
void append_date_time(std::string& out, std::int64_t count, std::int64_t per) {
  // per_second only yields these four values, so the default arm is the nanosecond case.
  switch (per) {
    case 1: return append_date_time<1>(out, count);
    case 1'000: return append_date_time<1'000>(out, count);
    case 1'000'000: return append_date_time<1'000'000>(out, count);
    default: return append_date_time<1'000'000'000>(out, count);
  }
}

// A signed count of 1/per seconds as seconds: "90", "-0.500".
void append_seconds(std::string& out, std::int64_t count, std::int64_t per) {
  // The magnitude is taken in unsigned arithmetic so that the smallest int64 negates without
  // overflow. Example: count -500 with per 1000 writes "-", then 0, then a fraction of 500000000
  // nanoseconds.
  const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (count < 0) out += '-';
  const auto p = static_cast<std::uint64_t>(per);
  append_int(out, magnitude / p);
  append_fraction(out, magnitude % p * (1'000'000'000 / p));
}

// Decodes an IEEE half: subnormals are mantissa × 2^-24, and normals are (mantissa + 1024) ×
// 2^(exponent - 25). Example: 0x3C00 has exponent 15 and mantissa 0, giving 1024 × 2^-10 = 1.0.
// Exponent 31 is infinity or NaN.
double half_to_double(std::uint16_t h) {
  const int sign = h >> 15;
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  double v;
  if (exponent == 0) {
    v = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    v = mantissa == 0 ? HUGE_VAL : NAN;
  } else {
    v = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return sign ? -v : v;
}

// A little-endian two's-complement integer of 4 to 32 bytes with `scale`
// decimals.
void append_decimal(std::string& out, const std::uint8_t* bytes, int width, std::int32_t scale) {
  // Up to four 64-bit limbs; the bytes fill them from the low end, and count is the number of
  // limbs in use (width 4 gives 1, width 16 gives 2).
  std::uint64_t limbs[4] = {};
  std::memcpy(limbs, bytes, static_cast<std::size_t>(width));
  const int count = (width + 7) / 8;
  const bool negative = (bytes[width - 1] & 0x80) != 0;
  if (negative) {
    // Sign-extend the top limb, then negate the whole number.
    if (width % 8 != 0) limbs[count - 1] |= ~std::uint64_t{0} << (width % 8 * 8);
    // Negation: each limb is inverted and the carry is added; the carry moves on only while a limb
    // wraps to zero.
    bool carry = true;
    for (int k = 0; k < count; ++k) {
      limbs[k] = ~limbs[k] + (carry ? 1 : 0);
      carry = carry && limbs[k] == 0;
    }
  }
  // Digits, least significant first, nineteen at a time.
  std::string digits;
  // Each pass divides the whole number by 10^19, top limb first, carrying the 128-bit remainder
  // down, so the remainder is the next 19 low digits. Earlier chunks are zero-padded to 19 digits.
  // The last chunk, whose quotient is zero, stops at its highest non-zero digit, so no leading
  // zeros appear.
  for (;;) {
    bool zero = true;
    unsigned __int128 rest = 0;
    for (int k = count - 1; k >= 0; --k) {
      const unsigned __int128 cur = (rest << 64) | limbs[k];
      limbs[k] = static_cast<std::uint64_t>(cur / 10'000'000'000'000'000'000ull);
      rest = cur % 10'000'000'000'000'000'000ull;
      zero = zero && limbs[k] == 0;
    }
    auto chunk = static_cast<std::uint64_t>(rest);
    for (int d = 0; d < 19 && (chunk != 0 || !zero); ++d) {
      digits += static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
    if (zero) break;
  }
  // A value of zero leaves the loop with no digits.
  if (digits.empty()) digits = "0";
  std::string text(digits.rbegin(), digits.rend());
  if (negative) out += '-';
  // A non-positive scale multiplies by a power of ten. Example: text "12" with scale -2 gives
  // "1200", while zero stays "0".
  if (scale <= 0) {
    out += text;
    if (text != "0") out.append(static_cast<std::size_t>(-scale), '0');
    return;
  }
  const auto s = static_cast<std::size_t>(scale);
  // Pads so that at least one digit precedes the point. Example: "5" with scale 3 becomes "0005"
  // and prints "0.005"; "12345" with scale 2 prints "123.45".
  if (text.size() <= s) text.insert(0, s + 1 - text.size(), '0');
  out.append(text, 0, text.size() - s);
  out += '.';
  out.append(text, text.size() - s);
}

// Two upper-case hex digits per byte, with no separator.
void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
}

// Each view is 16 bytes with its length in the first 4. Up to 12 bytes sit inline after the
// length; longer values name a data buffer (counted from buffers()[2]) at bytes 8..11 and an
// offset into it at bytes 12..15.
std::string_view view_at(const Array& a, std::int64_t i) {
  const std::uint8_t* v = a.buffers()[1].data() + (a.offset() + i) * 16;
  const auto length = static_cast<std::size_t>(load<std::int32_t>(v));
  if (length <= 12) return {reinterpret_cast<const char*>(v + 4), length};
  const auto index = static_cast<std::size_t>(load<std::int32_t>(v + 8));
  const auto offset = static_cast<std::size_t>(load<std::int32_t>(v + 12));
  return {a.buffers()[2 + index].data_as<char>() + offset, length};
}

// Bytes of a Utf8, Binary or view value.
std::string_view bytes_at(const Array& a, std::int64_t i) {
  switch (a.type().id) {
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary: return a.large_utf8_at(i);
    case TypeId::Utf8View:
    case TypeId::BinaryView: return view_at(a, i);
    case TypeId::FixedSizeBinary: {
      const auto width = static_cast<std::size_t>(a.type().size);
      return {a.buffers()[1].data_as<char>() + static_cast<std::size_t>(a.offset() + i) * width, width};
    }
    default: return a.utf8_at(i);
  }
}

// Value i (the array's offset applied) of integer `type` in `values`, as
// int64: dictionary indices and run ends.
std::int64_t integer_at(TypeId type, const Buffer& values, std::int64_t i) {
  // i must already include the array's offset. Any type not listed is read as int64.
  switch (type) {
    case TypeId::Int8: return values.data_as<std::int8_t>()[i];
    case TypeId::UInt8: return values.data_as<std::uint8_t>()[i];
    case TypeId::Int16: return values.data_as<std::int16_t>()[i];
    case TypeId::UInt16: return values.data_as<std::uint16_t>()[i];
    case TypeId::Int32: return values.data_as<std::int32_t>()[i];
    case TypeId::UInt32: return values.data_as<std::uint32_t>()[i];
    case TypeId::UInt64: return static_cast<std::int64_t>(values.data_as<std::uint64_t>()[i]);
    default: return values.data_as<std::int64_t>()[i];
  }
}

// The child and child position a union value stands for.
std::pair<std::size_t, std::int64_t> union_member(const Array& a, std::int64_t i) {
  // The type code at buffer 0 is matched against type_codes to find the child index k. A sparse
  // union reads its child at the same absolute position; a dense one reads the child position from
  // the int32 offsets in buffer 1.
  const std::int64_t at = a.offset() + i;
  const std::int8_t code = a.buffers()[0].data_as<std::int8_t>()[at];
  const auto& codes = a.type().type_codes;
  std::size_t k = 0;
  while (k < codes.size() && codes[k] != code) ++k;
  if (a.type().id == TypeId::SparseUnion) return {k, at};
  return {k, a.buffers()[1].data_as<std::int32_t>()[at]};
}

}  // namespace

// children_ mirrors array_->children() in order, which the union, run-end, list, struct and map
// cases rely on when they index it.
ValueText::ValueText(std::shared_ptr<const Array> array) : array_(std::move(array)) {
  children_.reserve(array_->children().size());
  for (const auto& c : array_->children()) children_.emplace_back(c);
  if (array_->dictionary()) dictionary_ = std::make_unique<ValueText>(array_->dictionary());
}

ValueText::~ValueText() = default;
ValueText::ValueText(ValueText&&) noexcept = default;
ValueText& ValueText::operator=(ValueText&&) noexcept = default;

// Binary search over the run-ends child for the first end greater than the position. Example: ends
// [2, 5, 9] and position 3 give mid 1 (5 > 3, so hi = 1), then mid 0 (2 ≤ 3, so lo = 1); the value
// is values index 1. With no runs, hi is -1 and the result is 0.
std::int64_t ValueText::run_of(std::int64_t i) const {
  // The first run whose end lies beyond the value's logical position.
  const Array& ends = *array_->children()[0];
  const std::int64_t at = array_->offset() + i;
  std::int64_t lo = 0, hi = ends.length() - 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (integer_at(ends.type().id, ends.buffers()[1], ends.offset() + mid) > at) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The index width comes from the type's first child, and the indices are in buffer 1.
std::int64_t ValueText::dictionary_index(std::int64_t i) const {
  const Array& a = *array_;
  return integer_at(a.type().children[0]->type.id, a.buffers()[1], a.offset() + i);
}

// Unions and run-end arrays take their nullness from the value they point at. A dictionary value
// is null if its index slot is null or the entry it names is null.
bool ValueText::is_null(std::int64_t i) const {
  const Array& a = *array_;
  switch (a.type().id) {
    case TypeId::Null: return true;
    case TypeId::SparseUnion:
    case TypeId::DenseUnion: {
      const auto [k, at] = union_member(a, i);
      return children_[k].is_null(at);
    }
    case TypeId::RunEndEncoded: return children_[1].is_null(run_of(i));
    case TypeId::Dictionary: return !a.is_valid(i) || dictionary_->is_null(dictionary_index(i));
    default: return !a.is_valid(i);
  }
}

Expected<void, ValueTextError> ValueText::append(std::string& out, std::int64_t i) const {
  return append_value(out, i, false);
}

// The nested form: nulls print as "null" and strings are quoted.
Expected<void, ValueTextError> ValueText::append_item(std::string& out, std::int64_t i) const {
  if (is_null(i)) {
    out += "null";
    return Ok{};
  }
  return append_value(out, i, true);
}

// Stops at the first failing item, leaving the text written so far in out.
Expected<void, ValueTextError> ValueText::append_items(std::string& out, std::int64_t from, std::int64_t count) const {
  out += '[';
  for (std::int64_t k = 0; k < count; ++k) {
    if (k != 0) out += ", ";
    if (auto ok = append_item(out, from + k); !ok) return ok;
  }
  out += ']';
  return Ok{};
}

// Does not consult validity itself; append_item and the callers of append decide about nulls.
// values is null when the array has fewer than two buffers.
Expected<void, ValueTextError> ValueText::append_value(std::string& out, std::int64_t i, bool nested) const {
  const Array& a = *array_;
  const DataType& t = a.type();
  const std::int64_t at = a.offset() + i;
  const std::uint8_t* values = a.buffers().size() > 1 ? a.buffers()[1].data() : nullptr;
  switch (t.id) {
    case TypeId::Null: out += "null"; return Ok{};
    case TypeId::Boolean: out += a.bool_at(i) ? "true" : "false"; return Ok{};
    case TypeId::Int8: append_int(out, a.value_at<std::int8_t>(i)); return Ok{};
    case TypeId::Int16: append_int(out, a.value_at<std::int16_t>(i)); return Ok{};
    case TypeId::Int32: append_int(out, a.value_at<std::int32_t>(i)); return Ok{};
    case TypeId::Int64: append_int(out, a.value_at<std::int64_t>(i)); return Ok{};
    case TypeId::UInt8: append_int(out, a.value_at<std::uint8_t>(i)); return Ok{};
    case TypeId::UInt16: append_int(out, a.value_at<std::uint16_t>(i)); return Ok{};
    case TypeId::UInt32: append_int(out, a.value_at<std::uint32_t>(i)); return Ok{};
    case TypeId::UInt64: append_int(out, a.value_at<std::uint64_t>(i)); return Ok{};
    case TypeId::Float16:
      append_shortest_positional(out, static_cast<float>(half_to_double(a.value_at<std::uint16_t>(i))));
      return Ok{};
    case TypeId::Float32: append_shortest_positional(out, a.value_at<float>(i)); return Ok{};
    case TypeId::Float64: append_shortest_positional(out, a.value_at<double>(i)); return Ok{};
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Utf8View:
      // Inside lists, structs and maps, strings are JSON-quoted so that separators in them cannot
      // be confused with the structure.
      if (nested) {
        append_json_string(out, bytes_at(a, i));
      } else {
        out += bytes_at(a, i);
      }
      return Ok{};
    case TypeId::Binary:
    case TypeId::LargeBinary:
    case TypeId::BinaryView:
    case TypeId::FixedSizeBinary: append_hex(out, bytes_at(a, i)); return Ok{};
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal128:
    case TypeId::Decimal256: {
      const auto width = t.id == TypeId::Decimal32 ? 4 : t.id == TypeId::Decimal64 ? 8 : t.id == TypeId::Decimal128 ? 16 : 32;
      append_decimal(out, values + at * width, width, t.scale);
      return Ok{};
    }
    case TypeId::Date32: append_date(out, a.value_at<std::int32_t>(i)); return Ok{};
    case TypeId::Date64: {
      const std::int64_t ms = a.value_at<std::int64_t>(i);
      // Whole days print as a date only. Example: 86400000 gives 1970-01-02, while 1000 gives
      // 1970-01-01T00:00:01.
      if (ms % (kSecondsPerDay * 1'000) == 0) {
        append_date(out, ms / (kSecondsPerDay * 1'000));
      } else {
        append_date_time(out, ms, 1'000);
      }
      return Ok{};
    }
    case TypeId::Time32:
    case TypeId::Time64: {
      const std::int64_t v = t.id == TypeId::Time32 ? a.value_at<std::int32_t>(i) : a.value_at<std::int64_t>(i);
      const std::int64_t per = per_second(t.unit);
      // Checked before formatting, because write_time assumes a second of the day. Example: a
      // 90000 with unit s fails as "time 90000 s lies outside a day".
      if (v < 0 || v / per >= kSecondsPerDay) {
        std::string message = "time ";
        append_int(message, v);
        message += std::string(" ") + unit_symbol(t.unit) + " lies outside a day";
        return unexpected(ValueTextError{std::move(message)});
      }
      append_time(out, v / per, static_cast<std::uint64_t>(v % per) * static_cast<std::uint64_t>(1'000'000'000 / per));
      return Ok{};
    }
    case TypeId::Timestamp:
      append_date_time(out, a.value_at<std::int64_t>(i), per_second(t.unit));
      // No offset is applied for a timezone; the count is printed as the UTC instant it stores,
      // marked with Z.
      if (!t.timezone.empty()) out += 'Z';
      return Ok{};
    case TypeId::Duration: {
      const std::int64_t v = a.value_at<std::int64_t>(i);
      // Written as an ISO 8601 duration in seconds. Example: -1500 ms writes "-PT", then 1 and a
      // fraction of 500000000 nanoseconds, then "S".
      if (v < 0) out += '-';
      out += "PT";
      const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      const auto per = static_cast<std::uint64_t>(per_second(t.unit));
      append_int(out, magnitude / per);
      append_fraction(out, magnitude % per * (1'000'000'000 / per));
      out += 'S';
      return Ok{};
    }
    case TypeId::IntervalMonths:
      out += 'P';
      append_int(out, a.value_at<std::int32_t>(i));
      out += 'M';
      return Ok{};
    case TypeId::IntervalDayTime:
    case TypeId::IntervalMonthDayNano: {
      const bool mdn = t.id == TypeId::IntervalMonthDayNano;
      // Day-time values are 8 bytes (int32 days, int32 milliseconds). Month-day-nano values are 16
      // bytes (int32 months, int32 days, int64 nanoseconds), so v steps past the months first.
      const std::uint8_t* v = values + at * (mdn ? 16 : 8);
      out += 'P';
      if (mdn) {
        append_int(out, load<std::int32_t>(v));
        out += 'M';
        v += 4;
      }
      append_int(out, load<std::int32_t>(v));
      out += "DT";
      if (mdn) {
        append_seconds(out, load<std::int64_t>(v + 4), 1'000'000'000);
      } else {
        append_seconds(out, load<std::int32_t>(v + 4), 1'000);
      }
      out += 'S';
      return Ok{};
    }
    case TypeId::List:
    case TypeId::LargeList: {
      // List entry i spans offsets i to i + 1 in the child, so the child's items from..to are
      // printed.
      const std::int64_t from = t.id == TypeId::List ? a.value_at<std::int32_t>(i) : a.value_at<std::int64_t>(i);
      const std::int64_t to = t.id == TypeId::List ? a.value_at<std::int32_t>(i + 1) : a.value_at<std::int64_t>(i + 1);
      return children_[0].append_items(out, from, to - from);
    }
    case TypeId::ListView:
    case TypeId::LargeListView: {
      const bool large = t.id == TypeId::LargeListView;
      const std::int64_t from = large ? a.value_at<std::int64_t>(i) : a.value_at<std::int32_t>(i);
      // Sizes in buffer 2 are read at the absolute position, like the offsets.
      const std::int64_t count = large ? a.buffers()[2].data_as<std::int64_t>()[at]
                                       : a.buffers()[2].data_as<std::int32_t>()[at];
      return children_[0].append_items(out, from, count);
    }
    case TypeId::FixedSizeList: return children_[0].append_items(out, at * t.size, t.size);
    case TypeId::Struct: {
      out += '{';
      // Field names come from the type and are written unquoted. Each field is read at at, which
      // already includes this struct's offset.
      for (std::size_t k = 0; k < children_.size(); ++k) {
        if (k != 0) out += ", ";
        out += t.children[k]->name;
        out += ": ";
        if (auto ok = children_[k].append_item(out, at); !ok) return ok;
      }
      out += '}';
      return Ok{};
    }
    case TypeId::Map: {
      const std::int64_t from = a.value_at<std::int32_t>(i);
      const std::int64_t to = a.value_at<std::int32_t>(i + 1);
      const ValueText& entries = children_[0];
      // Keys and values are read straight from the entries struct's children, which skips that
      // struct's own offset step, so its offset is added here as base.
      const std::int64_t base = entries.array().offset();
      out += '{';
      for (std::int64_t k = from; k < to; ++k) {
        if (k != from) out += ", ";
        if (auto ok = entries.children_[0].append_item(out, base + k); !ok) return ok;
        out += ": ";
        if (auto ok = entries.children_[1].append_item(out, base + k); !ok) return ok;
      }
      out += '}';
      return Ok{};
    }
    case TypeId::SparseUnion:
    case TypeId::DenseUnion: {
      const auto [k, child_at] = union_member(a, i);
      // nested is passed through, so the chosen member is formatted as if it stood at this level.
      return children_[k].append_value(out, child_at, nested);
    }
    case TypeId::RunEndEncoded: return children_[1].append_value(out, run_of(i), nested);
    case TypeId::Dictionary: return dictionary_->append_value(out, dictionary_index(i), nested);
  }
  // Any type id the switch does not name writes nothing and succeeds.
  return Ok{};
}

}  // namespace borelith::arrow
