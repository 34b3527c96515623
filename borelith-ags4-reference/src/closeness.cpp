#include <borelith/reference/closeness.h>

#include <algorithm>
#include <tuple>

#include <borelith/platform/unicode.h>
#include <borelith/types/row_key_index.h>  // siphash, KeyHashSeed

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

// The same distance when it is at most `bound`, else bound + 1. Only the
// cells within `bound` of the diagonal can hold a distance that small, so
// only they are filled, three rows kept: the cost grows with the length,
// not with its square.
std::size_t osa_within(const std::vector<char32_t>& a, const std::vector<char32_t>& b, std::size_t bound) {
  const std::size_t m = a.size(), n = b.size();
  const std::size_t over = bound + 1;
  if ((m > n ? m - n : n - m) > bound) return over;
  // Short codes, the common case, need no allocation.
  constexpr std::size_t kOnStack = 3 * 72;
  std::size_t on_stack[kOnStack];
  std::vector<std::size_t> on_heap;
  std::size_t* rows = on_stack;
  if (3 * (n + 1) > kOnStack) {
    on_heap.resize(3 * (n + 1));
    rows = on_heap.data();
  }
  std::fill(rows, rows + 3 * (n + 1), over);
  auto row = [&](std::size_t i) { return rows + i % 3 * (n + 1); };
  for (std::size_t j = 0; j <= std::min(n, bound); ++j) row(0)[j] = j;
  for (std::size_t i = 1; i <= m; ++i) {
    std::size_t* cur = row(i);
    const std::size_t* up = row(i - 1);
    const std::size_t* up2 = row(i + 1);  // row i - 2, when i >= 2
    const std::size_t lo = i > bound ? i - bound : 1, hi = std::min(n, i + bound);
    // The cell before the band: the first column, or out of reach (the
    // buffer holds row i - 3 there). The cells after the band were never
    // written in this buffer, each band reaching farther right than the
    // one three rows before, and still hold `over`.
    cur[lo - 1] = lo == 1 ? std::min(i, over) : over;
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({up[j] + 1, cur[j - 1] + 1, up[j - 1] + cost});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, up2[j - 2] + 1);
      cur[j] = std::min(best, over);
    }
  }
  return row(m)[n];
}

// A code in the forms the closeness rules compare.
struct CodeForms {
  std::string_view text;
  std::string lower;             // the full Unicode lower case
  std::string stripped;          // `lower` without separators
  std::size_t count = 0;         // scalar values of the text as given
  std::vector<char32_t> folded;  // scalar values of `lower`
};

CodeForms forms_of(std::string_view text) {
  CodeForms f;
  f.text = text;
  f.lower = to_lower_full(text);
  f.stripped = strip_code_separators(f.lower);
  f.count = scalars(text).size();
  f.folded = scalars(f.lower);
  return f;
}

bool separators_close(const CodeForms& t, const CodeForms& c) {
  return !t.stripped.empty() && t.stripped == c.stripped;
}

// A typo needs codes of at least this many scalar values on both sides;
// one edit is allowed below kTwoEdits on the longer side, two from there.
constexpr std::size_t kShortestTypo = 4;
constexpr std::size_t kTwoEdits = 7;
constexpr std::size_t kMostEdits = 2;

// code_closeness over the forms: the first rule that applies decides.
std::optional<Closeness> closeness_of(const CodeForms& t, const CodeForms& c) {
  if (t.text == c.text) return std::nullopt;
  if (t.lower == c.lower) return Closeness{ClosenessKind::Case, 0};
  if (separators_close(t, c)) return Closeness{ClosenessKind::Separators, osa_distance(t.folded, c.folded)};
  const std::size_t smaller = std::min(t.count, c.count), larger = std::max(t.count, c.count);
  if (smaller < kShortestTypo) return std::nullopt;
  const std::size_t bound = larger < kTwoEdits ? 1 : kMostEdits;
  if (larger - smaller > bound) return std::nullopt;
  const std::size_t distance = osa_within(t.folded, c.folded, bound);
  if (distance > bound) return std::nullopt;
  return Closeness{ClosenessKind::Typo, distance};
}

// Budget units closeness_of spends on the pair.
std::uint64_t closeness_cost(const CodeForms& t, const CodeForms& c) {
  const std::uint64_t m = t.folded.size() + 1, n = c.folded.size() + 1;
  if (t.lower == c.lower) return m + n;
  return separators_close(t, c) ? m * n : (2 * kMostEdits + 1) * std::max(m, n);
}

