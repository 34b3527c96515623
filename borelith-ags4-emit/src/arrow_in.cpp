// Groups handed in as Arrow tables: each column's UNIT and TYPE resolved,
// each value turned into the text of its DATA cell, and the two entries
// that emit such groups.
//
// A group that need not be held whole (see held_whole) goes from its Arrow
// buffers to the output without a text matrix: each row's cells are written
// straight into its record (numbers and booleans in place, stored texts
// quoted from where they lie). Where a writer needs the row's texts (the
// metadata synthesis, a matrix), they are rendered row by row into one
// reused buffer instead.
#include <borelith/parse/text.h>
#include <borelith/platform/arrow_value_text.h>
#include <borelith/platform/prefetch.h>
#include <borelith/types/datetime.h>

#include "emit_state_internal.h"
#include "record_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace borelith {
namespace {

using arrow::Array;
using arrow::bit_is_set;
using arrow::TypeId;

bool is_temporal(TypeId id) {
  return id == TypeId::Timestamp || id == TypeId::Date32 || id == TypeId::Date64 || id == TypeId::Time32 ||
         id == TypeId::Time64;
}

// The caller's text of each heading, aligned with the headings, none for a
// heading the map lacks; none at all when the caller gave no map.
std::optional<CallerTexts> caller_list(const std::optional<HeadingTexts>& map, std::span<const std::string> headings) {
  if (!map) return std::nullopt;
  CallerTexts out;
  out.reserve(headings.size());
  for (const std::string& heading : headings) {
    const auto it = map->find(heading);
    out.push_back(it == map->end() ? std::nullopt : std::optional(it->second));
  }
  return out;
}

// The group's code, headings, units and TYPEs, in the table's column order.
GroupMatrix header_of(GroupTableInput& input, const DictView& view) {
  GroupMatrix out;
  out.code = std::move(input.code);
  for (const arrow::Field& field : input.table->schema()->fields) out.headings.push_back(field.name);
  const auto units = caller_list(input.units, out.headings);
  const auto types = caller_list(input.types, out.headings);
  UnitsAndTypes resolved = resolve_unit_type(out.code, out.headings, units ? &*units : nullptr,
                                             types ? &*types : nullptr, view);
  out.units = std::move(resolved.units);
  out.types = std::move(resolved.types);
  return out;
}

// How the values of one column become text; decided once per column.
enum class CellKind : std::uint8_t {
  Boolean, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float32, Float64, Utf8, LargeUtf8, Formatted
};

CellKind cell_kind(TypeId id) {
  switch (id) {
    case TypeId::Boolean: return CellKind::Boolean;
    case TypeId::Int8: return CellKind::Int8;
    case TypeId::Int16: return CellKind::Int16;
    case TypeId::Int32: return CellKind::Int32;
    case TypeId::Int64: return CellKind::Int64;
    case TypeId::UInt8: return CellKind::UInt8;
    case TypeId::UInt16: return CellKind::UInt16;
    case TypeId::UInt32: return CellKind::UInt32;
    case TypeId::UInt64: return CellKind::UInt64;
    case TypeId::Float32: return CellKind::Float32;
    case TypeId::Float64: return CellKind::Float64;
    case TypeId::Utf8: return CellKind::Utf8;
    case TypeId::LargeUtf8: return CellKind::LargeUtf8;
    default: return CellKind::Formatted;
  }
}

// The cells of one column of one batch. The buffers of the plain kinds are
// read through pointers taken once.
class ColumnCells {
 public:
  ColumnCells(std::shared_ptr<const Array> array, std::string_view type, std::string_view unit)
      : array_(std::move(array)), render_(type), kind_(cell_kind(array_->type().id)), offset_(array_->offset()) {
    if (kind_ == CellKind::Formatted) {
      text_.emplace(array_);
      if (is_temporal(array_->type().id) && !is_blank(unit)) datetime_format_.emplace(unit);
      return;
    }
    const auto& buffers = array_->buffers();
    if (!buffers.empty() && buffers[0]) validity_ = buffers[0].data();
    if (buffers.size() > 1) values_ = buffers[1].data();
    if (holds_text() && buffers.size() > 2) {
      chars_ = buffers[2].data_as<char>();
      plain_texts_ = array_->length() == 0 || !detail::holds_record_special(text_range());
    }
  }

