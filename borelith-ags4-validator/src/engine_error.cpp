/*
 * Turns each kind of engine failure into the message, error kind name and process exit code
 * reported for it, and maps parser errors onto these kinds. Paths named in messages are first made
 * valid UTF-8.
 */
#include <borelith/validator/engine_error.h>

#include <borelith/platform/encoding.h>
#include <borelith/platform/io_error.h>
#include <borelith/platform/unicode.h>

namespace borelith {
namespace {

struct KindInfo {
  std::string_view kind;
  int exit_code;
};

// info reads these entries by position, so they must stay in the order of EngineError::Kind. A
// missing file and a read error share exit code 3.
constexpr KindInfo kKinds[] = {
    {"not_found", 3},          {"io", 3}, {"not_ags4", 4}, {"bad_dict", 5}, {"unsupported_edition", 4},
    {"world_check_requires_source", 5},
};

const KindInfo& info(EngineError::Kind k) { return kKinds[static_cast<int>(k)]; }

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(std::string_view s) {
  std::string out;
  Decoder(encoding_of(EncodingId::Utf8)).decode_append(s, out);
  return out;
}

}  // namespace

// A path's native bytes may not be UTF-8, so invalid sequences become U+FFFD before the path goes
// into a message.
std::string path_text(const std::filesystem::path& path) { return path_in_message(valid_utf8(path.native())); }

EngineError EngineError::not_found(const std::filesystem::path& path) {
  return {Kind::NotFound, path_text(path), {}};
}

EngineError EngineError::io(const std::filesystem::path& path, std::string system_error) {
  return {Kind::Io, path_text(path), std::move(system_error)};
}

// Io and BadDict add the detail text after the subject. The other kinds use only the subject or,
// for WorldCheckRequiresSource, a fixed text.
std::string EngineError::message() const {
  switch (kind) {
    case Kind::NotFound:
      return "file not found: " + subject;
    case Kind::Io:
      return "read error on " + subject + ": " + detail;
    case Kind::NotAgs4:
      return "not a parseable AGS4 file: " + subject;
    case Kind::BadDict:
      return "custom dictionary " + subject + ": " + detail;
    case Kind::UnsupportedEdition:
      return "AGS edition " + quoted_form(subject) +
             " is not supported \u2014 only AGS4 editions 4.0.3/4.0.4/4.1/4.1.1/4.2 are bundled";
    case Kind::WorldCheckRequiresSource:
      return "the on-disk FILE/ check (check_files) needs a source path to look beside \u2014 it cannot be run "
             "against bytes or text";
  }
  // Reached only by a kind value outside the listed enumerators.
  return {};
}

std::string_view EngineError::error_kind() const { return info(kind).kind; }

int EngineError::exit_code() const { return info(kind).exit_code; }

EngineError engine_error_from_parse(ParseError error) {
  switch (error.kind) {
    case ParseError::Kind::NotAgs4:
    // A structural parse failure is reported the same way as a file that is not AGS4, keeping the
    // parser's detail.
    case ParseError::Kind::Structure:
      return EngineError::not_ags4(std::move(error.detail));
    case ParseError::Kind::UnsupportedEdition:
      return EngineError::unsupported_edition(std::move(error.detail));
    case ParseError::Kind::NotUtf8:
      return EngineError::not_ags4("file is not valid UTF-8");
    case ParseError::Kind::TooLarge:
      return EngineError::not_ags4("file too large: decoded text exceeds the 4 GiB span space");
    case ParseError::Kind::Utf16:
      // Every caller of a check, fix, read or merge takes an encoding: name
      // it as the module and as the command line spell it.
      return EngineError::not_ags4(error.message() + "; read it with encoding=\"" + error.detail +
                                   "\" (bor: --encoding " + error.detail + ")");
    case ParseError::Kind::Utf32:
      return EngineError::not_ags4(error.message() + "; UTF-32 is not read: save it as UTF-8");
  }
  // Any kind value outside those listed falls back to not_ags4 with the parser's detail.
  return EngineError::not_ags4(std::move(error.detail));
}

}  // namespace borelith
