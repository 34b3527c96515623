// The class table of the group record classes: one entry per group of the
// standard dictionary (all five editions united), in ascending byte order of
// the group code. Each entry gives everything that differs from one class to
// the next; the behaviour they share lives in one engine.
//
// Generated from the dictionary files by tools/gen_dictionary.py, with the
// same union walk that builds the dictionary tables, so the two cannot
// drift. Constant data: no start-up step, safe to read from any thread.
// Every text is NUL-terminated static data that lives for the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace borelith::records {

// The value kind of a heading, by the category of its TYPE code in the
// newest edition that defines it: 0DP an integer; other decimal places,
// significant figures and scientific codes a float; DT a date-time; YN a
// boolean; every other code a text.
enum class ValueKind : std::uint8_t { Str, Float, Int, DateTime, Bool };

struct HeadingKeyword {
  const char* keyword;  // the heading lower-cased: "loca_id"
  ValueKind kind;
};

struct ChildListKeyword {
  const char* keyword;     // the child code lower-cased and "s": "wstds"
  const char* child_code;  // "WSTD"
};

struct RecordClassDef {
  const char* code;  // "WSTG"; the class's name
  // The text signature and nothing else: "WSTG(*, loca_id=None, ...,
  // wstds=None)\n--\n\n".
  const char* doc;
  // Keyword order: the headings, then the child lists (ascending child code).
  std::span<const HeadingKeyword> headings;
  std::span<const ChildListKeyword> child_lists;
};

inline constexpr std::size_t RECORD_CLASS_COUNT = 174;

extern const std::array<RecordClassDef, RECORD_CLASS_COUNT> RECORD_CLASSES;

}  // namespace borelith::records
