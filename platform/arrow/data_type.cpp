#include <borelith/platform/arrow_array.h>
#include <borelith/platform/arrow_error.h>

namespace borelith::arrow {
namespace {

char unit_code(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second: return 's';
    case TimeUnit::Milli: return 'm';
    case TimeUnit::Micro: return 'u';
    case TimeUnit::Nano: return 'n';
  }
  return 'u';
}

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

std::string DataType::format() const {
  switch (id) {
    case TypeId::Boolean: return "b";
    case TypeId::Int64: return "l";
    case TypeId::Float64: return "g";
    case TypeId::Utf8: return "u";
    case TypeId::Timestamp: return std::string("ts") + unit_code(unit) + ":" + timezone;
    case TypeId::Time64: return std::string("tt") + unit_code(unit);
  }
  return {};
}

std::string DataType::to_string() const {
  switch (id) {
    case TypeId::Boolean: return "bool";
    case TypeId::Int64: return "int64";
    case TypeId::Float64: return "double";
    case TypeId::Utf8: return "string";
    case TypeId::Timestamp:
      return std::string("timestamp[") + unit_name(unit) + (timezone.empty() ? "" : ", tz=" + timezone) + "]";
    case TypeId::Time64: return std::string("time64[") + unit_name(unit) + "]";
  }
  return {};
}

bool DataType::operator==(const DataType& other) const {
  if (id != other.id) return false;
  switch (id) {
    case TypeId::Timestamp: return unit == other.unit && timezone == other.timezone;
    case TypeId::Time64: return unit == other.unit;
    default: return true;
  }
}

std::string ArrowError::message() const {
  const std::string column = "column " + std::to_string(index) + " (" + name + ")";
  switch (kind) {
    case Kind::TextTooLong:
      return column + " holds more than 2147483647 bytes of text, the most that 32-bit offsets address";
    case Kind::ColumnCount:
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
