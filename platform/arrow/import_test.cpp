/*
 * Tests the import side of the Arrow C data interface. C schemas, arrays and streams built by the
 * test helpers are imported, and the results are checked against expected type names, value texts,
 * and error kinds and messages. field_of and array_of turn a spec into an imported Field or Array,
 * texts renders each value through ValueText, and read imports a whole stream into a Table.
 * Schemas stay with the test and are released after import. Arrays and streams are taken over by
 * the import, which each helper checks through a nulled release pointer. Most tests end by
 * requiring live_c_structures() to be zero, so every C structure made or exported has been
 * released.
 */
#include <borelith/platform/arrow_export.h>
#include <borelith/platform/arrow_import.h>
#include <borelith/platform/arrow_value_text.h>
#include <gtest/gtest.h>

#include <c_data_maker.h>

#include <cmath>
#include <limits>

namespace borelith::arrow {
namespace {

using arrow_testing::bits;
using arrow_testing::CArray;
using arrow_testing::CSchema;
using arrow_testing::CStream;
using arrow_testing::values;
using std::nullopt;

// import_field leaves the schema with its caller, so the schema is released here whether or not
// the import succeeded.
Expected<Field, ImportError> field_of(const CSchema& spec) {
  ArrowSchema s;
  arrow_testing::make_c_schema(spec, &s);
  auto f = import_field(s);
  s.release(&s);
  return f;
}

// Imports the schema first. When that fails, the C array is never built and nothing is left to
// release. Otherwise import_array takes the array over, and the check after it requires a nulled
// release pointer even when the import fails, as in the refusal tests.
Expected<std::shared_ptr<const Array>, ImportError> array_of(const CSchema& schema, const CArray& spec) {
  auto f = field_of(schema);
  if (!f) return unexpected(f.error());
  ArrowArray a;
  arrow_testing::make_c_array(spec, &a);
  auto out = import_array(f->type, &a);
  EXPECT_EQ(a.release, nullptr) << "the import takes the array over";
  return out;
}

// Each value's text, "<null>" for a null.
std::vector<std::string> texts(std::shared_ptr<const Array> array) {
  ValueText text(std::move(array));
  std::vector<std::string> out;
  // Walks every index of the wrapped array. A failed append puts its error message into the text,
  // so a test can expect an error as a value, as the time64 case does with a time of a whole day.
  for (std::int64_t i = 0; i < text.array().length(); ++i) {
    std::string s;
    if (text.is_null(i)) {
      s = "<null>";
    } else if (auto ok = text.append(s, i); !ok) {
      s = "<error: " + ok.error().message + ">";
    }
    out.push_back(s);
  }
  return out;
}

// Int64 values with no validity bitmap, no nulls and offset 0, given as the absent bitmap followed
// by the packed values.
CArray ints(std::initializer_list<std::int64_t> v) { return {static_cast<std::int64_t>(v.size()), 0, 0, {nullopt, values(v)}}; }
// The same layout with 4-byte values, as int32 run ends need.
CArray int32s(std::initializer_list<std::int32_t> v) {
  return {static_cast<std::int64_t>(v.size()), 0, 0, {nullopt, values(v)}};
}
// Builds a utf8 array: int32 offsets that start at 0 and grow by each string's byte length, then
// all the bytes joined. For {"a", "b\"c"} the offsets are 0, 1, 4 and the data is a, b, quote, c.
CArray strings(std::initializer_list<std::string> v) {
  std::vector<std::int32_t> offsets{0};
  std::string data;
  for (const auto& s : v) {
    data += s;
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  return {static_cast<std::int64_t>(v.size()), 0, 0,
          {nullopt, std::string(reinterpret_cast<const char*>(offsets.data()), offsets.size() * 4), data}};
}

const CSchema kInt64{"l"};
const CSchema kUtf8{"u"};

TEST(ArrowImport, EveryFormatReadsAndWritesBack) {
  // Each case pairs a C format string with the type name the engine prints for it. In a schema
  // spec the third value is the flags, where 2 is the Arrow nullable flag. The map key and the run
  // ends use 0 because they may not hold nulls. The last case is a dictionary of utf8 values over
  // int32 indices.
  const std::pair<CSchema, std::string> cases[] = {
      {{"n"}, "null"},
      {{"b"}, "bool"},
      {{"c"}, "int8"},
      {{"C"}, "uint8"},
      {{"s"}, "int16"},
      {{"S"}, "uint16"},
      {{"i"}, "int32"},
      {{"I"}, "uint32"},
      {{"l"}, "int64"},
      {{"L"}, "uint64"},
      {{"e"}, "halffloat"},
      {{"f"}, "float"},
      {{"g"}, "double"},
      {{"z"}, "binary"},
      {{"Z"}, "large_binary"},
      {{"vz"}, "binary_view"},
      {{"u"}, "string"},
      {{"U"}, "large_string"},
      {{"vu"}, "string_view"},
      {{"w:4"}, "fixed_size_binary[4]"},
      {{"d:10,2"}, "decimal128(10, 2)"},
      {{"d:9,-2,32"}, "decimal32(9, -2)"},
      {{"d:18,3,64"}, "decimal64(18, 3)"},
      {{"d:76,0,256"}, "decimal256(76, 0)"},
      {{"tdD"}, "date32[day]"},
      {{"tdm"}, "date64[ms]"},
      {{"tts"}, "time32[s]"},
      {{"ttm"}, "time32[ms]"},
      {{"ttu"}, "time64[us]"},
      {{"ttn"}, "time64[ns]"},
      {{"tsu:"}, "timestamp[us]"},
      {{"tsn:Europe/Paris"}, "timestamp[ns, tz=Europe/Paris]"},
      {{"tDs"}, "duration[s]"},
      {{"tiM"}, "month_interval"},
      {{"tiD"}, "day_time_interval"},
      {{"tin"}, "month_day_nano_interval"},
      {{"+l", "", 2, {{"l", "item"}}}, "list<item: int64>"},
      {{"+L", "", 2, {{"u", "item"}}}, "large_list<item: string>"},
      {{"+vl", "", 2, {{"l", "item"}}}, "list_view<item: int64>"},
      {{"+vL", "", 2, {{"l", "item"}}}, "large_list_view<item: int64>"},
      {{"+w:3", "", 2, {{"g", "item"}}}, "fixed_size_list<item: double>[3]"},
      {{"+s", "", 2, {{"l", "a"}, {"u", "b"}}}, "struct<a: int64, b: string>"},
      {{"+m", "", 2, {{"+s", "entries", 0, {{"u", "key", 0}, {"l", "value"}}}}}, "map<string, int64>"},
      {{"+us:0,1", "", 2, {{"l", "i"}, {"u", "s"}}}, "sparse_union<i: int64=0, s: string=1>"},
      {{"+ud:5", "", 2, {{"l", "i"}}}, "dense_union<i: int64=5>"},
      {{"+r", "", 2, {{"i", "run_ends", 0}, {"u", "values"}}}, "run_end_encoded<run_ends: int32, values: string>"},
      {{"i", "", 2, {}, {{"u"}}}, "dictionary<values=string, indices=int32, ordered=0>"},
  };
  // Three checks per format: the printed name, format() giving back the exact string imported (so
  // "tsu:" keeps its empty time zone), and equality after a round trip through export_field.
  for (const auto& [spec, name] : cases) {
    auto f = field_of(spec);
    ASSERT_TRUE(f) << spec.format << ": " << f.error().message;
    EXPECT_EQ(f->type.to_string(), name);
    EXPECT_EQ(f->type.format(), spec.format);
    // Exported and read again, the field is the same.
    ArrowSchema s;
    // The exported schema belongs to the test, so it is released after being read back, as
    // field_of does.
    export_field(*f, &s);
    auto again = import_field(s);
    s.release(&s);
    ASSERT_TRUE(again) << name;
    EXPECT_TRUE(again->type == f->type) << name;
  }
  // Every schema built or exported above must have been released by now.
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

TEST(ArrowImport, RefusesSchemasItCannotRead) {
  CSchema deep{"l"};
  // Seventy list levels wrapped around an int64 make 71 levels of types, past the limit of 64 that
  // the import enforces.
  for (int i = 0; i < 70; ++i) deep = CSchema{"+l", "", 2, {deep}};
  // Each case must fail with Kind::Schema and a message containing the expected part. "d:40,2"
  // asks for more digits than the 38 a 128-bit decimal holds. "+us:1,1" repeats a type code. The
  // name "\xff" is a byte that never occurs in UTF-8.
  const std::pair<CSchema, std::string> cases[] = {
      {{"x"}, "its format \"x\" is not an Arrow type this engine reads"},
      {{"d:40,2"}, "its format \"d:40,2\" is not an Arrow type this engine reads"},
      {{"w:-1"}, "is not an Arrow type"},
      {{"tsx:"}, "is not an Arrow type"},
      {{"+us:1,1", "", 2, {{"l"}, {"l"}}}, "is not an Arrow type"},
      {{"+l"}, "its format \"+l\" takes 1 child types, not 0"},
      {{"l", "", 2, {{"l"}}}, "its format \"l\" takes 0 child types, not 1"},
      {{"+m", "", 2, {{"l"}}}, "a map whose entries are not a struct of key and value"},
      {{"+r", "", 2, {{"u"}, {"u"}}}, "run ends that are not int16, int32 or int64"},
      {{"u", "", 2, {}, {{"u"}}}, "dictionary indices that are not integers"},
      {{"l", std::string("\xff")}, "its name is not valid UTF-8"},
      {{"+s", "", 2, {{"l", "a"}, {"q", "b"}}}, "child 1: its format \"q\""},
      {deep, "types nest deeper than 64 levels"},
  };
  for (const auto& [spec, message] : cases) {
    auto f = field_of(spec);
    ASSERT_FALSE(f) << spec.format;
    EXPECT_EQ(f.error().kind, ImportError::Kind::Schema);
    EXPECT_NE(f.error().message.find(message), std::string::npos) << f.error().message;
  }
  ArrowSchema no_format;
  arrow_testing::make_c_schema({"l"}, &no_format);
  // CSchema cannot express a missing format, so the pointer is cleared after building. The schema
  // is then released by the test as usual.
  no_format.format = nullptr;
  EXPECT_EQ(import_field(no_format).error().message, "its format string is missing");
  no_format.release(&no_format);
  // In a table's schema, the column is named.
  ArrowSchema table;
  // The error path stacks its parts: the column's index and name from import_schema, then the
  // list's child index, then the child's own message.
  arrow_testing::make_c_schema({"+s", "", 0, {{"l", "a"}, {"+l", "b", 2, {{"x", "item"}}}}}, &table);
  EXPECT_EQ(import_schema(table).error().message,
            "column 1 (b): child 0: its format \"x\" is not an Arrow type this engine reads");
  table.release(&table);
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

// One array and the text expected for each of its values, with "<null>" for nulls.
struct TextCase {
  CSchema schema;
  CArray array;
  std::vector<std::string> texts;
};

TEST(ArrowValueText, EveryTypeHasItsText) {
  // Offsets 0, 2, 2, 3 make three lists holding 2, 0 and 1 items.
  const std::string list_offsets = values<std::int32_t>({0, 2, 2, 3});
  const std::string long_text = "a text longer than twelve";
  // Two 16-byte string views. The first, 5 bytes long, fits inline right after its length. The
  // second, 25 bytes long, stores its length, its first 4 bytes, data buffer 0 and offset 2, so it
  // reads long_text from the buffer "xx" + long_text.
  std::string views(32, '\0');
  const std::int32_t short_length = 5, long_length = static_cast<std::int32_t>(long_text.size()), buffer = 0, at = 2;
  std::memcpy(views.data(), &short_length, 4);
  std::memcpy(views.data() + 4, "short", 5);
  std::memcpy(views.data() + 16, &long_length, 4);
  std::memcpy(views.data() + 20, long_text.data(), 4);
  std::memcpy(views.data() + 24, &buffer, 4);
  std::memcpy(views.data() + 28, &at, 4);
  // Day 19753 counted in milliseconds: the date64 form of the day that the date32 case prints as
  // 2024-01-31. Adding 45,000,000 ms gives 12.5 hours, printed as 12:30:00.
  const std::int64_t ms_2024_01_31 = 19753LL * 86'400'000;

  // The CArray fields are length, null count, offset, buffers (validity first), children and
  // dictionary. The utf8 case shows offset at work: offset 1 reads validity bits 1, 0, 1 and
  // offsets 1..7, 7..7. That gives "héllo" (6 bytes), then a null, then "". For "w:2", offset 1
  // skips the first 2 bytes, leaving 0AFF.
  const TextCase cases[] = {
      {{"n"}, {2, 2, 0, {}}, {"<null>", "<null>"}},
      {{"b"}, {3, 1, 0, {bits({1, 0, 1}), bits({1, 0, 0})}}, {"true", "<null>", "false"}},
      {{"c"}, {2, 0, 0, {nullopt, values<std::int8_t>({-128, 5})}}, {"-128", "5"}},
      {{"S"}, {1, 0, 0, {nullopt, values<std::uint16_t>({65535})}}, {"65535"}},
      {{"L"}, {1, 0, 0, {nullopt, values<std::uint64_t>({18446744073709551615ull})}}, {"18446744073709551615"}},
      {{"e"}, {3, 0, 0, {nullopt, values<std::uint16_t>({0x3C00, 0xC100, 0x7C00})}}, {"1", "-2.5", "inf"}},
      {{"f"}, {2, 0, 0, {nullopt, values<float>({0.1f, 1e20f})}}, {"0.1", "100000000000000000000"}},
      {{"g"},
       {6, 0, 0, {nullopt, values<double>({1e16, 1e-7, -0.0, 2.5, std::nan(""), -HUGE_VAL})}},
       {"10000000000000000", "0.0000001", "-0", "2.5", "NaN", "-inf"}},
      {{"d:5,2"}, {2, 0, 0, {nullopt, values<std::int64_t>({1230, 0, -5, -1})}}, {"12.30", "-0.05"}},
      {{"d:9,-2,32"}, {2, 0, 0, {nullopt, values<std::int32_t>({12, 0})}}, {"1200", "0"}},
      {{"d:18,3,64"}, {1, 0, 0, {nullopt, values<std::int64_t>({-123456})}}, {"-123.456"}},
      {{"d:76,1,256"},
       {2, 0, 0, {nullopt, values<std::uint64_t>({~0ull, ~0ull, ~0ull, ~0ull, 0, 0, 0, 1})}},
       {"-0.1", "627710173538668076383578942320766641610235544446403451289.6"}},
      {{"u"},
       {3, 1, 1, {bits({1, 1, 0, 1}), values<std::int32_t>({0, 1, 7, 7, 7}), "xh\xC3\xA9llo"}},
       {"h\xC3\xA9llo", "<null>", ""}},
      {{"U"}, {1, 0, 0, {nullopt, values<std::int64_t>({0, 3}), "abc"}}, {"abc"}},
      {{"vu"}, {2, 0, 0, {nullopt, views, "xx" + long_text, values<std::int64_t>({27})}}, {"short", long_text}},
      {{"z"}, {1, 0, 0, {nullopt, values<std::int32_t>({0, 2}), std::string("\x00\xAB", 2)}}, {"00AB"}},
      {{"w:2"}, {1, 0, 1, {nullopt, std::string("\x01\x02\x0A\xFF", 4)}}, {"0AFF"}},
      {{"tdD"}, {2, 0, 0, {nullopt, values<std::int32_t>({19753, -1})}}, {"2024-01-31", "1969-12-31"}},
      {{"tdm"},
       {2, 0, 0, {nullopt, values<std::int64_t>({ms_2024_01_31, ms_2024_01_31 + 45'000'000})}},
       {"2024-01-31", "2024-01-31T12:30:00"}},
      {{"tts"}, {1, 0, 0, {nullopt, values<std::int32_t>({45'000})}}, {"12:30:00"}},
      {{"ttm"}, {1, 0, 0, {nullopt, values<std::int32_t>({45'000'500})}}, {"12:30:00.500"}},
      {{"ttu"}, {1, 0, 0, {nullopt, values<std::int64_t>({45'015'000'001})}}, {"12:30:15.000001"}},
      {{"ttn"}, {2, 0, 0, {nullopt, values<std::int64_t>({1, 86'400'000'000'000})}},
       {"00:00:00.000000001", "<error: time 86400000000000 ns lies outside a day>"}},
      {{"tsu:"}, {1, 0, 0, {nullopt, values<std::int64_t>({1'706'704'200'000'000})}}, {"2024-01-31T12:30:00"}},
      {{"tss:Europe/Paris"}, {1, 0, 0, {nullopt, values<std::int64_t>({1'706'704'200})}}, {"2024-01-31T12:30:00Z"}},
      {{"tsm:"}, {1, 0, 0, {nullopt, values<std::int64_t>({-1})}}, {"1969-12-31T23:59:59.999"}},
      {{"tss:"}, {1, 0, 0, {nullopt, values<std::int64_t>({253'402'300'800})}}, {"+10000-01-01T00:00:00"}},
      // The extremes of the count in every unit, and a date64 that is no
      // whole day: computed without a product that overflows.
      {{"tss:"}, {2, 0, 0, {nullopt, values<std::int64_t>({INT64_MIN, INT64_MAX})}},
       {"-292277022657-01-27T08:29:52", "+292277026596-12-04T15:30:07"}},
      {{"tsm:"}, {2, 0, 0, {nullopt, values<std::int64_t>({INT64_MIN, INT64_MAX})}},
       {"-292275055-05-16T16:47:04.192", "+292278994-08-17T07:12:55.807"}},
      {{"tsu:"}, {2, 0, 0, {nullopt, values<std::int64_t>({INT64_MIN, INT64_MAX})}},
       {"-290308-12-21T19:59:05.224192", "+294247-01-10T04:00:54.775807"}},
      {{"tsn:UTC"}, {2, 0, 0, {nullopt, values<std::int64_t>({INT64_MIN, INT64_MAX})}},
       {"1677-09-21T00:12:43.145224192Z", "2262-04-11T23:47:16.854775807Z"}},
      {{"tdm"}, {2, 0, 0, {nullopt, values<std::int64_t>({INT64_MIN, INT64_MAX})}},
       {"-292275055-05-16T16:47:04.192", "+292278994-08-17T07:12:55.807"}},
      {{"tDs"}, {1, 0, 0, {nullopt, values<std::int64_t>({90})}}, {"PT90S"}},
      {{"tDm"}, {1, 0, 0, {nullopt, values<std::int64_t>({-500})}}, {"-PT0.500S"}},
      {{"tiM"}, {1, 0, 0, {nullopt, values<std::int32_t>({14})}}, {"P14M"}},
      {{"tiD"}, {1, 0, 0, {nullopt, values<std::int32_t>({1, 500})}}, {"P1DT0.500S"}},
      {{"tin"}, {1, 0, 0, {nullopt, values<std::int32_t>({1, 2, 3, 0})}}, {"P1M2DT0.000000003S"}},
      {{"+l", "", 2, {{"l", "item"}}},
       {3, 0, 0, {nullopt, list_offsets}, {{3, 1, 0, {bits({1, 0, 1}), values<std::int64_t>({1, 0, 3})}}}},
       {"[1, null]", "[]", "[3]"}},
      {{"+L", "", 2, {{"u", "item"}}},
       {1, 0, 0, {nullopt, values<std::int64_t>({0, 2})}, {strings({"a", "b\"c"})}},
       {"[\"a\", \"b\\\"c\"]"}},
      {{"+vl", "", 2, {{"l", "item"}}},
       {2, 0, 0, {nullopt, values<std::int32_t>({1, 0}), values<std::int32_t>({2, 1})}, {ints({7, 8, 9})}},
       {"[8, 9]", "[7]"}},
      {{"+w:2", "", 2, {{"l", "item"}}}, {2, 0, 0, {nullopt}, {ints({1, 2, 3, 4})}}, {"[1, 2]", "[3, 4]"}},
      {{"+s", "", 2, {{"l", "a"}, {"u", "b"}}},
       {2, 0, 1, {nullopt}, {ints({0, 1, 2}), strings({"", "x", "y"})}},
       {"{a: 1, b: \"x\"}", "{a: 2, b: \"y\"}"}},
      {{"+m", "", 2, {{"+s", "entries", 0, {{"u", "key", 0}, {"l", "value"}}}}},
       {2, 0, 0, {nullopt, values<std::int32_t>({0, 1, 3})},
        {{3, 0, 0, {nullopt}, {strings({"k", "i", "j"}), ints({1, 2, 3})}}}},
       {"{\"k\": 1}", "{\"i\": 2, \"j\": 3}"}},
      {{"+us:0,1", "", 2, {{"l", "i"}, {"u", "s"}}},
       {2, 0, 0, {values<std::int8_t>({0, 1})}, {ints({5, 0}), strings({"", "x"})}},
       {"5", "x"}},
      {{"+ud:3,7", "", 2, {{"l", "i"}, {"u", "s"}}},
       {3, 0, 0, {values<std::int8_t>({7, 3, 7}), values<std::int32_t>({1, 0, 0})}, {ints({42}), strings({"a", "b"})}},
       {"b", "42", "a"}},
      {{"+r", "", 2, {{"i", "run_ends", 0}, {"u", "values"}}},
       {3, 0, 1, {}, {int32s({2, 4}), strings({"a", "b"})}},
       {"a", "b", "b"}},
      {{"c", "", 2, {}, {{"u"}}},
       {3, 1, 0, {bits({1, 0, 1}), values<std::int8_t>({1, 0, 0})}, {}, {strings({"p", "q"})}},
       {"q", "<null>", "p"}},
  };
  // Decimals without a bit width are 128-bit, two little-endian int64 words per value. With scale
  // 2, {1230, 0} prints 12.30, and {-5, -1} sign-extends to -5, printed -0.05. Scale -2 turns 12
  // into 1200. The decimal256 {0, 0, 0, 1} is 2^192 with one fractional digit. For month_day_nano,
  // the words {1, 2, 3, 0} are 1 month, 2 days and a low/high nanosecond count of 3.
  for (const auto& c : cases) {
    auto a = array_of(c.schema, c.array);
    ASSERT_TRUE(a) << c.schema.format << ": " << a.error().message;
    // In the dense union, codes 3 and 7 select children 0 and 1, so rows (7, offset 1), (3, 0),
    // (7, 0) read "b", 42, "a". The run-end array with offset 1 reads logical rows 1 to 3 against
    // ends {2, 4}, giving a, b, b. The list view reads items 1..2 and then item 0.
    EXPECT_EQ(texts(*a), c.texts) << c.schema.format;
  }
  // Each imported array was released once its Array went away at the end of its loop turn.
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

// Neither the union nor the dictionary indices carry a validity bitmap. A row is null only through
// the value it points at: union row 0 selects child value 0, which the child's bitmap marks null,
// and dictionary index 1 selects a null dictionary value.
TEST(ArrowValueText, NullsLookThroughToTheValuesTheyStandFor) {
  // A union member, a run and a dictionary value that are null.
  auto u = array_of({"+us:0", "", 2, {{"l", "i"}}}, {2, 0, 0, {values<std::int8_t>({0, 0})},
                                                     {{2, 1, 0, {bits({0, 1}), values<std::int64_t>({0, 4})}}}});
  ASSERT_TRUE(u);
  EXPECT_EQ(texts(*u), (std::vector<std::string>{"<null>", "4"}));
  auto d = array_of({"C", "", 2, {}, {{"u"}}},
                    {2, 0, 0, {nullopt, values<std::uint8_t>({0, 1})}, {}, {{2, 1, 0, {bits({1, 0}), values<std::int32_t>({0, 1, 1}), "a"}}}});
  ASSERT_TRUE(d);
  EXPECT_EQ(texts(*d), (std::vector<std::string>{"a", "<null>"}));
}

// A malformed array and a part of the message its import must fail with.
struct RefusalCase {
  CSchema schema;
  CArray array;
  std::string message;
};

TEST(ArrowImport, RefusesMalformedArraysBeforeReadingThem) {
  const std::string offsets = values<std::int32_t>({0, 1, 2});
  // A null count of -2 is refused, but -1, Arrow's unknown count, is accepted, and the bitmap {0,
  // 1} is read instead. C3 A9 form one character, but offsets 0, 1, 2 split it into two values, so
  // value 0 fails on its own. A view of length 20 exceeds the 12 inline bytes, pointing at buffer
  // 0 offset 1, past its 3 bytes.
  const RefusalCase cases[] = {
      {kInt64, {-1, 0, 0, {nullopt, ""}}, "a negative length or offset"},
      {kInt64, {1, 0, -1, {nullopt, ""}}, "a negative length or offset"},
      {kInt64, {1, -2, 0, {nullopt, values<std::int64_t>({1})}}, "a negative null count"},
      {kInt64, {1, 0, 0, {nullopt}}, "1 buffers where int64 has 2"},
      {kInt64, {1, 0, 0, {nullopt, values<std::int64_t>({1})}, {ints({1})}}, "1 children where int64 has 0"},
      {kInt64, {1, 0, 0, {nullopt, values<std::int64_t>({1})}, {}, {ints({1})}}, "dictionary values its type does not have"},
      {kInt64, {2, 1, 0, {nullopt, values<std::int64_t>({1, 2})}}, "a null count of 1 without a validity bitmap"},
      {kInt64, {2, 2, 0, {bits({1, 0}), values<std::int64_t>({1, 2})}}, "a null count of 2 where the validity bitmap marks 1 values null"},
      {kInt64, {2, 0, 0, {nullopt, nullopt}}, "buffer 1 is missing"},
      {kInt64, {std::numeric_limits<std::int64_t>::max(), 0, 1, {nullopt, ""}}, "a length past every limit"},
      {kUtf8, {2, 0, 0, {nullopt, values<std::int32_t>({0, 2, 1}), "ab"}}, "offsets that decrease at value 1"},
      {kUtf8, {1, 0, 0, {nullopt, values<std::int32_t>({-1, 1}), "ab"}}, "a negative first offset"},
      {kUtf8, {1, 0, 0, {nullopt, values<std::int32_t>({0, 2}), "\xC3("}}, "value 0 is not valid UTF-8"},
      {kUtf8, {2, 0, 0, {nullopt, values<std::int32_t>({0, 1, 2}), "\xC3\xA9"}}, "value 0 is not valid UTF-8"},
      {kUtf8, {2, -1, 0, {bits({0, 1}), values<std::int32_t>({0, 1, 2}), "a\xFF"}}, "value 1 is not valid UTF-8"},
      {kUtf8, {1, 0, 0, {nullopt, values<std::int32_t>({0, 3}), nullopt}}, "buffer 2 is missing"},
      {{"vu"}, {1, 0, 0, {nullopt, values<std::int32_t>({20, 0, 0, 1}), "abc", values<std::int64_t>({3})}},
       "value 0 lies outside its data buffers"},
      {{"vu"}, {1, 0, 0, {nullopt, values<std::int32_t>({-1, 0, 0, 0}), values<std::int64_t>({})}}, "value 0 has a negative length"},
      {{"+l", "", 2, {{"l"}}}, {1, 0, 0, {nullopt, values<std::int32_t>({0, 3})}, {ints({1, 2})}},
       "offsets reach item 3 of 2"},
      {{"+l", "", 2, {{"u", "item"}}}, {1, 0, 0, {nullopt, values<std::int32_t>({0, 1})}, {{1, 0, 0, {nullopt, values<std::int32_t>({0, 1}), "\xFF"}}}},
       "child 0 (item): value 0 is not valid UTF-8"},
      {{"+vl", "", 2, {{"l"}}}, {1, 0, 0, {nullopt, values<std::int32_t>({1}), values<std::int32_t>({2})}, {ints({1, 2})}},
       "value 0 lies outside its items"},
      {{"+w:2", "", 2, {{"l"}}}, {2, 0, 0, {nullopt}, {ints({1, 2, 3})}}, "fewer than 2 items for each of its values"},
      {{"+s", "", 2, {{"l", "a"}}}, {2, 0, 0, {nullopt}, {ints({1})}}, "child 0 (a): shorter than its parent"},
      {{"+s", "", 2, {{"l", "a"}}}, {1, 0, 0, {nullopt}, {}}, "0 children where struct<a: int64> has 1"},
      {{"+us:0", "", 2, {{"l"}}}, {1, 0, 0, {values<std::int8_t>({1})}, {ints({1})}},
       "value 0 has a type code the union does not have"},
      {{"+ud:0", "", 2, {{"l"}}}, {1, 0, 0, {values<std::int8_t>({0}), values<std::int32_t>({1})}, {ints({1})}},
       "value 0 lies outside its child"},
      {{"+r", "", 2, {{"i"}, {"u"}}}, {3, 0, 0, {}, {int32s({2, 2}), strings({"a", "b"})}}, "run end 1 is not above the one before it"},
      {{"+r", "", 2, {{"i"}, {"u"}}}, {3, 0, 0, {}, {int32s({2}), strings({"a"})}}, "runs that end before its last value"},
      {{"+r", "", 2, {{"i"}, {"u"}}}, {1, 0, 0, {}, {int32s({1, 2}), strings({"a"})}}, "fewer values than runs"},
      {{"c", "", 2, {}, {{"u"}}}, {1, 0, 0, {nullopt, values<std::int8_t>({2})}, {}, {strings({"p", "q"})}},
       "index 0 lies outside the dictionary of 2 values"},
      {{"c", "", 2, {}, {{"u"}}}, {1, 0, 0, {nullopt, values<std::int8_t>({-1})}, {}, {strings({"p"})}},
       "index 0 lies outside the dictionary of 1 values"},
      {{"c", "", 2, {}, {{"u"}}}, {1, 0, 0, {nullopt, values<std::int8_t>({0})}}, "its dictionary values are missing"},
  };
  // Each case must fail with Kind::Malformed. More examples: run ends {2, 2} do not increase, a
  // single run ending at 2 leaves row 2 uncovered, a dense offset of 1 overruns a one-value child,
  // and indices -1 and 2 both fall outside the dictionary.
  for (const auto& c : cases) {
    auto a = array_of(c.schema, c.array);
    ASSERT_FALSE(a) << c.message;
    EXPECT_EQ(a.error().kind, ImportError::Kind::Malformed);
    EXPECT_NE(a.error().message.find(c.message), std::string::npos) << a.error().message;
  }
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

TEST(ArrowImport, MisalignedBuffersAreCopiedAndDeclaredNullCountsOfZeroIgnoreTheBitmap) {
  CArray spec = ints({-7, 9});
  // Shifts the buffers by 3 bytes so the int64 data is misaligned. The check below then demands
  // that the imported data sit on an 8-byte boundary, which only a copy can give.
  spec.misalign = 3;
  auto a = array_of(kInt64, spec);
  ASSERT_TRUE(a);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*a)->buffers()[1].data()) % 8, 0u);
  EXPECT_EQ(texts(*a), (std::vector<std::string>{"-7", "9"}));
  // null_count 0: the bitmap may hold anything and is not used.
  auto b = array_of(kInt64, {2, 0, 0, {bits({0, 0}), values<std::int64_t>({1, 2})}});
  ASSERT_TRUE(b);
  EXPECT_EQ(texts(*b), (std::vector<std::string>{"1", "2"}));
}

// A top-level struct array for one batch: no validity buffer, no nulls, the columns as children,
// and an offset that applies to every column.
CArray batch_of(std::int64_t rows, std::vector<CArray> columns, std::int64_t offset = 0) {
  return {rows, 0, offset, {nullopt}, std::move(columns)};
}

// Builds the C stream, imports it into a Table, and requires the import to have released the
// stream, whether it succeeded or not.
Expected<std::shared_ptr<const Table>, ImportError> read(CStream spec) {
  ArrowArrayStream s;
  arrow_testing::make_c_stream(std::move(spec), &s);
  auto t = import_stream(&s);
  EXPECT_EQ(s.release, nullptr);
  return t;
}

// Two nullable columns under a struct whose own flags are 0.
const CSchema kTwoColumns{"+s", "", 0, {{"l", "n"}, {"u", "s"}}};

TEST(ArrowImport, StreamsGiveTheirSchemaAndEveryBatch) {
  {
    // The empty middle batch is kept, so three batches come back. The third has offset 1 over
    // two-value columns, which leaves one row: 3 and "c".
    auto t = read({kTwoColumns,
                   {batch_of(2, {ints({1, 2}), strings({"a", "b"})}), batch_of(0, {ints({}), strings({})}),
                    batch_of(1, {ints({0, 3}), strings({"", "c"})}, 1)}});
    ASSERT_TRUE(t) << t.error().message;
    const Table& table = **t;
    ASSERT_EQ(table.schema()->fields.size(), 2u);
    EXPECT_EQ(table.schema()->fields[1].name, "s");
    ASSERT_EQ(table.batches().size(), 3u);
    // The third batch starts one row into its columns.
    EXPECT_EQ(texts(table.batches()[2].columns()[0]), (std::vector<std::string>{"3"}));
    EXPECT_EQ(texts(table.batches()[2].columns()[1]), (std::vector<std::string>{"c"}));
    EXPECT_GT(arrow_testing::live_c_structures(), 0);  // the batches are held, not copied
  }
  // The table went out of scope at the closing brace, so the batches it held are now released.
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

TEST(ArrowImport, StreamFailuresSayWhatHappened) {
  struct Case {
    CStream stream;
    ImportError::Kind kind;
    std::string message;
  };
  // CStream holds the schema, the batches, whether get_schema fails, the batch index at which
  // get_next fails (SIZE_MAX for none) and the error text. With no text, the message gives the
  // returned code instead. In the escaping case, a stray 0xFF and a cut-off 0xC3 are escaped, the
  // complete é is kept, and the three bytes that encode a surrogate are escaped byte by byte.
  const Case cases[] = {
      {{kTwoColumns, {}, true, SIZE_MAX, "no schema today"}, ImportError::Kind::Schema,
       "the stream gave no schema: no schema today"},
      {{kTwoColumns, {}, true}, ImportError::Kind::Schema, "the stream gave no schema: error code 22 (Invalid argument)"},
      {{{"l"}}, ImportError::Kind::Schema, "a table's schema must be a struct of its columns, not int64"},
      {{kTwoColumns, {batch_of(1, {ints({1}), strings({"a"})})}, false, 1, "disk gone"}, ImportError::Kind::Stream,
       "the stream failed at batch 1: disk gone"},
      // A text that is not UTF-8 shows its stray bytes escaped.
      {{kTwoColumns, {}, false, 0, "bad \xFF\xC3 \xC3\xA9 \xED\xA0\x80"}, ImportError::Kind::Stream,
       "the stream failed at batch 0: bad \\xff\\xc3 \xC3\xA9 \\xed\\xa0\\x80"},
      {{kTwoColumns, {batch_of(1, {ints({1})})}}, ImportError::Kind::BatchShape,
       "a batch of 1 columns for a schema of 2 (batch 0)"},
      {{kTwoColumns, {batch_of(2, {ints({1}), strings({"a", "b"})})}}, ImportError::Kind::Malformed,
       "column 0 (n): holds 1 values where the batch has 2 rows (batch 0)"},
      {{kTwoColumns, {batch_of(1, {ints({1}), strings({"a"})}), batch_of(1, {ints({1}), {1, 0, 0, {nullopt, values<std::int32_t>({0, 1}), "\xFF"}}})}},
       ImportError::Kind::Malformed, "column 1 (s): value 0 is not valid UTF-8 (batch 1)"},
      {{kTwoColumns, {{1, 1, 0, {bits({0})}, {ints({1}), strings({"a"})}}}}, ImportError::Kind::Malformed,
       "the batch marks rows as null (batch 0)"},
      {{{"+s", "", 0, {{"l", "n", 0}}}, {batch_of(2, {{2, 1, 0, {bits({1, 0}), values<std::int64_t>({1, 0})}}})}},
       ImportError::Kind::Malformed, "column 0 (n) holds 1 null(s) but its field is not nullable (batch 0)"},
  };
  // Messages are compared whole here, not by substring. Errors found in a batch end with its index
  // in parentheses.
  for (const auto& c : cases) {
    auto t = read(c.stream);
    ASSERT_FALSE(t) << c.message;
    EXPECT_EQ(t.error().kind, c.kind) << c.message;
    EXPECT_EQ(t.error().message, c.message);
  }
  EXPECT_EQ(arrow_testing::live_c_structures(), 0);
}

TEST(ArrowImport, ImportedNestedTablesExportAndReadBackTheSame) {
  // Nested columns: a list of strings, a dictionary of strings over int8 indices, and a struct.
  // The table is exported as a stream and read back, and the dictionary column's type must come
  // back equal.
  const CSchema schema{"+s", "", 0,
                       {{"+l", "xs", 2, {{"u", "item"}}}, {"c", "d", 2, {}, {{"u"}}}, {"+s", "st", 2, {{"l", "a"}}}}};
  auto t = read({schema,
                 {batch_of(2, {{2, 0, 0, {nullopt, values<std::int32_t>({0, 1, 3})}, {strings({"a", "b", "c"})}},
                               {2, 0, 0, {nullopt, values<std::int8_t>({1, 0})}, {}, {strings({"p", "q"})}},
                               {2, 0, 0, {nullopt}, {ints({5, 6})}}})}});
  ASSERT_TRUE(t) << t.error().message;
  ArrowArrayStream out;
  export_stream(*t, &out);
  auto again = import_stream(&out);
  ASSERT_TRUE(again) << again.error().message;
  const auto& columns = (*again)->batches()[0].columns();
  EXPECT_EQ(texts(columns[0]), (std::vector<std::string>{"[\"a\"]", "[\"b\", \"c\"]"}));
  EXPECT_EQ(texts(columns[1]), (std::vector<std::string>{"q", "p"}));
  EXPECT_EQ(texts(columns[2]), (std::vector<std::string>{"{a: 5}", "{a: 6}"}));
  EXPECT_TRUE((*again)->schema()->fields[1].type == (*t)->schema()->fields[1].type);
}

}  // namespace
}  // namespace borelith::arrow
