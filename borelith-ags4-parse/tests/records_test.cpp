#include <borelith/parse/records.h>
#include <gtest/gtest.h>

#include <borelith/platform/cpu_features.h>

#include <random>
#include <string>
#include <vector>

#include "records_internal.h"

namespace borelith {
namespace {

struct Rec {
  std::string content;
  std::uint32_t line;
  Terminator term;
};

std::vector<Rec> records_of(std::string_view in) {
  std::vector<Rec> out;
  RecordCursor c(in);
  while (auto r = next_record(c)) {
    out.push_back({std::string(in.substr(r->start, r->content_end - r->start)), r->line, r->terminator});
  }
  return out;
}

TEST(NextRecord, SplitsAtBreaksOutsideQuotes) {
  struct Case {
    std::string input;
    std::vector<Rec> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"A\r\n", {{"A", 1, Terminator::CrLf}}},
      {"A\r\nB", {{"A", 1, Terminator::CrLf}, {"B", 2, Terminator::EndOfInput}}},
      {"A\rB\nC\r", {{"A", 1, Terminator::Cr}, {"B", 2, Terminator::Lf}, {"C", 3, Terminator::Cr}}},
      {"A\n\nB", {{"A", 1, Terminator::Lf}, {"", 2, Terminator::Lf}, {"B", 3, Terminator::EndOfInput}}},
      {"a,b,", {{"a,b,", 1, Terminator::EndOfInput}}},
      // A quoted line break belongs to its cell; the next record's line moves down.
      {"\"DATA\",\"x\r\ny\"\r\n\"DATA\",\"z\"",
       {{"\"DATA\",\"x\r\ny\"", 1, Terminator::CrLf}, {"\"DATA\",\"z\"", 3, Terminator::EndOfInput}}},
      // An unclosed quote ends at a break followed by a quoted row tag.
      {"\"DATA\",\"open\r\n\"DATA\",\"b\"",
       {{"\"DATA\",\"open", 1, Terminator::CrLf}, {"\"DATA\",\"b\"", 2, Terminator::EndOfInput}}},
      // ... but not at a break followed by anything else, nor a lower-case tag.
      {"\"DATA\",\"open\n\"data\",\"b\"", {{"\"DATA\",\"open\n\"data\",\"b\"", 1, Terminator::EndOfInput}}},
      // Doubled quotes inside quotes do not close them; a quote in a plain field means nothing.
      {"\"a\"\"\n\"\nb\"c\nd", {{"\"a\"\"\n\"", 1, Terminator::Lf}, {"b\"c", 3, Terminator::Lf}, {"d", 4, Terminator::EndOfInput}}},
  };
  for (const auto& c : cases) {
    auto got = records_of(c.input);
    ASSERT_EQ(got.size(), c.expected.size()) << c.input;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].content, c.expected[i].content) << c.input;
      EXPECT_EQ(got[i].line, c.expected[i].line) << c.input;
      EXPECT_EQ(got[i].term, c.expected[i].term) << c.input;
    }
  }
}

TEST(FieldSpans, QuotedPlainAndMalformedFields) {
  struct Case {
    std::string record;
    std::vector<std::string> texts;
    std::vector<bool> doubled;
  };
  const Case cases[] = {
      {"\"a\"x,\"b\"", {"a", "b"}, {false, false}},
      {"a,b,", {"a", "b"}, {false, false}},
      {",", {""}, {false}},
      {"", {}, {}},
      {"\"a\"\"b\"", {"a\"b"}, {true}},
      {"ab\"c", {"ab\"c"}, {false}},
      {"\"unclosed,x", {"unclosed,x"}, {false}},
      {"\"\",\"\"", {"", ""}, {false, false}},
      {"\"a\"\"\"\"b\"", {"a\"\"b"}, {true}},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpan> spans;
    field_spans(c.record, spans);
    ASSERT_EQ(spans.size(), c.texts.size()) << c.record;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(field_text(c.record, spans[i]), c.texts[i]) << c.record;
      EXPECT_EQ(spans[i].doubled, c.doubled[i]) << c.record;
    }
  }
}