  const Array& array() const { return *array_; }

  // Whether every text append gives can go between quotes as it is: that
  // of a boolean, a number, a date or a time holds no quote and no line
  // break.
  bool renders_plain() const { return kind_ != CellKind::Formatted || is_temporal(array_->type().id); }

  // Writes value i at p, which has ValueRenderer::kWrittenRoom bytes of
  // room, as append would, and returns the text's end; nullptr, with
  // nothing written, where only append gives the text.
  char* write(char* p, std::int64_t i) const {
    if (kind_ == CellKind::Formatted || holds_text()) return nullptr;
    if (!valid(i)) return p;
    switch (kind_) {
      case CellKind::Boolean:
        return render_.write_boolean(p, bit_is_set(values_, offset_ + i));
      case CellKind::Float32:
      case CellKind::Float64: {
        const double v = real_at(i);
        return std::isfinite(v) ? render_.write_real(p, v) : p;
      }
      default: {
        const auto [negative, magnitude] = integer_at(i);
        return render_.write_integer(p, negative, magnitude);
      }
    }
  }

  // A text column, whose cells are its stored texts, read in place by
  // stored_text (empty for a null).
  bool holds_text() const { return kind_ == CellKind::Utf8 || kind_ == CellKind::LargeUtf8; }
  std::string_view stored_text(std::int64_t i) const {
    if (!valid(i)) return {};
    const std::int64_t at = offset_ + i;
    if (kind_ == CellKind::Utf8) {
      const std::int32_t first = load<std::int32_t>(values_, at), last = load<std::int32_t>(values_, at + 1);
      return {chars_ + first, static_cast<std::size_t>(last - first)};
    }
    const std::int64_t first = load<std::int64_t>(values_, at), last = load<std::int64_t>(values_, at + 1);
    return {chars_ + first, static_cast<std::size_t>(last - first)};
  }
  // Whether no stored text of the column holds a quote or a line break.
  bool plain_texts() const { return plain_texts_; }

  // Start fetching what value i is read from: its bytes (a text's offsets),
  // and then a text's characters, once its offsets are near. For rows
  // written out of their order, whose values the CPU cannot foresee.
  void prefetch_value(std::int64_t i) const {
    if (values_ == nullptr || kind_ == CellKind::Formatted) return;
    const std::int64_t at = offset_ + i;
    std::int64_t byte = at * 8;
    switch (kind_) {
      case CellKind::Boolean: byte = at / 8; break;
      case CellKind::Int8: case CellKind::UInt8: byte = at; break;
      case CellKind::Int16: case CellKind::UInt16: byte = at * 2; break;
      case CellKind::Int32: case CellKind::UInt32: case CellKind::Float32: case CellKind::Utf8: byte = at * 4; break;
      default: break;
    }
    prefetch_line(values_ + byte);
  }
  void prefetch_text(std::int64_t i) const {
    if (holds_text() && valid(i)) prefetch_line(stored_text(i).data());
  }

  // Appends the text of value i: empty for a null (and for NaN and the
  // infinities); booleans, integers and floats by the column's TYPE (every
  // digit of an unsigned value beyond the signed range kept, a Float32
  // from its exact widening); text as stored; everything else as the Arrow
  // value formatter writes it, a date or time brought to the unit's
  // precision where it can be. Fails only for a value the formatter has no
  // text for.
  Expected<void, arrow::ValueTextError> append(std::string& out, std::int64_t i) const {
    if (kind_ == CellKind::Formatted) return append_formatted(out, i);
    if (holds_text()) {
      out += stored_text(i);
      return {};
    }
    if (!valid(i)) return {};
    switch (kind_) {
      case CellKind::Boolean:
        render_.append_boolean(out, bit_is_set(values_, offset_ + i));
        break;
      case CellKind::Float32:
      case CellKind::Float64: {
        const double v = real_at(i);
        if (std::isfinite(v)) render_.append_real(out, v);
        break;
      }
      default: {
        const auto [negative, magnitude] = integer_at(i);
        render_.append_integer(out, negative, magnitude);
      }
    }
    return {};
  }