// A close candidate; the ranking order is kind, distance, then code bytes.
struct Ranked {
  Closeness closeness;
  std::string_view code;
  bool operator<(const Ranked& o) const {
    return std::tie(closeness.kind, closeness.distance, code) <
           std::tie(o.closeness.kind, o.closeness.distance, o.code);
  }
};

constexpr std::size_t kKept = 3;

// Puts `entry` in its place in the ranking and keeps the best three.
void keep_best(std::vector<Ranked>& ranking, const Ranked& entry) {
  ranking.insert(std::upper_bound(ranking.begin(), ranking.end(), entry), entry);
  if (ranking.size() > kKept) ranking.pop_back();
}

std::vector<std::string_view> codes_of(const std::vector<Ranked>& ranking) {
  std::vector<std::string_view> out;
  for (const Ranked& r : ranking) out.push_back(r.code);
  return out;
}

// Orders ids of codes by one of their forms, and compares them with a text
// of that form.
template <std::string CodeForms::*Form>
struct FormOrder {
  const std::vector<CodeForms>* codes;
  const std::string& of(std::uint32_t id) const { return (*codes)[id].*Form; }
  bool operator()(std::uint32_t a, std::uint32_t b) const { return of(a) < of(b); }
  bool operator()(std::uint32_t a, const std::string& b) const { return of(a) < b; }
  bool operator()(const std::string& a, std::uint32_t b) const { return a < of(b); }
};
using LowerOrder = FormOrder<&CodeForms::lower>;
using StrippedOrder = FormOrder<&CodeForms::stripped>;

// Two texts at most k edits apart share a text once at most k characters
// are deleted from each: a substitution or a swap deletes one character on
// both sides, an insertion one on one side. Which deletions a ranking looks
// up, and from which candidates, is what the tables below sort out.
struct Deletions {
  std::size_t fewest, most;
};

// Calls visit(hash) for every text made by deleting between `d.fewest` and
// `d.most` characters (at most two) of `s` (repeats included).
template <class Visit>
void for_each_deletion(const std::vector<char32_t>& s, Deletions d, const KeyHashSeed& seed,
                       std::vector<char32_t>& scratch, Visit visit) {
  constexpr std::size_t kNone = ~std::size_t{0};
  const auto emit = [&](std::size_t skip1, std::size_t skip2) {
    scratch.clear();
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (k != skip1 && k != skip2) scratch.push_back(s[k]);
    }
    visit(siphash<1, 3>(seed.k0, seed.k1,
                        std::string_view(reinterpret_cast<const char*>(scratch.data()), scratch.size() * 4)));
  };
  if (d.fewest == 0) emit(kNone, kNone);
  for (std::size_t p = 0; p < s.size(); ++p) {
    if (d.fewest <= 1 && d.most >= 1) emit(p, kNone);
    if (d.most < 2) continue;
    for (std::size_t q = p + 1; q < s.size(); ++q) emit(p, q);
  }
}

// Budget units for_each_deletion spends on a text of `length` scalars.
std::uint64_t deletions_cost(std::uint64_t length, Deletions d) {
  std::uint64_t texts = 0;
  if (d.fewest == 0) texts += 1;
  if (d.fewest <= 1 && d.most >= 1) texts += length;
  if (d.most >= 2) texts += length * (length - 1) / 2;
  return texts * (length + 1);
}

// Longer codes are not indexed by their deletions (their number grows with
// the square of the length); the few candidates of about the same length
// are compared one by one instead.
constexpr std::size_t kIndexedLength = 64;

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
  return closeness_of(forms_of(typed), forms_of(candidate));
}

std::vector<std::string_view> closest_codes(std::string_view typed, std::span<const std::string_view> candidates) {
  std::vector<Ranked> ranking;
  for (std::string_view c : candidates) {
    std::optional<Closeness> closeness = code_closeness(typed, c);
    if (!closeness) continue;
    if (std::any_of(ranking.begin(), ranking.end(), [&](const Ranked& r) { return r.code == c; })) continue;
    keep_best(ranking, Ranked{*closeness, c});
  }
  return codes_of(ranking);
}

// The candidates that can be typos fall in two classes by their scalar
// count: short ones (fewer than kTwoEdits), close to a short code by one
// edit at most, and long ones, close to any code by up to two. A short
// code is found from its texts with at most one deletion, or with exactly
// two when the typed code is long; a long one from its texts with up to
// two.
struct CodeCandidates::Index {
  // The deletions of one class of candidates: (hash, id), sorted, built on
  // the first ranking that needs them.
  struct Table {
    bool long_codes;
    Deletions deletions;
    bool built = false;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
  };

