// Why a document could not be read; the messages are user-facing.
#pragma once

#include <string>

namespace borelith {

struct ParseError {
  enum class Kind { NotAgs4, UnsupportedEdition, NotUtf8, Structure, TooLarge };
  Kind kind;
  // NotAgs4 and Structure: the message; UnsupportedEdition: what was found.
  std::string detail;

  static ParseError not_ags4(std::string m) { return {Kind::NotAgs4, std::move(m)}; }
  static ParseError unsupported_edition(std::string found) { return {Kind::UnsupportedEdition, std::move(found)}; }
  static ParseError not_utf8() { return {Kind::NotUtf8, {}}; }
  static ParseError structure(std::string m) { return {Kind::Structure, std::move(m)}; }
  static ParseError too_large() { return {Kind::TooLarge, {}}; }

  std::string message() const;
  // The member's name and fields, as other messages quote a parse failure:
  // NotAgs4("..."), UnsupportedEdition { found: "..." }, NotUtf8, TooLarge.
  std::string debug_text() const;
  bool operator==(const ParseError&) const = default;
};

}  // namespace borelith
