// Custom dictionaries: groups and headings of a caller's own, changed
// definitions of standard ones, or a complete replacement for the standard
// tables. A dictionary arrives as bytes, either a JSON document or an AGS4
// file whose DICT group declares groups and headings; both forms load into
// the same records. Loading checks the definitions, places the dictionary
// over an edition and fingerprints it; the overlay that the lookups consult
// is assembled from a loaded dictionary whenever a validation runs.
//
// Everything here is a pure function of its arguments: no shared state, any
// number of threads may load at once. A loaded dictionary is immutable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <borelith/platform/encoding.h>
#include <borelith/platform/expected.h>
#include <borelith/reference/dict_heading.h>
#include <borelith/reference/dict_view.h>
#include <borelith/reference/edition.h>

namespace borelith {

struct DictGroup {
  std::optional<std::string> parent;       // none: absent or null
  std::optional<std::string> description;  // the group's contents text
  std::vector<DictHeading> headings;       // in the order given
  friend bool operator==(const DictGroup&, const DictGroup&) = default;
};

// The definitions of a custom dictionary, whatever form they came in. Texts
// are stored as given (the DICT form trims its cells, JSON keeps them).
struct DictionaryFile {
  std::string format_version;         // read and kept, checked by nothing
  std::vector<std::string> editions;  // read and kept, checked by nothing
  // Group code -> definition. Walked in byte order of the code wherever a
  // walk decides which failure is reported, so the answer never varies.
  std::map<std::string, DictGroup, std::less<>> groups;
  friend bool operator==(const DictionaryFile&, const DictionaryFile&) = default;
};

// Why a custom dictionary was refused; custom_dict_error_message gives the
// user-facing text of each member.
struct CustomDictError {
  struct NoDefinitions {};
  struct NoDictGroup {};
  struct Parse {
    std::string message;
  };
  struct HeadingWithoutName {
    std::uint32_t line;
  };
  struct UnknownStatus {
    std::string status;
    std::uint32_t line;  // 0 in the JSON form, which has no lines
  };
  struct UnknownType {
    std::string type;
    std::uint32_t line;  // 0 in the JSON form
  };
  struct UnknownParent {
    std::string group;
    std::string parent;
  };
  struct DuplicateHeading {
    std::string group;
    std::string heading;
  };
  struct MalformedJson {
    std::uint64_t line;  // 1-based
    std::uint64_t col;   // bytes from the start of the line
    std::string message;  // the reader's description, ending with its position
  };
  using Detail = std::variant<NoDefinitions, NoDictGroup, Parse, HeadingWithoutName, UnknownStatus, UnknownType,
                              UnknownParent, DuplicateHeading, MalformedJson>;
  Detail detail;
};

std::string custom_dict_error_message(const CustomDictError& error);

// How the caller asks the dictionary to be placed over the standard tables.
class DictPlacement {
 public:
  enum class Kind : std::uint8_t { ForcedEdition, Automatic, Replacing };
  // Layered over `edition`; resolution "forced".
  static DictPlacement forced_edition(DictVersion edition) { return {Kind::ForcedEdition, edition}; }
  // Layered over the edition whose headings fit best; resolution "structural".
  static DictPlacement automatic() { return {Kind::Automatic, DictVersion::V4_2}; }
  // In place of the standard tables, over "4.2"; resolution "replacement".
  static DictPlacement replacing() { return {Kind::Replacing, DictVersion::V4_2}; }

  Kind kind() const { return kind_; }
  DictVersion edition() const { return edition_; }

 private:
  DictPlacement(Kind kind, DictVersion edition) : kind_(kind), edition_(edition) {}
  Kind kind_;
  DictVersion edition_;
};

struct LoadedCustomDictionary {
  DictionaryFile definitions;
  std::string name;  // the caller's label
  // SHA-256 of the assembled definitions with their edition and layer mode:
  // equal for two loads of the same definitions, whatever their form or name.
  std::array<std::uint8_t, 32> digest{};
  float score = 1.0f;  // structural match of the chosen edition; 1 unless chosen structurally
  bool layered = true;  // false: the definitions replace the standard tables
  DictVersion edition = DictVersion::V4_2;
  EditionResolution resolution = EditionResolution::Forced;
};

// Reads either form (JSON when the first byte after an optional UTF-8 byte
// order mark and blanks is "{", the AGS4 DICT form otherwise, decoded with
// `encoding`), checks statuses, types and duplicate headings, places the
// dictionary, refuses unknown parents and fingerprints the result.
Expected<LoadedCustomDictionary, CustomDictError> load_custom_dictionary(std::string_view input,
                                                                         const Encoding& encoding,
                                                                         DictPlacement placement,
                                                                         std::string_view name);

// The overlay the lookups consult. Layered, only what differs from the
// standard tables of the dictionary's edition is kept; replacing, every
// definition. Fails only with UnknownParent; groups are visited in byte
// order, so the first such group in that order is the one reported.
Expected<CustomDictOverlay, CustomDictError> assemble_custom_overlay(const LoadedCustomDictionary& dictionary);

// The empty text, and "KEY", "OTHER", "REQUIRED" in any ASCII letter case.
bool is_known_status(std::string_view status);

// The bytes the digest is taken over: the edition's name, one layer byte,
// then the overlay's group, heading and heading-order records in byte order
// of their keys.
std::string custom_overlay_digest_input(const CustomDictOverlay& overlay);

}  // namespace borelith
