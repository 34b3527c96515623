/*
 * Turns a ParseError into text in two ways: message() gives the sentence a user reads, and
 * debug_text() gives the kind's name with its detail quoted. NotAgs4 and Structure carry their
 * whole message in detail. The UTF-16 and UTF-32 kinds use detail only to choose between little-
 * and big-endian wording.
 */
#include <borelith/parse/parse_error.h>
#include <borelith/platform/unicode.h>

namespace borelith {

// A kind outside the switch falls through to the raw detail.
std::string ParseError::message() const {
  switch (kind) {
    case Kind::NotAgs4:
    case Kind::Structure:
      return detail;
    case Kind::UnsupportedEdition:
      return "unsupported AGS edition " + detail;
    case Kind::NotUtf8:
      return "input is not valid UTF-8";
    case Kind::TooLarge:
      return "file too large: decoded text exceeds the 4 GiB span space";
    case Kind::Utf16:
      // Only the exact detail "utf-16le" selects the LE sentence; any other detail gives the BE
      // one.
      return detail == "utf-16le" ? "it is UTF-16LE text (it begins with the byte-order mark FF FE)"
                                  : "it is UTF-16BE text (it begins with the byte-order mark FE FF)";
    case Kind::Utf32:
      return detail == "utf-32le" ? "it is UTF-32LE text (it begins with the byte-order mark FF FE 00 00)"
                                  : "it is UTF-32BE text (it begins with the byte-order mark 00 00 FE FF)";
  }
  return detail;
}

// Kinds without a detail print just their name; the others wrap quoted_form of detail in the
// kind's name.
std::string ParseError::debug_text() const {
  switch (kind) {
    case Kind::NotAgs4:
      return "NotAgs4(" + quoted_form(detail) + ")";
    case Kind::UnsupportedEdition:
      return "UnsupportedEdition { found: " + quoted_form(detail) + " }";
    case Kind::NotUtf8:
      return "NotUtf8";
    case Kind::Structure:
      return "Structure(" + quoted_form(detail) + ")";
    case Kind::TooLarge:
      return "TooLarge";
    case Kind::Utf16:
      return "Utf16(" + quoted_form(detail) + ")";
    case Kind::Utf32:
      return "Utf32(" + quoted_form(detail) + ")";
  }
  // A kind outside the switch gives an empty string.
  return {};
}

}  // namespace borelith
