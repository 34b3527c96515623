// The option enumerations of merging and emitting, beside on_code_case's
// CodeCaseMode (recode.h): each member in declaration order, the default
// first, with its option text at the same index. Hosts list the accepted
// values from these arrays, so a new member is listed everywhere at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>

namespace borelith {

// on_type_clash: what a merge does when one heading has different TYPEs in
// its inputs.
enum class TypeClashMode : std::uint8_t { Error, Widen, Promote };
inline constexpr std::array<std::string_view, 3> kTypeClashModeTexts = {"error", "widen", "promote"};

// on_missing_tran: what a merge does when an input has no TRAN group.
enum class MissingTranMode : std::uint8_t { Reconcile, Error };
inline constexpr std::array<std::string_view, 2> kMissingTranModeTexts = {"reconcile", "error"};

// dict_rows: whether DICT rows that define nothing in the output are kept.
enum class DictRows : std::uint8_t { Keep, Prune };
inline constexpr std::array<std::string_view, 2> kDictRowsTexts = {"keep", "prune"};

// row_order: DATA rows in input order, or sorted by their KEY headings.
enum class RowOrder : std::uint8_t { Input, Key };
inline constexpr std::array<std::string_view, 2> kRowOrderTexts = {"input", "key"};

// mode: how an emit judges what it wrote. Autofix is the default; the
// order is that of the emit functions' argument reader.
enum class EmitMode : std::uint8_t { Strict, Report, Autofix };

// An option text read against its accepted texts: trimmed of Unicode
// White_Space and lower-cased in ASCII, the index of the first equal text.
// Otherwise the message "unknown <name> <the text as passed, in quoted
// form>; expected one of <the texts joined by ", ">".
Expected<std::size_t, std::string> parse_option_index(std::string_view name, std::span<const std::string_view> texts,
                                                      std::string_view text);

// The same, as a member of the enumeration whose texts they are.
template <class Enum, std::size_t N>
Expected<Enum, std::string> parse_option(std::string_view name, const std::array<std::string_view, N>& texts,
                                         std::string_view text) {
  auto index = parse_option_index(name, texts, text);
  if (!index) return unexpected(std::move(index).error());
  return static_cast<Enum>(*index);
}

}  // namespace borelith
