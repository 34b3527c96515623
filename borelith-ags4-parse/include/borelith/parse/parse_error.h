// Why a document could not be read; the messages are user-facing.
#pragma once

#include <string>

namespace borelith {

struct ParseError {
  // Utf16: the input begins with a UTF-16 byte-order mark, and the encoding
  // it was read with found no AGS4 in it (spreadsheet programs save their
  // "Unicode text" so). Utf32: it begins with a UTF-32 byte-order mark,
  // which no encoding here reads.
  enum class Kind { NotAgs4, UnsupportedEdition, NotUtf8, Structure, TooLarge, Utf16, Utf32 };
  Kind kind;
  // NotAgs4 and Structure: the message; UnsupportedEdition: what was found;
  // Utf16: the label of the encoding that reads it, "utf-16le" or
  // "utf-16be"; Utf32: "utf-32le" or "utf-32be".
  std::string detail;

  static ParseError not_ags4(std::string m) { return {Kind::NotAgs4, std::move(m)}; }
  static ParseError unsupported_edition(std::string found) { return {Kind::UnsupportedEdition, std::move(found)}; }
  static ParseError not_utf8() { return {Kind::NotUtf8, {}}; }
  static ParseError structure(std::string m) { return {Kind::Structure, std::move(m)}; }
  static ParseError too_large() { return {Kind::TooLarge, {}}; }
  static ParseError utf16(std::string label) { return {Kind::Utf16, std::move(label)}; }
  static ParseError utf32(std::string label) { return {Kind::Utf32, std::move(label)}; }

  std::string message() const;
  // The member's name and fields, as other messages quote a parse failure:
  // NotAgs4("..."), UnsupportedEdition { found: "..." }, NotUtf8, TooLarge,
  // Utf16("..."), Utf32("...").
  std::string debug_text() const;
  bool operator==(const ParseError&) const = default;
};

}  // namespace borelith
