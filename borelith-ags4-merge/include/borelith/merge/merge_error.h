// Why a merge was refused: the one error of the merge, its kinds in
// declaration order, their texts together in merge_error.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace borelith {

struct MergeError {
  enum class Kind : std::uint8_t {
    TypeConflict,  // group, heading, declared
    UnitConflict,  // group, heading, declared
    MissingTran,
    Recode,        // text: the recode planning's message
    KeyCollision,  // group, key, rows
    Emit,          // text: the emitter's message
  };
  Kind kind;
  std::string group;
  std::string heading;
  std::vector<std::string> declared;  // distinct, in byte order
  std::string text;
  std::vector<std::string> key;
  // Each colliding row: its input's index and its KEY values.
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> rows;
  // For each text of `declared`, the inputs that declared it (indexes in
  // argument order); empty where not known.
  std::vector<std::vector<std::uint64_t>> declared_by;

  static MergeError conflict(Kind kind, std::string group, std::string heading, std::vector<std::string> declared) {
    return {kind, std::move(group), std::move(heading), std::move(declared), {}, {}, {}};
  }
  static MergeError missing_tran() { return {Kind::MissingTran, {}, {}, {}, {}, {}, {}}; }
  static MergeError recode(std::string text) { return {Kind::Recode, {}, {}, {}, std::move(text), {}, {}}; }
  static MergeError emit(std::string text) { return {Kind::Emit, {}, {}, {}, std::move(text), {}, {}}; }

  bool operator==(const MergeError&) const = default;
};

// Appends the error's display text to `out`. An input is named by its
// entry of `names` where that is given and not empty, else as "input N".
void merge_error_message(const MergeError& error, std::string& out, std::span<const std::string> names = {});
std::string merge_error_to_string(const MergeError& error, std::span<const std::string> names = {});

}  // namespace borelith
