/*
 * Describes a DataType in two text forms: format gives the Arrow C data interface format string
 * and to_string gives a readable name. Nested types are described recursively through their child
 * fields. A Dictionary's format is the format of its indices (child 0), while its readable name
 * shows both values and indices. Equality compares every parameter and recurses into each child
 * field's name, nullability and type. ArrowError turns each error kind into a message that names
 * the column involved.
 */
#include <borelith/platform/arrow_array.h>
#include <borelith/platform/arrow_error.h>
#include <borelith/platform/arrow_table.h>

namespace borelith::arrow {
namespace {

// Single-letter unit used in format strings. The final return covers a value outside the four
// enumerators.
char unit_code(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return 's';
    case TimeUnit::Milli: return 'm';
    case TimeUnit::Micro: return 'u';
    case TimeUnit::Nano: return 'n';
  }
  return 'u';
}

// Unit suffix used in readable names, with the same fallback to microseconds.
const char* unit_name(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return "s";
    case TimeUnit::Milli: return "ms";
    case TimeUnit::Micro: return "us";
    case TimeUnit::Nano: return "ns";
  }
  return "us";
}

}  // namespace

namespace {

// The codes in order, separated by commas: {0, 5} gives "0,5". Each code is printed as a number,
// not as a character.
std::string joined_codes(const std::vector<std::int8_t>& codes) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(codes[i]);
  }
  return out;
}

// Any id not listed, Decimal128 included, counts as 128 bits.
int decimal_bits(TypeId id) {
  switch (id) {
    case TypeId::Decimal32: return 32;
    case TypeId::Decimal64: return 64;
    case TypeId::Decimal256: return 256;
    default: return 128;
  }
}

// Uses at(), so asking for a child a type lacks throws std::out_of_range instead of reading past
// the end.
const Field& child(const DataType& type, std::size_t i) { return *type.children.at(i); }

std::string child_text(const Field& field) { return field.name + ": " + field.type.to_string(); }

// "a: int64, b: string" (with "=code" after each member of a union).
std::string children_text(const DataType& type) {
  std::string out;
  for (std::size_t i = 0; i < type.children.size(); ++i) {
    if (i != 0) out += ", ";
    out += child_text(child(type, i));
    // Only union types carry type codes, so "=code" is added only to union members. A sparse union
    // with codes {3, 7} gives "a: int8=3, b: string=7".
    if (i < type.type_codes.size()) out += "=" + std::to_string(type.type_codes[i]);
  }
  return out;
}

}  // namespace

std::string DataType::format() const {
  switch (id) {
    case TypeId::Null: return "n";
    case TypeId::Boolean: return "b";
    case TypeId::Int8: return "c";
    case TypeId::Int16: return "s";
    case TypeId::Int32: return "i";
    case TypeId::Int64: return "l";
    case TypeId::UInt8: return "C";
    case TypeId::UInt16: return "S";
    case TypeId::UInt32: return "I";
    case TypeId::UInt64: return "L";
    case TypeId::Float16: return "e";
    case TypeId::Float32: return "f";
    case TypeId::Float64: return "g";
    case TypeId::Utf8: return "u";
    case TypeId::LargeUtf8: return "U";
    case TypeId::Utf8View: return "vu";
    case TypeId::Binary: return "z";
    case TypeId::LargeBinary: return "Z";
    case TypeId::BinaryView: return "vz";
    // For example, "w:16" for 16-byte values.
    case TypeId::FixedSizeBinary: return "w:" + std::to_string(size);
    // Decimal128 leaves out the bit width, so precision 10 and scale 2 give "d:10,2". The other
    // widths add it, so Decimal64 with 18 and 2 gives "d:18,2,64".
    case TypeId::Decimal128: return "d:" + std::to_string(size) + "," + std::to_string(scale);
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal256:
      return "d:" + std::to_string(size) + "," + std::to_string(scale) + "," + std::to_string(decimal_bits(id));
    case TypeId::Date32: return "tdD";
    case TypeId::Date64: return "tdm";
    case TypeId::Time32:
    // Both widths share the prefix "tt". The unit alone decides which one the format names, as in
    // "ttm" for milliseconds.
    case TypeId::Time64: return std::string("tt") + unit_code(unit);
    // The colon is written even when there is no time zone, giving "tsu:". The importer requires
    // that colon.
    case TypeId::Timestamp: return std::string("ts") + unit_code(unit) + ":" + timezone;
    case TypeId::Duration: return std::string("tD") + unit_code(unit);
    case TypeId::IntervalMonths: return "tiM";
    case TypeId::IntervalDayTime: return "tiD";
    case TypeId::IntervalMonthDayNano: return "tin";
    case TypeId::List: return "+l";
    case TypeId::LargeList: return "+L";
    case TypeId::ListView: return "+vl";
    case TypeId::LargeListView: return "+vL";
    case TypeId::FixedSizeList: return "+w:" + std::to_string(size);
    case TypeId::Struct: return "+s";
    case TypeId::Map: return "+m";
    case TypeId::SparseUnion: return "+us:" + joined_codes(type_codes);
    case TypeId::DenseUnion: return "+ud:" + joined_codes(type_codes);
    case TypeId::RunEndEncoded: return "+r";
    // A Dictionary's own format is its indices' format, child 0. The values are exported
    // separately as the schema's dictionary.
    case TypeId::Dictionary: return child(*this, 0).type.format();
  }
  // Reached only for an id outside the enum, and gives an empty string.
  return {};
}

