// Any two readable documents diff without a crash and the delta renders; a
// document diffed with itself gives the empty delta.
#include <borelith/diff/revision_delta.h>
#include <borelith/parse/reader.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the first document ends, as a share of the rest.
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.size() * data[0] / 255;
  auto a = borelith::parse_ags4(rest.substr(0, cut), borelith::ParseOptions{});
  auto b = borelith::parse_ags4(rest.substr(cut), borelith::ParseOptions{});
  const borelith::DictView view{borelith::DictVersion::ALL[data[0] % 5]};
  if (a && b) {
    const std::string json = borelith::revision_delta_json(borelith::diff_documents(*a, *b, view));
    if (json.empty() || json.front() != '{' || json.back() != '}') __builtin_trap();
  }
  if (a && !(borelith::diff_documents(*a, *a, view) == borelith::RevisionDelta{})) __builtin_trap();
  return 0;
}
