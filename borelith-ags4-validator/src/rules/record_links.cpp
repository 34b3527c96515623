// Rule 11: TRAN declares the record-link delimiter (TRAN_DLIM) and
// concatenator (TRAN_RCON), neither may be empty, and every record link (a
// cell of a column whose TYPE is RL) resolves to exactly one DATA row of the
// group it names. A link is "GROUP<dlim>key1<dlim>key2..." matched by
// position against the target's first columns; several links in one cell
// are joined by the concatenator.
#include "relational_internal.h"
#include "repeated_text_internal.h"

#include <borelith/parse/text.h>
#include <borelith/platform/unicode.h>

#include <algorithm>
#include <deque>

namespace borelith::detail {
namespace {

constexpr std::string_view kRule11a = "AGS Format Rule 11a";
constexpr std::string_view kRule11b = "AGS Format Rule 11b";
constexpr std::string_view kRule11c = "AGS Format Rule 11c";

// How many rows of a target group hold each tuple of its first k cells.
// Built the first time a link asks for that group and k, so that a file
// whose rows all link into one large group stays linear. The last keys
// asked for and their answer are kept: the rows of a run link to the same
// records, their links into other groups between.
struct TargetIndex {
  const ParsedGroup* group;
  TupleCounts counts;
  std::vector<std::string_view> last_keys;
  std::uint32_t last_count = 0;
};

class TargetIndexes {
 public:
  // The number of rows whose first k cells equal `keys` (a missing cell
  // equals only the empty text).
  std::uint32_t matches(const ParsedGroup& group, std::span<const std::string_view> keys) {
    TargetIndex* index = nullptr;
    for (TargetIndex& candidate : indexes_) {
      if (candidate.group == &group && candidate.counts.width() == keys.size()) index = &candidate;
    }
    if (index == nullptr) {
      std::vector<std::uint32_t> columns(keys.size());
      for (std::uint32_t c = 0; c < columns.size(); ++c) columns[c] = c;
      index = &indexes_.emplace_back(TargetIndex{&group, TupleCounts(group, std::move(columns)), {}, 0});
    } else if (std::equal(keys.begin(), keys.end(), index->last_keys.begin(), index->last_keys.end())) {
      return index->last_count;
    }
    index->last_keys.assign(keys.begin(), keys.end());
    index->last_count = index->counts.count_of(keys);
    return index->last_count;
  }

 private:
  std::deque<TargetIndex> indexes_;  // stays where it is as more come
};

Location cell_location(std::uint32_t column, std::size_t row_index) {
  Location loc;
  loc.target = LocationTarget::Cell;
  loc.field_index = column;
  loc.data_row = static_cast<std::uint32_t>(row_index + 1);
  return loc;
}

// How many rows the piece names: 0 also for an unknown target or no key.
// `parts` is scratch space the caller keeps across pieces.
std::uint32_t resolve(const ParsedFile& doc, std::string_view piece, std::string_view dlim, TargetIndexes& targets,
                      std::vector<std::string_view>& parts) {
  split_by(piece, dlim, parts);
  const std::span<const std::string_view> keys = std::span(parts).subspan(1);
  const ParsedGroup* target = doc.group(parts.front());
  if (target == nullptr || keys.empty() || target->headings.size() < keys.size()) return 0;
  return targets.matches(*target, keys);
}

// `dlim_named`: a finding has named TRAN_DLIM in full already.
void check_links_of_group(const ParsedFile& doc, const ParsedGroup& g, std::string_view dlim, std::string_view rcon,
                          TargetIndexes& targets, bool& dlim_named, FindingsMap& map) {
  std::vector<std::string_view> pieces, parts;
  // Rows in a run often link to the same record: a piece equal to the one
  // before has its answer already.
  std::optional<std::pair<std::string_view, std::uint32_t>> before;
  for (std::uint32_t column = 0; column < g.types.size(); ++column) {
    if (trim_white_space(g.types[column]) != "RL") continue;
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
      const ParsedRow& row = g.rows[r];
      const std::optional<std::string_view> value = cell_text(g, row, column);
      if (!value || value->empty()) continue;
      if (value->find(dlim) == std::string_view::npos) {
        push_finding(map, kRule11c, row.line, g.code,
                     "Invalid Record Link " + quoted_form(*value) + ": " + repeated_quoted(dlim, !dlim_named) +
                         " must separate the GROUP and KEY fields.",
                     cell_location(column, r), Severity::Error);
        dlim_named = true;
        continue;
      }
      split_by(*value, rcon, pieces);
      for (std::string_view piece : pieces) {
        if (!before || before->first != piece) before.emplace(piece, resolve(doc, piece, dlim, targets, parts));
        const std::uint32_t n = before->second;
        if (n == 1) continue;
        push_finding(map, kRule11c, row.line, g.code,
                     "Invalid Record Link " + quoted_form(piece) +
                         (n == 0 ? ": no such record." : ": matches more than one record."),
                     cell_location(column, r), Severity::Error);
      }
    }
  }
}

}  // namespace

void check_record_links(const ParsedFile& doc, FindingsMap& map) {
  const ParsedGroup* tran = doc.group("TRAN");
  if (tran == nullptr || tran->rows.empty() || tran->headings.empty()) return;
  const std::optional<std::uint32_t> dlim_column = heading_column(*tran, "TRAN_DLIM");
  const std::optional<std::uint32_t> rcon_column = heading_column(*tran, "TRAN_RCON");
  if (!dlim_column || !rcon_column) return;
  const ParsedRow& first = tran->rows.front();
  const std::string_view dlim = cell_text(*tran, first, *dlim_column).value_or(std::string_view());
  const std::string_view rcon = cell_text(*tran, first, *rcon_column).value_or(std::string_view());
  if (dlim.empty() || rcon.empty()) {
    if (dlim.empty()) push_error_text(map, kRule11a, first.line, "TRAN", "TRAN_DLIM is missing.");
    if (rcon.empty()) push_error_text(map, kRule11b, first.line, "TRAN", "TRAN_RCON is missing.");
    return;
  }
  TargetIndexes targets;
  bool dlim_named = false;
  for (const std::string& code : doc.group_order) {
    if (const ParsedGroup* g = doc.group(code)) check_links_of_group(doc, *g, dlim, rcon, targets, dlim_named, map);
  }
}

}  // namespace borelith::detail