  std::vector<CodeForms> codes;            // distinct, in byte order of the text
  std::vector<std::uint32_t> by_lower;     // ids by (lower, text)
  std::vector<std::uint32_t> by_stripped;  // ids with a stripped form, by (stripped, text)
  std::vector<std::uint32_t> by_length;    // ids of codes of kShortestTypo scalars or more, by folded length
  Table short_near{false, {0, 1}}, short_far{false, {2, 2}}, long_all{true, {0, 2}};
  KeyHashSeed seed = KeyHashSeed::random();
  std::vector<std::uint32_t> seen;  // per id: the last ranking that looked at it
  std::uint32_t ranking = 0;
  std::vector<char32_t> scratch;
  std::vector<std::uint64_t> hashes;

  bool build(Table& table, RankingBudget& budget);
  // Ranks code `id` unless this ranking has seen it; false when the budget
  // cannot pay for it.
  bool consider(const CodeForms& typed, std::uint32_t id, std::vector<Ranked>& best, RankingBudget& budget);
  // Looks the typed code's deletions up in `table`.
  bool look_up(const CodeForms& typed, Deletions typed_deletions, Table& table, std::vector<Ranked>& best,
               RankingBudget& budget);
  // The ids of by_length whose folded length lies in [from, to].
  std::span<const std::uint32_t> of_length(std::size_t from, std::size_t to) const;
};

bool CodeCandidates::Index::build(Table& table, RankingBudget& budget) {
  if (table.built) return true;
  for (std::uint32_t id : by_length) {
    const CodeForms& c = codes[id];
    const std::size_t length = c.folded.size();
    if (length > kIndexedLength) break;
    if ((c.count >= kTwoEdits) != table.long_codes) continue;
    if (!budget.take(deletions_cost(length, table.deletions))) {
      table.entries.clear();
      return false;
    }
    for_each_deletion(c.folded, table.deletions, seed, scratch,
                      [&](std::uint64_t h) { table.entries.emplace_back(h, id); });
  }
  std::sort(table.entries.begin(), table.entries.end());
  table.entries.erase(std::unique(table.entries.begin(), table.entries.end()), table.entries.end());
  table.built = true;
  return true;
}

bool CodeCandidates::Index::consider(const CodeForms& typed, std::uint32_t id, std::vector<Ranked>& best,
                                     RankingBudget& budget) {
  if (seen[id] == ranking) return true;
  seen[id] = ranking;
  const CodeForms& c = codes[id];
  if (!budget.take(closeness_cost(typed, c))) return false;
  if (const std::optional<Closeness> closeness = closeness_of(typed, c)) keep_best(best, Ranked{*closeness, c.text});
  return true;
}

bool CodeCandidates::Index::look_up(const CodeForms& typed, Deletions typed_deletions, Table& table,
                                    std::vector<Ranked>& best, RankingBudget& budget) {
  if (!build(table, budget)) return false;
  if (table.entries.empty()) return true;
  if (!budget.take(deletions_cost(typed.folded.size(), typed_deletions))) return false;
  hashes.clear();
  for_each_deletion(typed.folded, typed_deletions, seed, scratch, [&](std::uint64_t h) { hashes.push_back(h); });
  for (std::uint64_t h : hashes) {
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(),
                               std::pair<std::uint64_t, std::uint32_t>{h, 0});
    for (; it != table.entries.end() && it->first == h; ++it) {
      if (!budget.take(1) || !consider(typed, it->second, best, budget)) return false;
    }
  }
  return true;
}

std::span<const std::uint32_t> CodeCandidates::Index::of_length(std::size_t from, std::size_t to) const {
  const auto shorter = [&](std::uint32_t id, std::size_t n) { return codes[id].folded.size() < n; };
  const auto lo = std::lower_bound(by_length.begin(), by_length.end(), from, shorter);
  const auto hi = std::lower_bound(lo, by_length.end(), to + 1, shorter);
  return {lo, hi};
}

