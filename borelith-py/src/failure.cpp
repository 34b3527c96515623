#include "failure.h"

#include <array>

namespace borelith::py {

namespace {

struct KindRow {
  std::string_view text;
  std::int32_t exit_code;
};

constexpr std::array kKinds = {
#define BORELITH_FAILURE_KIND_ROW(name, text, exit_code) KindRow{text, exit_code},
    BORELITH_FAILURE_KINDS(BORELITH_FAILURE_KIND_ROW)
#undef BORELITH_FAILURE_KIND_ROW
};

}  // namespace

std::string_view failure_kind_text(FailureKind kind) { return kKinds[static_cast<std::size_t>(kind)].text; }

std::int32_t failure_exit_code(FailureKind kind) { return kKinds[static_cast<std::size_t>(kind)].exit_code; }

}  // namespace borelith::py