std::string DataType::to_string() const {
  switch (id) {
    case TypeId::Null: return "null";
    case TypeId::Boolean: return "bool";
    case TypeId::Int8: return "int8";
    case TypeId::Int16: return "int16";
    case TypeId::Int32: return "int32";
    case TypeId::Int64: return "int64";
    case TypeId::UInt8: return "uint8";
    case TypeId::UInt16: return "uint16";
    case TypeId::UInt32: return "uint32";
    case TypeId::UInt64: return "uint64";
    case TypeId::Float16: return "halffloat";
    case TypeId::Float32: return "float";
    case TypeId::Float64: return "double";
    case TypeId::Utf8: return "string";
    case TypeId::LargeUtf8: return "large_string";
    case TypeId::Utf8View: return "string_view";
    case TypeId::Binary: return "binary";
    case TypeId::LargeBinary: return "large_binary";
    case TypeId::BinaryView: return "binary_view";
    case TypeId::FixedSizeBinary: return "fixed_size_binary[" + std::to_string(size) + "]";
    case TypeId::Decimal32:
    case TypeId::Decimal64:
    case TypeId::Decimal128:
    case TypeId::Decimal256:
      return "decimal" + std::to_string(decimal_bits(id)) + "(" + std::to_string(size) + ", " +
             std::to_string(scale) + ")";
    case TypeId::Date32: return "date32[day]";
    case TypeId::Date64: return "date64[ms]";
    case TypeId::Time32: return std::string("time32[") + unit_name(unit) + "]";
    case TypeId::Time64: return std::string("time64[") + unit_name(unit) + "]";
    case TypeId::Timestamp:
      // The ", tz=" part appears only when a time zone is set: "timestamp[ms]" or "timestamp[ms,
      // tz=UTC]".
      return std::string("timestamp[") + unit_name(unit) + (timezone.empty() ? "" : ", tz=" + timezone) + "]";
    case TypeId::Duration: return std::string("duration[") + unit_name(unit) + "]";
    case TypeId::IntervalMonths: return "month_interval";
    case TypeId::IntervalDayTime: return "day_time_interval";
    case TypeId::IntervalMonthDayNano: return "month_day_nano_interval";
    case TypeId::List: return "list<" + child_text(child(*this, 0)) + ">";
    case TypeId::LargeList: return "large_list<" + child_text(child(*this, 0)) + ">";
    case TypeId::ListView: return "list_view<" + child_text(child(*this, 0)) + ">";
    case TypeId::LargeListView: return "large_list_view<" + child_text(child(*this, 0)) + ">";
    case TypeId::FixedSizeList:
      return "fixed_size_list<" + child_text(child(*this, 0)) + ">[" + std::to_string(size) + "]";
    case TypeId::Struct: return "struct<" + children_text(*this) + ">";
    case TypeId::Map: {
      // A Map's single child is the entries struct. Its child 0 is the key and child 1 the value,
      // and at() throws if either is missing.
      const DataType& entries = child(*this, 0).type;
      return "map<" + child(entries, 0).type.to_string() + ", " + child(entries, 1).type.to_string() + ">";
    }
    case TypeId::SparseUnion: return "sparse_union<" + children_text(*this) + ">";
    case TypeId::DenseUnion: return "dense_union<" + children_text(*this) + ">";
    case TypeId::RunEndEncoded: return "run_end_encoded<" + children_text(*this) + ">";
    case TypeId::Dictionary:
      // Child 1 holds the values and child 0 the indices, the same order the importer builds.
      return "dictionary<values=" + child(*this, 1).type.to_string() + ", indices=" +
             child(*this, 0).type.to_string() + ", ordered=" + (ordered ? "1" : "0") + ">";
  }
  return {};
}

bool DataType::operator==(const DataType& other) const {
  // Parameters a type does not use, such as a unit on an integer type, still take part. Two types
  // differing only there compare unequal.
  if (id != other.id || unit != other.unit || timezone != other.timezone || size != other.size ||
      scale != other.scale || type_codes != other.type_codes || ordered != other.ordered ||
      children.size() != other.children.size())
    return false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Children are compared through the Fields they point to, not by pointer, so separately built
    // but equal trees compare equal.
    const Field& a = *children[i];
    const Field& b = *other.children[i];
    if (a.name != b.name || a.nullable != b.nullable || !(a.type == b.type)) return false;
  }
  return true;
}

std::string ArrowError::message() const {
  const std::string column = "column " + std::to_string(index) + " (" + name + ")";
  switch (kind) {
    case Kind::TextTooLong:
      // 2147483647 is the largest value a signed 32-bit offset can hold.
      return column + " holds more than 2147483647 bytes of text, the most that 32-bit offsets address";
    case Kind::ColumnCount:
      // The counts here are the number of columns, not an index, so no column is named.
      return std::to_string(got) + " column(s) for a schema of " + std::to_string(expected) + " field(s)";
    case Kind::ColumnType:
      return column + " has type " + got_type + " but its field has type " + expected_type;
    case Kind::ColumnLength:
      return column + " has " + std::to_string(got) + " row(s) but the batch has " + std::to_string(expected);
    case Kind::NullInNonNullable:
      return column + " holds " + std::to_string(got) + " null(s) but its field is not nullable";
    case Kind::SchemaMismatch:
      return "batch " + std::to_string(index) + " does not have the table's schema";
  }
  return {};
}

}  // namespace borelith::arrow
