/*
 * These tests cover the engine's own Arrow columns and how they cross the Arrow C data interface.
 * Builders produce arrays with an LSB-first validity bitmap that is present only when nulls exist,
 * 32-bit UTF-8 offsets and 64-byte aligned buffers. RecordBatch::make and Table::make check column
 * count, type, length, nullability and schema equality before accepting data. export_stream and
 * export_schema hand structures to a C consumer, read back through read_stream.
 * detail::live_exports counts exported structures not yet released, which lets each test confirm
 * every one is freed exactly once, in any order.
 */
#include <borelith/platform/arrow_export.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <arrow_stream_reader.h>

#include <cmath>
#include <limits>

namespace borelith::arrow {
namespace {

using arrow_testing::Cell;
using arrow_testing::read_stream;

// The type parameter lets the same int64 storage carry timestamp and time64 columns, as
// sample_table does.
std::shared_ptr<const Array> ints(std::initializer_list<std::optional<std::int64_t>> values,
                                  DataType type = DataType::int64()) {
  FixedWidthBuilder<std::int64_t> b(std::move(type));
  for (auto v : values) v ? b.append(*v) : b.append_null();
  return b.finish();
}

// A refused append fails the test, but building continues so later assertions still run.
std::shared_ptr<const Array> texts(std::initializer_list<std::optional<std::string_view>> values) {
  Utf8Builder b;
  for (auto v : values) {
    if (v) {
      EXPECT_TRUE(b.append(*v).has_value());
    } else {
      b.append_null();
    }
  }
  return b.finish();
}

TEST(ArrowArray, ValidityBitsAreLsbFirstAndNullCountExact) {
  // Nulls at 1 and 9: the bitmap is 0b11111101, 0b11111101 over 16 slots.
  FixedWidthBuilder<double> b(DataType::float64());
  for (int i = 0; i < 16; ++i) (i == 1 || i == 9) ? b.append_null() : b.append(i * 0.5);
  auto a = b.finish();
  ASSERT_EQ(a->length(), 16);
  EXPECT_EQ(a->null_count(), 2);
  ASSERT_TRUE(a->buffers()[0]);
  EXPECT_EQ(a->buffers()[0].data()[0], 0xFD);
  EXPECT_EQ(a->buffers()[0].data()[1], 0xFD);
  // Slot 3 holds 3 * 0.5 = 1.5.
  EXPECT_EQ(a->float64_at(3), 1.5);
  // Every buffer is 64-byte aligned, the validity bitmap included.
  for (const Buffer& buf : a->buffers()) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buf.data()) % 64, 0u);
}

TEST(ArrowArray, NoBitmapWithoutNullsAndEmptyArraysHaveRealBuffers) {
  auto a = ints({1, 2, 3});
  EXPECT_EQ(a->null_count(), 0);
  // With no nulls, buffer 0 is empty and tests false.
  EXPECT_FALSE(a->buffers()[0]);
  // An empty string array still has an offsets buffer holding a single 0, plus a data buffer, so
  // consumers can read offsets[0].
  auto empty = Utf8Builder().finish();
  EXPECT_EQ(empty->length(), 0);
  ASSERT_EQ(empty->buffers().size(), 3u);
  EXPECT_TRUE(empty->buffers()[1]);  // one offset, 0
  EXPECT_EQ(empty->buffers()[1].data_as<std::int32_t>()[0], 0);
  EXPECT_TRUE(empty->buffers()[2]);
}

TEST(ArrowArray, BooleanAndUtf8Values) {
  BooleanBuilder bb;
  for (int i = 0; i < 20; ++i) i % 3 == 0 ? bb.append_null() : bb.append(i % 2 == 0);
  auto b = bb.finish();
  // Slots 0, 3, 6, 9, 12, 15 and 18 are null, which makes 7. Slot 1 holds 1 % 2 == 0, that is
  // false, and slot 2 holds true.
  EXPECT_EQ(b->null_count(), 7);
  EXPECT_FALSE(b->is_valid(0));
  EXPECT_TRUE(b->is_valid(1));
  EXPECT_FALSE(b->bool_at(1));
  EXPECT_TRUE(b->bool_at(2));

  auto t = texts({"a", std::nullopt, "", "é"});
  EXPECT_EQ(t->null_count(), 1);
  EXPECT_EQ(t->utf8_at(0), "a");
  // A null slot reads back as an empty string; only is_valid tells it from slot 2's real "".
  EXPECT_EQ(t->utf8_at(1), "");
  EXPECT_TRUE(t->is_valid(2));
  EXPECT_EQ(t->utf8_at(3), "é");
}

