#include <borelith/reference/closeness.h>

#include <algorithm>
#include <tuple>

#include <borelith/platform/unicode.h>

namespace borelith {
namespace {

// The scalar values of a UTF-8 text; a byte that does not start a
// well-formed sequence counts as one U+FFFD.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    out.push_back(ok ? cp : U'\uFFFD');
    i += ok ? len : 1;
  }
  return out;
}

std::size_t osa_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  const std::size_t m = a.size(), n = b.size();
  std::vector<std::size_t> d((m + 1) * (n + 1));
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * (n + 1) + j]; };
  for (std::size_t i = 0; i <= m; ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= n; ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, at(i - 2, j - 2) + 1);
      at(i, j) = best;
    }
  }
  return at(m, n);
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) { return osa_distance(scalars(a), scalars(b)); }

std::string strip_code_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '-' && c != '.' && c != '/' && c != '_') out.push_back(c);
  }
  return out;
}

std::optional<Closeness> code_closeness(std::string_view typed, std::string_view candidate) {
  if (typed == candidate) return std::nullopt;
  const std::string lt = to_lower_full(typed);
  const std::string lc = to_lower_full(candidate);
  if (lt == lc) return Closeness{ClosenessKind::Case, 0};

  const std::string stripped = strip_code_separators(lt);
  if (!stripped.empty() && stripped == strip_code_separators(lc)) {
    return Closeness{ClosenessKind::Separators, edit_distance(lt, lc)};
  }

  const std::size_t nt = scalars(typed).size(), nc = scalars(candidate).size();
  const std::size_t smaller = std::min(nt, nc), larger = std::max(nt, nc);
  if (smaller < 4) return std::nullopt;
  const std::size_t bound = larger < 7 ? 1 : 2;
  if (larger - smaller > bound) return std::nullopt;
  const std::size_t distance = edit_distance(lt, lc);
  if (distance > bound) return std::nullopt;
  return Closeness{ClosenessKind::Typo, distance};
}

std::vector<std::string_view> closest_codes(std::string_view typed, std::span<const std::string_view> candidates) {
  struct Ranked {
    Closeness closeness;
    std::string_view code;
    bool operator<(const Ranked& o) const {
      return std::tie(closeness.kind, closeness.distance, code) <
             std::tie(o.closeness.kind, o.closeness.distance, o.code);
    }
  };
  std::vector<Ranked> ranking;
  for (std::string_view c : candidates) {
    std::optional<Closeness> closeness = code_closeness(typed, c);
    if (!closeness) continue;
    if (std::any_of(ranking.begin(), ranking.end(), [&](const Ranked& r) { return r.code == c; })) continue;
    Ranked entry{*closeness, c};
    ranking.insert(std::upper_bound(ranking.begin(), ranking.end(), entry), entry);
    if (ranking.size() == 4) ranking.pop_back();
  }
  std::vector<std::string_view> out;
  for (const Ranked& r : ranking) out.push_back(r.code);
  return out;
}

}  // namespace borelith