TEST(Fields, UnescapeEscapeAndPositions) {
  EXPECT_EQ(unescape_field("\"\"\"\""), "\"\"");
  EXPECT_EQ(unescape_field("\"\"\""), "\"\"");
  EXPECT_EQ(escape_quotes("\"hi\""), "\"\"hi\"\"");
  EXPECT_EQ(fields_after_tag("\"TAG\"", {FieldSpan{1, 4, false}}), std::vector<std::string>{});

  const std::string line = "\"DATA\",\"x\"\"y\",\"z\"";
  EXPECT_EQ(line_field_positions(line, 0), std::make_pair(8u, 12u));
  EXPECT_EQ(line_field_positions(line, 1), std::make_pair(15u, 16u));
  EXPECT_EQ(line_field_positions(line, 2), std::nullopt);
  // Characters, not bytes; an unclosed field runs to the end of the line.
  EXPECT_EQ(line_field_positions("\"DATA\",\"\xC3\xA9\xC3\xA9\",\"ab", 1), std::make_pair(13u, 15u));
  EXPECT_EQ(line_field_positions("\"DATA\",\"a\",", 1), std::nullopt);
  EXPECT_EQ(split_fields("\"DATA\",x,\"y\"\"\""), (std::vector<std::string>{"DATA", "x", "y\""}));
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// The reader cuts records and fields in one scan; it must agree with the two
// separate steps on any input, malformed or not.
TEST(NextRecordWithFields, AgreesWithFieldSpansOnRandomInput) {
  std::mt19937 rng(7);
  const char alphabet[] = {'"', '"', ',', ',', '\r', '\n', 'a', 'D', ' '};
  for (int trial = 0; trial < 20000; ++trial) {
    std::string in;
    for (int n = rng() % 40; n > 0; --n) in += alphabet[rng() % sizeof alphabet];
    if (rng() % 4 == 0) in.insert(rng() % (in.size() + 1), "\n\"DATA\",");
    RecordScanner a(in);
    RecordCursor b(in);
    std::vector<FieldSpan> fused, separate;
    while (true) {
      RawRecord ra;
      const bool more = a.next(ra, fused);
      auto rb = next_record(b);
      ASSERT_EQ(more, rb.has_value());
      if (!more) break;
      ASSERT_EQ(ra.content_end, rb->content_end) << in;
      ASSERT_EQ(ra.line, rb->line);
      field_spans(std::string_view(in).substr(rb->start, rb->content_end - rb->start), separate);
      ASSERT_EQ(fused.size(), separate.size()) << in;
      for (std::size_t i = 0; i < fused.size(); ++i) {
        EXPECT_EQ(fused[i].start, separate[i].start) << in;
        EXPECT_EQ(fused[i].end, separate[i].end) << in;
        EXPECT_EQ(fused[i].doubled, separate[i].doubled) << in;
      }
    }
  }
}

// Wholly quoted records take a shortcut that reads 64 bytes at a time from
// masks worked out ahead (sixteen or thirty-two bytes at a time, a stretch
// of a few KiB at once); on inputs made mostly of such records, with now and
// then a fault of every kind the shortcut gives up on, every record, field
// and line agrees with the general scan, also across the stretches.
TEST(NextRecordWithFields, ShortcutAgreesWithTheGeneralScan) {
  std::mt19937 rng(23);
  const std::string_view cells[] = {"", "a", "BH1", "12.50", "x\"\"y", "\"\"", "a,b", "\",\"", "caf\xC3\xA9",
                                    "long text of a description that runs on for a while"};
  const std::string_view faults[] = {"\r\n\"DATA\"", "\n", "\r", "\" ", "\",", "\"x", "\"", "x\"y", ",\",\"", "\",\","};
  const std::string_view breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};
  // Besides random ones, records with two joints sharing a quote (and a
  // stray quote that evens the count) wherever they fall against the 64-byte
  // steps, and one whose opening quote starts a joint.
  std::vector<std::string> inputs = {"\",\"\"x\"\r\n" + std::string(140, 'z') + "\r\n"};
  for (std::size_t pad = 1; pad < 140; ++pad)
    inputs.push_back("\"" + std::string(pad, 'a') + "\",\",\"b\"c\"\r\n" + std::string(140, 'z') + "\r\n");
  for (int trial = 0; trial < 5000; ++trial) {
    std::string in;
    for (int r = static_cast<int>(rng() % 12); r > 0; --r) {
      in += "\"";
      in += rng() % 30 == 0 ? faults[rng() % std::size(faults)] : "DATA";
      for (int f = static_cast<int>(rng() % 12); f > 0; --f) {
        in += "\",\"";
        in += rng() % 30 == 0 ? faults[rng() % std::size(faults)] : cells[rng() % std::size(cells)];
      }
      in += rng() % 30 == 0 ? "x" : "\"";
      in += breaks[rng() % std::size(breaks)];
    }
    inputs.push_back(std::move(in));
  }
  for (int trial = 0; trial < 40; ++trial) {
    std::string in;
    while (in.size() < 40000) in += inputs[1 + rng() % (inputs.size() - 1)];
    inputs.push_back(std::move(in));
  }
  std::vector<detail::InputMasks::Form> forms = {detail::InputMasks::Form::Narrow};
  if (cpu_has_avx2()) forms.push_back(detail::InputMasks::Form::Wide);
  for (const auto form : forms)
  for (const std::string& in : inputs) {
    RecordScanner a(in, form);
    RecordCursor b(in);
    std::vector<FieldSpan> fast, general;
    while (true) {
      RawRecord ra;
      const bool more = a.next(ra, fast);
      auto rb = detail::next_record_by_states(b, general);
      ASSERT_EQ(more, rb.has_value()) << in;
      if (!more) break;
      ASSERT_EQ(ra.start, rb->start) << in;
      ASSERT_EQ(ra.content_end, rb->content_end) << in;
      ASSERT_EQ(ra.next, rb->next) << in;
      ASSERT_EQ(ra.terminator, rb->terminator) << in;
      ASSERT_EQ(ra.regular, rb->regular) << in;
      ASSERT_EQ(ra.line, rb->line) << in;
      ASSERT_EQ(a.cursor().line, b.line) << in;
      ASSERT_EQ(fast.size(), general.size()) << in;
      for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i].start, general[i].start) << in;
        ASSERT_EQ(fast[i].end, general[i].end) << in;
        ASSERT_EQ(fast[i].doubled, general[i].doubled) << in;
      }
    }
  }
}

}  // namespace
}  // namespace borelith