TEST(ArrowArray, Utf8RefusesTextBeyondThirtyTwoBitOffsets) {
  // The mapping is read-only and unreserved, so it costs address space, not memory. After "x",
  // 2^31 - 1 more bytes would make 2147483648, one past what int32 offsets reach.
  const std::size_t big = std::size_t{1} << 31;  // one byte past the limit
  void* region = mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  Utf8Builder b;
  ASSERT_TRUE(b.append("x").has_value());
  auto r = b.append(std::string_view(static_cast<const char*>(region), big - 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ArrowError::Kind::TextTooLong);
  // The refused append left no slot behind: the next append becomes row 1 and the length is 2.
  ASSERT_TRUE(b.append("y").has_value());  // the builder is unchanged
  auto a = b.finish();
  EXPECT_EQ(a->length(), 2);
  EXPECT_EQ(a->utf8_at(1), "y");
  munmap(region, big);
}

TEST(ArrowTable, BatchChecksAndMessages) {
  // Field B's third member false makes it non-nullable; A is nullable by default.
  auto schema = std::make_shared<const Schema>(Schema{{{"A", DataType::int64()}, {"B", DataType::utf8(), false}}});
  struct Case {
    std::vector<std::shared_ptr<const Array>> columns;
    std::int64_t rows;
    std::string message;
  };
  // Each case trips one check. Column numbers in the messages are zero-based and followed by the
  // field name.
  const Case cases[] = {
      {{ints({1})}, 1, "1 column(s) for a schema of 2 field(s)"},
      {{ints({1}), ints({2})}, 1, "column 1 (B) has type int64 but its field has type string"},
      {{ints({1, 2}), texts({"x"})}, 2, "column 1 (B) has 1 row(s) but the batch has 2"},
      {{ints({1}), texts({std::nullopt})}, 1, "column 1 (B) holds 1 null(s) but its field is not nullable"},
  };
  for (const auto& c : cases) {
    auto r = RecordBatch::make(schema, c.columns, c.rows);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ((ArrowError{ArrowError::Kind::TextTooLong, 4, "LOCA_REM"}.message()),
            "column 4 (LOCA_REM) holds more than 2147483647 bytes of text, the most that 32-bit offsets address");
  EXPECT_EQ((ArrowError{ArrowError::Kind::SchemaMismatch, 3}.message()), "batch 3 does not have the table's schema");

  auto ok = RecordBatch::make(schema, {ints({1}), texts({"x"})}, 1);
  ASSERT_TRUE(ok.has_value());
  auto other = std::make_shared<const Schema>(Schema{{{"A", DataType::int64()}, {"B", DataType::utf8()}}});
  // The other schema differs only in B's nullability and is refused. An equal copy behind another
  // pointer is accepted, so schemas are compared by value.
  EXPECT_FALSE(Table::make(other, {*ok}).has_value());
  EXPECT_TRUE(Table::make(std::make_shared<const Schema>(*schema), {*ok}).has_value());
}

TEST(ArrowTable, TypeFormatsAndNames) {
  struct Case {
    DataType type;
    std::string format, name;
  };
  const Case cases[] = {
      {DataType::boolean(), "b", "bool"},
      {DataType::int64(), "l", "int64"},
      {DataType::float64(), "g", "double"},
      {DataType::utf8(), "u", "string"},
      {DataType::timestamp(TimeUnit::Micro), "tsu:", "timestamp[us]"},
      {DataType::timestamp(TimeUnit::Nano, "UTC"), "tsn:UTC", "timestamp[ns, tz=UTC]"},
      {DataType::time64(TimeUnit::Micro), "ttu", "time64[us]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.format(), c.format);
    EXPECT_EQ(c.type.to_string(), c.name);
  }
  // Timezone is part of a timestamp type's equality, as it is of its format string.
  EXPECT_FALSE(DataType::timestamp(TimeUnit::Micro) == DataType::timestamp(TimeUnit::Micro, "UTC"));
}

std::shared_ptr<const Table> sample_table() {
  // Two batches of three rows over all six types. Nulls sit in different rows per column, and -0.0
  // checks that the sign survives.
  auto schema = std::make_shared<const Schema>(Schema{{
      {"I", DataType::int64()},
      {"F", DataType::float64()},
      {"B", DataType::boolean()},
      {"S", DataType::utf8()},
      {"TS", DataType::timestamp(TimeUnit::Micro)},
      {"T", DataType::time64(TimeUnit::Micro)},
  }});
  std::vector<RecordBatch> batches;
  for (int k = 0; k < 2; ++k) {
    FixedWidthBuilder<double> f(DataType::float64());
    f.append(1.5);
    f.append_null();
    f.append(-0.0);
    BooleanBuilder b;
    b.append(true);
    b.append(false);
    b.append_null();
    auto batch = RecordBatch::make(schema,
                                   {ints({k, std::nullopt, -7}), f.finish(), b.finish(), texts({"x", "", std::nullopt}),
                                    ints({std::nullopt, 0, 1'577'836'800'000'000}, DataType::timestamp(TimeUnit::Micro)),
                                    ints({52'200'000'000, std::nullopt, 0}, DataType::time64(TimeUnit::Micro))},
                                   3);
    EXPECT_TRUE(batch.has_value());
    batches.push_back(std::move(*batch));
  }
  auto table = Table::make(schema, std::move(batches));
  return std::make_shared<const Table>(std::move(*table));
}

TEST(ArrowExport, StreamReadsBackThroughTheCInterface) {
  const std::int64_t live = detail::live_exports();
  // Both ways of taking children from the stream must yield the same cells and release everything.
  for (bool move_children : {false, true}) {
    ArrowArrayStream stream{};
    export_stream(sample_table(), &stream);
    auto read = read_stream(&stream, move_children);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.batches, 2);
    ASSERT_EQ(read.columns.size(), 6u);
    const std::vector<std::string> formats = {"l", "g", "b", "u", "tsu:", "ttu"};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(read.columns[i].format, formats[i]);
      EXPECT_EQ(read.columns[i].flags, ARROW_FLAG_NULLABLE);
      EXPECT_EQ(read.columns[i].cells.size(), 6u);
    }
    EXPECT_EQ(read.columns[0].name, "I");
    // Six cells span both batches. Cell 3 is row 0 of the second batch, where k is 1.
    EXPECT_EQ(read.columns[0].cells[3], Cell(std::int64_t{1}));
    EXPECT_EQ(read.columns[0].cells[1], Cell());
    EXPECT_EQ(read.columns[1].cells[0], Cell(1.5));
    EXPECT_TRUE(std::signbit(std::get<double>(read.columns[1].cells[2])));
    EXPECT_EQ(read.columns[2].cells[1], Cell(false));
    EXPECT_EQ(read.columns[3].cells[1], Cell(std::string()));
    EXPECT_EQ(read.columns[3].cells[2], Cell());
    EXPECT_EQ(read.columns[4].cells[2], Cell(std::int64_t{1'577'836'800'000'000}));
    EXPECT_EQ(read.columns[5].cells[0], Cell(std::int64_t{52'200'000'000}));
    // Once read_stream has released everything, the live count is back where it started.
    EXPECT_EQ(detail::live_exports(), live);  // every structure released once
  }
}

TEST(ArrowExport, ExportedArraysOutliveTheStreamAndTheEngineObjects) {
  const std::int64_t live = detail::live_exports();
  ArrowArrayStream stream{};
  // The only reference to the table moves into the stream, so later reads prove exported arrays
  // keep their own data alive.
  export_stream(sample_table(), &stream);  // the stream holds the only reference
  ArrowSchema schema{};
  ArrowArray first{}, second{}, end{};
  ASSERT_EQ(stream.get_schema(&stream, &schema), 0);
  ASSERT_EQ(stream.get_next(&stream, &first), 0);
  ASSERT_EQ(stream.get_next(&stream, &second), 0);
  ASSERT_EQ(stream.get_next(&stream, &end), 0);
  // After two batches, get_next returns success with a released array (release null) to mark the
  // end.
  EXPECT_EQ(end.release, nullptr);
  EXPECT_EQ(stream.get_last_error(&stream), nullptr);
  // 1 stream, 1 + 6 schemas, 2 x (1 + 6) arrays.
  EXPECT_EQ(detail::live_exports() - live, 1 + 7 + 14);
  // The stream and schema are released first, yet the second batch's S column (child 3) still
  // reads its first row, "x".
  stream.release(&stream);
  EXPECT_EQ(stream.release, nullptr);
  schema.release(&schema);
  const auto* offsets = static_cast<const std::int32_t*>(second.children[3]->buffers[1]);
  EXPECT_EQ(std::string(static_cast<const char*>(second.children[3]->buffers[2]) + offsets[0],
                        static_cast<std::size_t>(offsets[1] - offsets[0])),
            "x");
  first.release(&first);
  second.release(&second);
  EXPECT_EQ(first.release, nullptr);
  EXPECT_EQ(detail::live_exports(), live);
}

TEST(ArrowExport, FieldAndSchemaStructures) {
  const std::int64_t live = detail::live_exports();
  ArrowSchema s{};
  // The root is a struct ("+s") with an empty name and no metadata. A non-nullable field exports
  // flags 0.
  export_schema(Schema{{{"LOCA_ID", DataType::utf8()}, {"_content_hash", DataType::utf8(), false}}}, &s);
  EXPECT_STREQ(s.format, "+s");
  EXPECT_STREQ(s.name, "");
  EXPECT_EQ(s.metadata, nullptr);
  ASSERT_EQ(s.n_children, 2);
  EXPECT_STREQ(s.children[0]->name, "LOCA_ID");
  EXPECT_EQ(s.children[0]->flags, ARROW_FLAG_NULLABLE);
  EXPECT_EQ(s.children[1]->flags, 0);
  // Move the first child out, release the parent, then the child.
  ArrowSchema child = *s.children[0];
  // Moving a child per the C interface means copying the struct and nulling the original's
  // release. The parent's release then skips it, and the child stays live until released itself.
  s.children[0]->release = nullptr;
  s.release(&s);
  EXPECT_EQ(detail::live_exports(), live + 1);
  EXPECT_STREQ(child.format, "u");
  child.release(&child);
  EXPECT_EQ(detail::live_exports(), live);
}

}  // namespace
}  // namespace borelith::arrow