 private:
  template <class T>
  static T load(const std::uint8_t* values, std::int64_t at) {
    T v;
    std::memcpy(&v, values + at * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
    return v;
  }

  bool valid(std::int64_t i) const { return validity_ == nullptr || bit_is_set(validity_, offset_ + i); }

  // An integer value by sign and magnitude.
  std::pair<bool, std::uint64_t> integer_at(std::int64_t i) const {
    const std::int64_t at = offset_ + i;
    std::int64_t v = 0;
    switch (kind_) {
      case CellKind::Int8: v = load<std::int8_t>(values_, at); break;
      case CellKind::Int16: v = load<std::int16_t>(values_, at); break;
      case CellKind::Int32: v = load<std::int32_t>(values_, at); break;
      case CellKind::Int64: v = load<std::int64_t>(values_, at); break;
      case CellKind::UInt8: return {false, load<std::uint8_t>(values_, at)};
      case CellKind::UInt16: return {false, load<std::uint16_t>(values_, at)};
      case CellKind::UInt32: return {false, load<std::uint32_t>(values_, at)};
      default: return {false, load<std::uint64_t>(values_, at)};
    }
    return {v < 0, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)};
  }

  double real_at(std::int64_t i) const {
    if (kind_ == CellKind::Float32) return static_cast<double>(load<float>(values_, offset_ + i));
    return load<double>(values_, offset_ + i);
  }

  // The characters of every stored text of the batch.
  std::string_view text_range() const {
    const std::int64_t n = array_->length();
    if (kind_ == CellKind::Utf8) {
      const std::int32_t first = load<std::int32_t>(values_, offset_), last = load<std::int32_t>(values_, offset_ + n);
      return {chars_ + first, static_cast<std::size_t>(last - first)};
    }
    const std::int64_t first = load<std::int64_t>(values_, offset_), last = load<std::int64_t>(values_, offset_ + n);
    return {chars_ + first, static_cast<std::size_t>(last - first)};
  }

  Expected<void, arrow::ValueTextError> append_formatted(std::string& out, std::int64_t i) const {
    if (text_->is_null(i)) return {};
    const std::size_t start = out.size();
    if (auto appended = text_->append(out, i); !appended) return appended;
    if (datetime_format_) datetime_format_->fit(out, start);
    return {};
  }

  std::shared_ptr<const Array> array_;
  ValueRenderer render_;
  CellKind kind_;
  std::int64_t offset_;
  const std::uint8_t* validity_ = nullptr;  // none: every value valid
  const std::uint8_t* values_ = nullptr;    // values, or a text's offsets
  const char* chars_ = nullptr;             // a text's characters
  bool plain_texts_ = false;
  std::optional<arrow::ValueText> text_;
  std::optional<DatetimeFormat> datetime_format_;
};

// Whether a value of the type may have no text: only a time of day
// outside a day has none, also inside a nested value.
bool may_lack_text(const arrow::DataType& type) {
  if (type.id == TypeId::Time32 || type.id == TypeId::Time64) return true;
  return std::any_of(type.children.begin(), type.children.end(),
                     [](const auto& child) { return child && may_lack_text(child->type); });
}

// The rows of one table, in `order` (position j shows column order[j]),
// rendered one at a time into a reused buffer. Rows are asked for in their
// order, or, once put_in_sequence is given one, in that sequence.
class TableRows {
 public:
  TableRows(std::shared_ptr<const arrow::Table> table, const GroupMatrix& header, std::vector<std::size_t> order)
      : table_(std::move(table)), header_(header), order_(std::move(order)) {
    starts_.push_back(0);
    for (const arrow::RecordBatch& batch : table_->batches())
      starts_.push_back(starts_.back() + static_cast<std::size_t>(batch.num_rows()));
    batch_columns_.resize(table_->batches().size());
    ends_.resize(order_.size());
  }

  std::size_t count() const { return starts_.back(); }

