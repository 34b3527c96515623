// The Rule 8 judgement of one typed cell, shared by the rule and by the
// repairs of typed values, which must never write what the rule refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace borelith::detail {

// The n of an "nSUFFIX" TYPE code ("2DP" with "DP"): one or more ASCII
// digits before the suffix that fit 64 bits; none otherwise.
std::optional<std::uint64_t> type_count(std::string_view type, std::string_view suffix);

// A column's TYPE and UNIT as written, read once for the many cells judged
// under them (a long TYPE or UNIT is not read again for each cell). The
// texts must outlive the object.
class TypedColumn {
 public:
  TypedColumn(std::string_view type, std::string_view unit);
  TypedColumn(TypedColumn&&) noexcept;
  TypedColumn& operator=(TypedColumn&&) noexcept;
  ~TypedColumn();

  // True when a non-empty cell passes Rule 8 under the column. In ID
  // columns (judged only as a whole) and under TYPEs the rule does not judge
  // every cell passes.
  bool passes(std::string_view cell) const;

 private:
  struct Judged;
  std::unique_ptr<const Judged> judged_;  // none: every cell passes
};

}  // namespace borelith::detail
