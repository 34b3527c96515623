// The five built-in editions of the AGS4 standard dictionary and the edition
// masks that every built-in definition carries.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace borelith {

// One bit per edition: bit i set means valid in the edition of index i.
// Bits 5 to 7 are never set.
using EditionMask = std::uint8_t;

// A built-in edition, oldest first. The order is part of the interface: it
// is the order callers receive in lists, and an edition's mask bit is 1
// shifted left by its index.
class DictVersion {
 public:
  static const DictVersion V4_0_3;
  static const DictVersion V4_0_4;
  static const DictVersion V4_1;
  static const DictVersion V4_1_1;
  static const DictVersion V4_2;
  // The five editions in index order.
  static const std::array<DictVersion, 5> ALL;

  constexpr std::size_t index() const { return index_; }
  constexpr EditionMask bit() const { return static_cast<EditionMask>(1u << index_); }
  constexpr std::string_view text() const { return kTexts[index_]; }

  // The edition named exactly by `text` ("4.0.3" ... "4.2"); none otherwise.
  // Trimming, "auto" and messages belong to the callers.
  static constexpr std::optional<DictVersion> from_text(std::string_view text) {
    for (std::uint8_t i = 0; i < kTexts.size(); ++i) {
      if (kTexts[i] == text) return DictVersion(i);
    }
    return std::nullopt;
  }
  static constexpr std::optional<DictVersion> from_index(std::size_t index) {
    if (index >= kTexts.size()) return std::nullopt;
    return DictVersion(static_cast<std::uint8_t>(index));
  }

  friend constexpr bool operator==(DictVersion, DictVersion) = default;
  friend constexpr auto operator<=>(DictVersion, DictVersion) = default;

 private:
  static constexpr std::array<std::string_view, 5> kTexts = {"4.0.3", "4.0.4", "4.1", "4.1.1", "4.2"};
  constexpr explicit DictVersion(std::uint8_t index) : index_(index) {}
  std::uint8_t index_;
};

inline constexpr DictVersion DictVersion::V4_0_3{0};
inline constexpr DictVersion DictVersion::V4_0_4{1};
inline constexpr DictVersion DictVersion::V4_1{2};
inline constexpr DictVersion DictVersion::V4_1_1{3};
inline constexpr DictVersion DictVersion::V4_2{4};
inline constexpr std::array<DictVersion, 5> DictVersion::ALL = {
    DictVersion::V4_0_3, DictVersion::V4_0_4, DictVersion::V4_1, DictVersion::V4_1_1, DictVersion::V4_2};

// The edition that "auto" or an absent edition resolves to in the dictionary
// views, and the one automatic resolution falls back to.
inline constexpr DictVersion fallback_edition = DictVersion::V4_1_1;

// Every edition's bit.
inline constexpr EditionMask kAllEditions = 0b11111;

// How the edition of an operation was chosen, in this order. Automatic
// resolution from a document gives one of the first four; a custom
// dictionary is placed as forced, structural or replacement.
enum class EditionResolution : std::uint8_t { Forced, Exact, Guessed, Fallback, Structural, Replacement };

}  // namespace borelith
