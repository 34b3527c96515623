/*
 * Tests take_source, which picks one document source from an optional path, text and data. A path
 * always wins and is read from disk; without one, the caller's SourceOrder decides between text
 * and data. Each result carries a kind, a display name, its bytes and a path() that is set only
 * for Path sources. Failures come back as a Failure with a kind and an OS-style message. A last
 * test checks that text is decoded as UTF-8 whatever encoding is named, while data keeps the named
 * encoding.
 */
#include "document_source.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace borelith::py {
namespace {

using Kind = DocumentSource::Kind;

// A path wins under both orders. Without a path, the order matters only when both text and data
// are given: a lone text wins even under DataBeforeText. An empty data string still counts as
// given, with the name <bytes> and no bytes.
TEST(DocumentSourceTest, PathWinsThenTheCallersOrderOfTextAndData) {
  ScratchFolder dir;
  const std::string path = dir.write("site.ags", "file");
  struct Case {
    std::optional<std::string> path, text, data;
    SourceOrder order;
    Kind kind;
    std::string name, bytes;
  };
  const Case cases[] = {
      {path, "text", "data", SourceOrder::TextBeforeData, Kind::Path, path, "file"},
      {path, "text", "data", SourceOrder::DataBeforeText, Kind::Path, path, "file"},
      {std::nullopt, "text", "data", SourceOrder::TextBeforeData, Kind::Text, "<text>", "text"},
      {std::nullopt, "text", "data", SourceOrder::DataBeforeText, Kind::Data, "<bytes>", "data"},
      {std::nullopt, "text", std::nullopt, SourceOrder::DataBeforeText, Kind::Text, "<text>", "text"},
      {std::nullopt, std::nullopt, "", SourceOrder::TextBeforeData, Kind::Data, "<bytes>", ""},
  };
  for (const Case& c : cases) {
    auto got = take_source(c.path, c.text, c.data, c.order);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->kind, c.kind);
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->bytes, c.bytes);
    EXPECT_EQ(got->path() != nullptr, c.kind == Kind::Path);
  }
}

// No source at all is BadArgs. A missing file is NotFound and a directory is Io. Each read
// failure's message is the path, then the OS error text and its number in parentheses.
TEST(DocumentSourceTest, Failures) {
  ScratchFolder dir;
  const std::string missing = dir.at("missing.ags");
  struct Case {
    std::optional<std::string> path, data;
    Failure failure;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {FailureKind::BadArgs, "one of path, text, or data is required"}},
      // An unreadable path is reported even when bytes were given too.
      {missing, "bytes", {FailureKind::NotFound, missing + ": No such file or directory (os error 2)"}},
      {dir.at(""), std::nullopt, {FailureKind::Io, dir.at("") + ": Is a directory (os error 21)"}},
  };
  for (const Case& c : cases) {
    // Text is never passed here, so only the path and the data decide each outcome.
    auto got = take_source(c.path, std::nullopt, c.data, SourceOrder::TextBeforeData);
    ASSERT_FALSE(got.has_value()) << c.failure.message;
    EXPECT_EQ(got.error(), c.failure);
  }
}

TEST(DocumentSourceTest, TextIsReadAsUtf8WhateverEncodingIsNamed) {
  // "é" as a Python text arrives as its UTF-8 bytes C3 A9; read as
  // windows-1252 they would become "Ã©".
  const Encoding* cp1252 = encoding_for_label("windows-1252");
  // The text source holds the UTF-8 bytes, while the data source holds the single byte E9, which
  // is é only under windows-1252; both must decode to the same UTF-8.
  auto text = take_source(std::nullopt, "caf\xc3\xa9", std::nullopt, SourceOrder::DataBeforeText);
  auto data = take_source(std::nullopt, std::nullopt, "caf\xe9", SourceOrder::DataBeforeText);
  ASSERT_TRUE(text && data);
  for (auto* source : {&*text, &*data}) {
    // read_encoding chooses the decoder: for text it overrides the named windows-1252, and for
    // data it passes that encoding through.
    Decoder decoder(*source->read_encoding(cp1252));
    std::string decoded;
    EXPECT_FALSE(decoder.decode_append(source->bytes, decoded));
    EXPECT_EQ(decoded, "caf\xc3\xa9") << source->name;
  }
  EXPECT_EQ(data->read_encoding(cp1252), cp1252);
}

}  // namespace
}  // namespace borelith::py