  // Output row r is the table's row sequence[r].
  void put_in_sequence(std::vector<std::size_t> sequence) { sequence_ = std::move(sequence); }

  // The text of column j (in `order`) of the table's row t, as row() gives
  // it; valid until the next call. Only for a column whose values all have
  // text (see first_value_without_text).
  std::string_view cell(std::size_t t, std::size_t j) {
    const auto [columns, i] = locate(t);
    const ColumnCells& column = (*columns)[j];
    if (column.holds_text()) return column.stored_text(i);
    key_text_.clear();
    (void)column.append(key_text_, i);
    return key_text_;
  }

  // The refusal of the first value, by row and then by column in the
  // table's order, that has no text: what rendering the table in its own
  // order would refuse first.
  std::optional<EmitError> first_value_without_text() {
    std::vector<std::size_t> columns;  // positions in `order` of the table's columns that may fail, in table order
    const auto& fields = table_->schema()->fields;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (!may_lack_text(fields[c].type)) continue;
      for (std::size_t j = 0; j < order_.size(); ++j)
        if (order_[j] == c) columns.push_back(j);
    }
    if (columns.empty()) return std::nullopt;
    std::string scratch;
    for (std::size_t t = 0; t < count(); ++t) {
      const auto [cells, i] = locate(t);
      for (const std::size_t j : columns) {
        scratch.clear();
        if (auto appended = (*cells)[j].append(scratch, i); !appended) return refused(t, j, appended.error()).error;
      }
    }
    return std::nullopt;
  }

  // Keeps fields[0] and puts row r's cells after it.
  Expected<void, EmitError> row(std::size_t r, std::vector<std::string_view>& fields) {
    const std::size_t t = sequence_.empty() ? r : sequence_[r];
    const auto [columns, i] = locate(t);
    // Stored texts are handed over in place; every other value is rendered
    // into the row's buffer, and its view made once the buffer is complete.
    text_.clear();
    fields.resize(1 + columns->size());
    std::string_view* cells = fields.data() + 1;
    for (std::size_t j = 0; j < columns->size(); ++j) {
      const ColumnCells& column = (*columns)[j];
      if (column.holds_text()) {
        cells[j] = column.stored_text(i);
        ends_[j] = kStored;
        continue;
      }
      if (auto appended = column.append(text_, i); !appended) return refused(t, j, appended.error());
      ends_[j] = text_.size();
    }
    std::size_t start = 0;
    for (std::size_t j = 0; j < columns->size(); ++j) {
      if (ends_[j] == kStored) continue;
      cells[j] = std::string_view(text_).substr(start, ends_[j] - start);
      start = ends_[j];
    }
    return {};
  }

  // Writes row r's cells into the record as row(r) gives them: stored
  // texts by the quoting rule, numbers and booleans written in place, every
  // other value rendered first (and quoted unless it is a date or time).
  // Refuses the row as row(r) and the record's layout would.
  Expected<void, EmitError> write(std::size_t r, detail::RecordWriter& record) {
    const std::size_t t = sequence_.empty() ? r : sequence_[r];
    if (!sequence_.empty()) prefetch_ahead(r);
    const auto [columns, i] = locate(t);
    std::size_t broken = 0;  // 1 + the first cell holding a line break
    for (std::size_t j = 0; j < columns->size(); ++j) {
      const ColumnCells& column = (*columns)[j];
      bool doubled = false;
      char* end = nullptr;
      char* start = nullptr;
      if (column.holds_text()) {
        const std::string_view text = column.stored_text(i);
        if (column.plain_texts()) {
          start = record.open_field(text.size());
          end = copy_short(start, text);
        } else {
          start = record.open_field(2 * text.size());
          end = detail::write_quoted(start, text, doubled);
        }
      } else {
        start = record.open_field(ValueRenderer::kWrittenRoom);
        end = column.write(start, i);
        if (end == nullptr) {
          text_.clear();
          if (auto appended = column.append(text_, i); !appended) return refused(t, j, appended.error());
          record.commit(start);
          start = record.reserve(2 * text_.size() + 1);
          if (column.renders_plain()) {
            std::memcpy(start, text_.data(), text_.size());
            end = start + text_.size();
          } else {
            end = detail::write_quoted(start, text_, doubled);
          }
        }
      }
      if (end == nullptr) {
        if (broken == 0) broken = j + 1;
        end = start;
      }
      record.close_field(start, end, doubled);
    }
    if (broken != 0) return unexpected(EmitError::embedded_newline("DATA", broken));
    return {};
  }