namespace borelith {
namespace {

// The survey counts sixteen or thirty-two bytes at a time; each form must
// agree with a count byte by byte wherever the line feeds, commas and GROUP
// rows fall.
TEST(SurveyInput, AgreesWithAByteByByteCount) {
  std::mt19937 rng(11);
  const std::string_view pieces[] = {"\n\"GROUP\",\"A\"", "\"DATA\",\"1\",\"2\"", ",", "\n", "\r\n", "x",
                                     "\"GROUP\"", "\n\"GROUPS\"", "abcdefghijklmnopq", "caf\xC3\xA9", "\"",
                                     "\",\""};
  for (int trial = 0; trial < 3000; ++trial) {
    std::string in;
    for (int n = rng() % 60; n > 0; --n) in += pieces[rng() % std::size(pieces)];
    InputSurvey expected;
    expected.stretches.push_back({});
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\n') {
        ++expected.line_feeds;
        ++expected.stretches.back().line_feeds;
        if (std::string_view(in).substr(i + 1).starts_with("\"GROUP\"")) expected.stretches.push_back({i + 1, 0, 0, 0});
      } else if (in[i] == ',') {
        ++expected.stretches.back().commas;
      }
      if (std::string_view(in).substr(i).starts_with("\",\"")) ++expected.stretches.back().joints;
    }
    std::vector<detail::SurveyForm> forms = {detail::SurveyForm::Narrow, detail::SurveyForm::Bytes};
    if (cpu_has_avx2()) forms.push_back(detail::SurveyForm::Wide);
    for (const detail::SurveyForm form : forms) {
      const InputSurvey got = detail::survey_input_in(in, form);
      ASSERT_EQ(got.line_feeds, expected.line_feeds) << in;
      EXPECT_EQ(got.ascii, in.find("\xC3") == std::string::npos) << in;
      ASSERT_EQ(got.stretches.size(), expected.stretches.size()) << in;
      for (std::size_t k = 0; k < got.stretches.size(); ++k) {
        EXPECT_EQ(got.stretches[k].start, expected.stretches[k].start) << in;
        EXPECT_EQ(got.stretches[k].commas, expected.stretches[k].commas) << in;
        EXPECT_EQ(got.stretches[k].joints, expected.stretches[k].joints) << in;
        EXPECT_EQ(got.stretches[k].line_feeds, expected.stretches[k].line_feeds) << in;
      }
    }
  }
}

}  // namespace
}  // namespace borelith