CodeCandidates::CodeCandidates(std::span<const std::string_view> candidates) : index_(std::make_unique<Index>()) {
  Index& x = *index_;
  std::vector<std::string_view> texts(candidates.begin(), candidates.end());
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  x.codes.reserve(texts.size());
  for (std::string_view t : texts) x.codes.push_back(forms_of(t));
  const auto n = static_cast<std::uint32_t>(x.codes.size());
  for (std::uint32_t id = 0; id < n; ++id) {
    x.by_lower.push_back(id);
    if (!x.codes[id].stripped.empty()) x.by_stripped.push_back(id);
    if (x.codes[id].count >= kShortestTypo) x.by_length.push_back(id);
  }
  // Ids are in byte order of the text, so a stable sort by a form keeps
  // equal forms in that order.
  std::stable_sort(x.by_lower.begin(), x.by_lower.end(), LowerOrder{&x.codes});
  std::stable_sort(x.by_stripped.begin(), x.by_stripped.end(), StrippedOrder{&x.codes});
  std::stable_sort(x.by_length.begin(), x.by_length.end(), [&](std::uint32_t a, std::uint32_t b) {
    return x.codes[a].folded.size() < x.codes[b].folded.size();
  });
  x.seen.assign(n, 0);
}

CodeCandidates::CodeCandidates(CodeCandidates&&) noexcept = default;
CodeCandidates& CodeCandidates::operator=(CodeCandidates&&) noexcept = default;
CodeCandidates::~CodeCandidates() = default;

CodeCandidates::CaseMatches CodeCandidates::same_but_case(std::string_view typed, std::size_t most) const {
  const Index& x = *index_;
  const std::string lower = to_lower_full(typed);
  const auto [lo, hi] = std::equal_range(x.by_lower.begin(), x.by_lower.end(), lower, LowerOrder{&x.codes});
  CaseMatches out;
  out.count = static_cast<std::size_t>(hi - lo);
  for (auto it = lo; it != hi && out.first.size() < most; ++it) out.first.push_back(x.codes[*it].text);
  return out;
}

std::optional<std::vector<std::string_view>> CodeCandidates::closest(std::string_view typed, RankingBudget& budget) {
  Index& x = *index_;
  if (x.codes.empty()) return std::vector<std::string_view>{};
  if (!budget.take(typed.size() + 1)) return std::nullopt;
  const CodeForms t = forms_of(typed);
  if (++x.ranking == 0) {  // the stamps wrapped around: forget them all
    std::fill(x.seen.begin(), x.seen.end(), 0);
    x.ranking = 1;
  }
  std::vector<Ranked> best;
  const auto full = [&] { return best.size() == kKept; };

  // Equal apart from letter case, in byte order: nothing ranks before them.
  const auto [case_from, case_to] =
      std::equal_range(x.by_lower.begin(), x.by_lower.end(), t.lower, LowerOrder{&x.codes});
  for (auto it = case_from; it != case_to && !full(); ++it) {
    if (!x.consider(t, *it, best, budget)) return std::nullopt;
  }
  if (full()) return codes_of(best);
  // Equal without separators.
  if (!t.stripped.empty()) {
    const auto [from, to] =
        std::equal_range(x.by_stripped.begin(), x.by_stripped.end(), t.stripped, StrippedOrder{&x.codes});
    for (auto it = from; it != to; ++it) {
      if (!x.consider(t, *it, best, budget)) return std::nullopt;
    }
  }
  if (full()) return codes_of(best);

  // A few edits apart: codes of kShortestTypo scalar values or more whose
  // lower-cased lengths differ by at most kMostEdits.
  const std::size_t length = t.folded.size();
  const std::size_t from = length > kMostEdits ? length - kMostEdits : 0, to = length + kMostEdits;
  if (t.count < kShortestTypo || x.of_length(from, to).empty()) return codes_of(best);
  if (length <= kIndexedLength + kMostEdits) {
    const bool ok = t.count < kTwoEdits
                        ? x.look_up(t, {0, 1}, x.short_near, best, budget) &&
                              (t.count + kMostEdits < kTwoEdits || x.look_up(t, {0, 2}, x.long_all, best, budget))
                        : x.look_up(t, {0, 2}, x.short_near, best, budget) &&
                              x.look_up(t, {0, 2}, x.short_far, best, budget) &&
                              x.look_up(t, {0, 2}, x.long_all, best, budget);
    if (!ok) return std::nullopt;
  }
  for (std::uint32_t id : x.of_length(std::max(from, kIndexedLength + 1), to)) {
    if (!x.consider(t, id, best, budget)) return std::nullopt;
  }
  return codes_of(best);
}

}  // namespace borelith