  // Starts fetching the table's row t (within the batch last read): its
  // values (a text's offsets), or, `near`, its texts.
  void prefetch(std::size_t t, bool near) const {
    const auto& columns = batch_columns_[batch_];
    if (!columns || t < starts_[batch_] || t >= starts_[batch_ + 1]) return;
    const auto i = static_cast<std::int64_t>(t - starts_[batch_]);
    for (const ColumnCells& column : *columns) near ? column.prefetch_text(i) : column.prefetch_value(i);
  }

 private:
  Unexpected<EmitError> refused(std::size_t t, std::size_t j, const arrow::ValueTextError& error) const {
    return unexpected(EmitError::value_without_text(header_.code, header_.headings[j],
                                                    table_->schema()->fields[order_[j]].type.to_string(),
                                                    static_cast<std::int64_t>(t), error.message));
  }

  // Rows taken out of their order: the values of the row written a few
  // rows on, and the texts of one nearer, are fetched ahead.
  void prefetch_ahead(std::size_t r) {
    constexpr std::size_t kValues = 8, kTexts = 4;
    if (r + kValues < sequence_.size()) prefetch(sequence_[r + kValues], false);
    if (r + kTexts < sequence_.size()) prefetch(sequence_[r + kTexts], true);
  }

  // The cells of the batch holding the table's row t, and t's index there.
  std::pair<const std::vector<ColumnCells>*, std::int64_t> locate(std::size_t t) {
    if (t < starts_[batch_] || t >= starts_[batch_ + 1]) {
      batch_ = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin()) - 1;
    }
    auto& columns = batch_columns_[batch_];
    if (!columns) {
      const arrow::RecordBatch& batch = table_->batches()[batch_];
      columns.emplace();
      columns->reserve(order_.size());
      for (std::size_t j = 0; j < order_.size(); ++j)
        columns->emplace_back(batch.columns()[order_[j]], header_.types[j], header_.units[j]);
    }
    return {&*columns, static_cast<std::int64_t>(t - starts_[batch_])};
  }

  std::shared_ptr<const arrow::Table> table_;
  const GroupMatrix& header_;  // already in `order_`
  std::vector<std::size_t> order_;
  std::vector<std::size_t> starts_;  // the first row of each batch, then the row count
  std::size_t batch_ = 0;
  std::vector<std::optional<std::vector<ColumnCells>>> batch_columns_;
  std::vector<std::size_t> sequence_;  // empty: the table's own order
  std::string text_;
  std::string key_text_;
  // Per column: where its rendered text ends in text_, or kStored.
  static constexpr std::size_t kStored = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> ends_;
};

RowSource rows_of(TableRows& rows) {
  return RowSource{rows.count(),
                   [&rows](std::size_t r, std::vector<std::string_view>& fields) { return rows.row(r, fields); },
                   [&rows](std::size_t r, detail::RecordWriter& record) { return rows.write(r, record); }};
}

// Writes one input as its rows come: columns in the dictionary's order,
// rows in KEY order when asked for (through a permutation of the table's
// rows, which stay where they are), then the intake's bookkeeping and the
// writer.
Expected<void, EmitError> stream_group(EmitState& state, GroupTableInput input) {
  GroupMatrix header = header_of(input, state.view);
  std::vector<std::size_t> order = column_order(header.code, header.headings, state.view);
  order_header(header, order);
  TableRows rows(std::move(input.table), header, std::move(order));
  if (state.captured_dict_rows) {
    // What converting the table first would have refused comes first.
    if (auto refused = rows.first_value_without_text()) return unexpected(std::move(*refused));
    auto sequence = key_order(
        state, header, rows.count(),
        KeyCells{[&](std::size_t t, std::size_t column) { return rows.cell(t, column); },
                 [&](std::size_t t, bool near) { rows.prefetch(t, near); }});
    if (sequence) rows.put_in_sequence(std::move(*sequence));
  }
  note_written_group(state, header);
  return add_group(state, header, rows_of(rows));
}

}  // namespace

