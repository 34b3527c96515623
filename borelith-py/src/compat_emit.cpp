#include "compat_emit.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include <borelith/platform/arrow_value_text.h>
#include <borelith/platform/float_text.h>

namespace borelith::py {
namespace {

using arrow::Array;
using arrow::TypeId;

// The cells of one column of one batch, as text.
class CompatColumn {
 public:
  explicit CompatColumn(std::shared_ptr<const Array> array) : array_(std::move(array)) {
    if (array_->type().id == TypeId::Utf8) {
      // The common case, read straight from the buffers.
      validity_ = array_->buffers()[0].data();
      offsets_ = array_->buffers()[1].data_as<std::int32_t>() + array_->offset();
      bytes_ = array_->buffers()[2].data_as<char>();
    }
    switch (array_->type().id) {
      case TypeId::Boolean:
      case TypeId::Int8:
      case TypeId::Int16:
      case TypeId::Int32:
      case TypeId::Int64:
      case TypeId::UInt8:
      case TypeId::UInt16:
      case TypeId::UInt32:
      case TypeId::UInt64:
      case TypeId::Float32:
      case TypeId::Float64:
      case TypeId::Utf8:
      case TypeId::LargeUtf8: break;
      default: text_.emplace(array_);
    }
  }

  const Array& array() const { return *array_; }

  // The text of row r, valid until the next call; false for a value
  // without text, error() then saying why.
  bool cell(std::int64_t r, std::string_view& out) {
    if (offsets_ != nullptr) {
      out = validity_ != nullptr && !arrow::bit_is_set(validity_, array_->offset() + r)
                ? std::string_view()
                : std::string_view(bytes_ + offsets_[r], static_cast<std::size_t>(offsets_[r + 1] - offsets_[r]));
      return true;
    }
    out = other(r);
    return !error_;
  }

  const std::optional<arrow::ValueTextError>& error() const { return error_; }

 private:
  std::string_view other(std::int64_t r) {
    const Array& a = *array_;
    if (text_) {
      if (text_->is_null(r)) return {};
      scratch_.clear();
      if (auto ok = text_->append(scratch_, r); !ok) error_ = std::move(ok).error();
      return scratch_;
    }
    if (!a.is_valid(r)) return {};
    switch (a.type().id) {
      case TypeId::LargeUtf8: return a.large_utf8_at(r);
      case TypeId::Boolean: return a.bool_at(r) ? "True" : "False";
      case TypeId::Int8: return digits(a.value_at<std::int8_t>(r));
      case TypeId::Int16: return digits(a.value_at<std::int16_t>(r));
      case TypeId::Int32: return digits(a.value_at<std::int32_t>(r));
      case TypeId::Int64: return digits(a.value_at<std::int64_t>(r));
      case TypeId::UInt8: return digits(a.value_at<std::uint8_t>(r));
      case TypeId::UInt16: return digits(a.value_at<std::uint16_t>(r));
      case TypeId::UInt32: return digits(a.value_at<std::uint32_t>(r));
      case TypeId::UInt64: return digits(a.value_at<std::uint64_t>(r));
      case TypeId::Float32: return float_text(a.value_at<float>(r));
      default: return float_text(a.value_at<double>(r));
    }
  }

  template <class Int>
  std::string_view digits(Int v) {
    const auto end = std::to_chars(digits_, digits_ + sizeof digits_, v).ptr;
    return std::string_view(digits_, static_cast<std::size_t>(end - digits_));
  }

  // "3.0" for a whole number below 1e16 in magnitude, else the shortest
  // positional text of the 64-bit value.
  std::string_view float_text(double v) {
    scratch_.clear();
    append_shortest_positional(scratch_, v);
    if (std::isfinite(v) && std::fabs(v) < 1e16 && v == std::trunc(v)) scratch_ += ".0";
    return scratch_;
  }

  std::shared_ptr<const Array> array_;
  const std::uint8_t* validity_ = nullptr;  // Utf8 only
  const std::int32_t* offsets_ = nullptr;
  const char* bytes_ = nullptr;
  std::optional<arrow::ValueText> text_;  // the types without a text rule of their own
  std::optional<arrow::ValueTextError> error_;
  std::string scratch_;
  char digits_[24];
};

// The cell texts of one group's table, row by row, each handed to `row`
// (valid for that call only): first the names row, then every table row,
// batch after batch. The matrix is never held whole: one row at a time.
template <class Row>
Expected<void, EmitError> compat_string_matrix(const GroupTable& group, Row row) {
  const auto& fields = group.table->schema()->fields;
  std::vector<std::string_view> texts;
  texts.reserve(fields.size());
  for (const auto& f : fields) texts.push_back(f.name);
  if (auto ok = row(texts); !ok) return ok;

  std::int64_t at = 0;  // in the whole table
  for (const arrow::RecordBatch& batch : group.table->batches()) {
    std::vector<CompatColumn> columns;
    columns.reserve(batch.columns().size());
    for (const auto& c : batch.columns()) columns.emplace_back(c);
    for (std::int64_t r = 0; r < batch.num_rows(); ++r, ++at) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].cell(r, texts[c]))
          return unexpected(EmitError::value_without_text(group.code, fields[c].name,
                                                          columns[c].array().type().to_string(), at,
                                                          columns[c].error()->message));
      }
      if (auto ok = row(texts); !ok) return ok;
    }
  }
  return Ok{};
}

Expected<void, EmitError> write_group(RecordSink& sink, const GroupTable& group, bool first) {
  if (auto ok = write_group_start(sink, group.code, first); !ok) return ok;
  return compat_string_matrix(
      group, [&](std::span<const std::string_view> texts) { return write_quoted_record(sink, texts); });
}

}  // namespace

std::size_t compat_size_estimate(std::span<const GroupTable> tables) {
  std::size_t bytes = 0;
  for (const GroupTable& g : tables) {
    bytes += g.code.size() + 16;  // GROUP record and empty line
    for (const auto& f : g.table->schema()->fields) bytes += f.name.size() + 3;
    for (const arrow::RecordBatch& batch : g.table->batches()) {
      const auto rows = static_cast<std::size_t>(batch.num_rows());
      bytes += rows * 2;
      for (const auto& c : batch.columns()) {
        bytes += rows * 3;  // quotes and separator
        const Array& a = *c;
        if (rows == 0) continue;
        if (a.type().id == TypeId::Utf8) {
          const auto* o = a.buffers()[1].data_as<std::int32_t>() + a.offset();
          bytes += static_cast<std::size_t>(o[rows] - o[0]);
        } else if (a.type().id == TypeId::LargeUtf8) {
          const auto* o = a.buffers()[1].data_as<std::int64_t>() + a.offset();
          bytes += static_cast<std::size_t>(o[rows] - o[0]);
        } else {
          bytes += rows * 8;
        }
      }
    }
  }
  return bytes;
}

Expected<void, EmitError> write_compat_groups(RecordSink& sink, std::span<const GroupTable> tables) {
  for (std::size_t i = 0; i < tables.size(); ++i)
    if (auto ok = write_group(sink, tables[i], i == 0); !ok) return ok;
  if (tables.empty()) return Ok{};
  return sink.append("\r\n");  // the empty line after the last group
}

}  // namespace borelith::py