Expected<GroupMatrix, EmitError> arrow_column_strings(GroupTableInput input, const DictView& view) {
  GroupMatrix out = header_of(input, view);
  std::vector<std::size_t> order(out.headings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  TableRows rows(std::move(input.table), out, std::move(order));
  out.rows.resize(rows.count());
  std::vector<std::string_view> fields(1);
  for (std::size_t r = 0; r < out.rows.size(); ++r) {
    if (auto made = rows.row(r, fields); !made) return unexpected(std::move(made).error());
    out.rows[r].assign(fields.begin() + 1, fields.end());
  }
  return out;
}

namespace {

// About how many bytes the inputs write: stored texts as they are, every
// other value as a short number would take.
std::size_t size_hint_of(const std::vector<GroupTableInput>& inputs) {
  std::size_t total = 0;
  for (const GroupTableInput& input : inputs) {
    const auto& fields = input.table->schema()->fields;
    std::vector<std::string> headings;
    for (const arrow::Field& field : fields) headings.push_back(field.name);
    total += group_size_hint(input.code, headings);
    for (const arrow::RecordBatch& batch : input.table->batches()) {
      const auto rows = static_cast<std::size_t>(batch.num_rows());
      if (rows == 0) continue;
      std::size_t text_bytes = 0;
      for (const auto& column : batch.columns()) {
        const auto& buffers = column->buffers();
        if (column->type().id == TypeId::Utf8) {
          const std::int32_t* offsets = buffers[1].data_as<std::int32_t>() + column->offset();
          text_bytes += static_cast<std::size_t>(offsets[rows] - offsets[0]);
        } else if (column->type().id == TypeId::LargeUtf8) {
          const std::int64_t* offsets = buffers[1].data_as<std::int64_t>() + column->offset();
          text_bytes += static_cast<std::size_t>(offsets[rows] - offsets[0]);
        } else {
          text_bytes += 24 * rows;
        }
      }
      total += rows * row_size_hint(fields.size(), 0) + text_bytes;
    }
  }
  return total;
}

std::size_t records_hint_of(const std::vector<GroupTableInput>& inputs) {
  std::size_t records = 0;
  for (const GroupTableInput& input : inputs) records += static_cast<std::size_t>(input.table->num_rows()) + 5;
  return records;
}

// The inputs as the emit's group source: each converted or streamed when
// its turn comes and released with it; a DICT input read ahead is
// converted from a copy that shares its buffers.
GroupSource table_source(std::vector<GroupTableInput>& inputs, const DictView& view) {
  return GroupSource{
      inputs.size(),
      [&inputs](std::size_t i) -> std::string_view { return inputs[i].code; },
      [&inputs, &view](std::size_t i, bool keep) {
        return arrow_column_strings(keep ? inputs[i] : std::move(inputs[i]), view);
      },
      size_hint_of(inputs),
      records_hint_of(inputs),
      [&inputs](EmitState& state, std::size_t i) { return stream_group(state, std::move(inputs[i])); },
      true,
  };
}

}  // namespace

Expected<EmitOutcome, EmitError> emit_from_arrow(std::vector<GroupTableInput> inputs, const EmitOptions& options) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  if (auto fed = feed_groups(state, table_source(inputs, view)); !fed) return unexpected(std::move(fed).error());
  inputs.clear();
  return assemble_document(std::move(state));
}

Expected<std::string, EmitError> emit_from_arrow_unchecked(std::vector<GroupTableInput> inputs, DictVersion edition) {
  EmitOptions options;
  options.mode = EmitMode::Report;
  options.edition = edition;
  const DictView view = emit_view(options);
  EmitState state(options, view);
  state.records_document = false;
  if (auto fed = feed_groups(state, table_source(inputs, view)); !fed) return unexpected(std::move(fed).error());
  inputs.clear();
  return write_text(std::move(state));
}

}  // namespace borelith
