// The merge as a whole: delivery dates, the recode plan and its edits, the
// order of the groups, the TRAN group, the check of revised groups'
// children, and the emission of the merged groups with the report of what
// it fixed and found.
#include <borelith/merge/merge.h>

#include <borelith/emit/emit.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/reference/group_registry.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/row_key_index.h>

#include <algorithm>
#include <set>

namespace borelith {
namespace {

// 1. A warning for every input whose delivery date (the calendar date of
// its TRAN_DATE) is earlier than the latest one met before it.
void check_delivery_dates(std::span<const ParsedFile> inputs, std::vector<MergeWarning>& warnings) {
  std::optional<std::pair<std::string, std::size_t>> latest;  // date, the input that first had it
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto cell = tran_field(inputs[i], "TRAN_DATE");
    if (!cell) continue;
    const AgsValue value = parse_ags_value(*cell, "DT");
    const auto* canonical = std::get_if<std::string>(&value);
    if (canonical == nullptr) continue;
    std::string date = canonical->substr(0, 10);
    if (!latest || date > latest->first) {
      latest.emplace(std::move(date), i);
    } else if (date < latest->first) {
      warnings.push_back(recency_contradiction(i, *cell, latest->second, latest->first));
    }
  }
}

MergeError key_collision(const RecodeCollision& c) {
  MergeError e{MergeError::Kind::KeyCollision, c.group_code, {}, {}, {}, c.key_values, {}};
  for (const CollidingRow& row : c.colliding_rows) e.rows.emplace_back(row.input_index, row.key_before);
  return e;
}

// 4. PROJ, then TRAN, then every other code in byte order; a stamp brings
// TRAN in when no input holds it.
std::vector<std::string> group_order(const std::set<std::string, std::less<>>& codes, bool stamped) {
  std::vector<std::string> order;
  for (const char* lead : {"PROJ", "TRAN"}) {
    if (codes.contains(lead) || (stamped && std::string_view(lead) == "TRAN")) order.emplace_back(lead);
  }
  for (const std::string& code : codes) {
    if (code != "PROJ" && code != "TRAN") order.push_back(code);
  }
  return order;
}

// The run of `list` (ordered by group code) that belongs to `code`.
template <class Edit>
std::span<const Edit> run_of(const std::vector<Edit>& list, std::string_view code) {
  const auto [first, last] = std::equal_range(list.begin(), list.end(), code, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Edit>) {
      return std::string_view(a.group_code) < b;
    } else {
      return a < std::string_view(b.group_code);
    }
  });
  return std::span<const Edit>(first, last);
}

// The text every input that carries TRAN gives under `heading`, when they
// all give the same one; otherwise `fallback`. A merged document keeps the
// inputs' concatenated cells as they are, so it must keep the characters
// they were written with.
std::string agreed_tran_value(std::span<const ParsedFile> inputs, std::string_view heading, std::string_view fallback) {
  std::optional<std::string_view> agreed;
  bool carried = false;
  for (const ParsedFile& doc : inputs) {
    if (doc.group("TRAN") == nullptr) continue;
    const auto value = tran_field(doc, heading);
    if (!value || value->empty() || (carried && value != agreed)) return std::string(fallback);
    agreed = value;
    carried = true;
  }
  return std::string(carried ? *agreed : fallback);
}

// 6. The TRAN group of the stamp, with a remark naming what was merged.
MergedGroup stamped_tran(std::span<const ParsedFile> inputs, const TranStamp& stamp, DictVersion edition) {
  std::vector<std::string> items;
  for (const ParsedFile& doc : inputs) {
    const std::string_view isno = tran_field(doc, "TRAN_ISNO").value_or("");
    const std::string_view date = tran_field(doc, "TRAN_DATE").value_or("");
    if (!isno.empty() || !date.empty()) items.push_back("ISNO=" + std::string(isno) + " (" + std::string(date) + ")");
  }
  std::string remark = "Merged from " + std::to_string(items.size()) + " deliveries: ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) remark += "; ";
    remark += items[i];
  }
  if (stamp.remarks) remark += "; " + *stamp.remarks;

  const std::string dlim = agreed_tran_value(inputs, "TRAN_DLIM", "|");
  const std::string rcon = agreed_tran_value(inputs, "TRAN_RCON", "+");
  MergedGroup tran;
  tran.code = "TRAN";
  tran.headings = {"TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS",
                   "TRAN_RECV", "TRAN_DLIM", "TRAN_RCON", "TRAN_REM"};
  std::vector<std::optional<std::string_view>> row = {stamp.issue,    stamp.date, stamp.producer, stamp.status,
                                                      edition.text(), stamp.recipient, dlim, rcon, remark};
  if (stamp.description) {
    tran.headings.emplace_back("TRAN_DESC");
    row.emplace_back(*stamp.description);
  }
  tran.rows.append(row);
  return tran;
}

// 7. For each revised group, in byte order, a reminder to check its child
// groups that some input holds.
void warn_children_of_revised(const std::set<std::string, std::less<>>& codes, std::span<const Revision> revisions,
                              std::vector<MergeWarning>& warnings) {
  std::set<std::string_view> revised;
  for (const Revision& r : revisions) revised.insert(r.group);
  for (std::string_view code : revised) {
    std::vector<std::string> children;
    for (const GroupDescriptor& g : GROUPS().groups()) {
      if (g.parent == code && codes.contains(g.code)) children.push_back(g.code);
    }
    if (!children.empty()) warnings.push_back(parent_revised_check_children(code, children));
  }
}

// 8. What the emission of the merged document did to it and found in it:
// one warning per kind of fix its autofix applied, so that no value changes
// unreported, and one when the result still fails a rule.
void report_emission(const EmitOutcome& emitted, std::vector<MergeWarning>& warnings) {
  for (const EmitOutcome::AppliedKind& k : emitted.applied_kinds) {
    const FixRecord& first = emitted.applied[k.count.first];
    warnings.push_back(autofix_applied(
        {fix_kind_name(k.count.kind), k.count.count, first.line, first.label, k.site.group, k.site.heading}));
  }
  // Each failing rule with the line of its first error finding (none, for
  // the document as a whole, comes first); rules in that order.
  std::vector<std::pair<std::uint32_t, FailedRule>> failed;
  std::uint64_t errors = 0;
  std::optional<std::string> group;
  std::uint32_t group_line = 0;
  for (const auto& [rule, findings] : emitted.findings) {
    std::optional<std::uint32_t> first;
    std::uint64_t count = 0;
    for (const Finding& f : findings) {
      if (f.severity != Severity::Error) continue;
      const std::uint32_t line = f.line.value_or(0);
      if (!first || line < *first) first = line;
      if (!f.group.empty() && (!group || line < group_line)) {
        group = f.group;
        group_line = line;
      }
      ++count;
    }
    if (count == 0) continue;
    failed.push_back({*first, FailedRule{rule, count}});
    errors += count;
  }
  if (errors == 0) return;
  std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FailedRule> rules;
  for (auto& [line, rule] : failed) rules.push_back(std::move(rule));
  warnings.push_back(merged_invalid(errors, rules, std::move(group)));
}

}  // namespace

Expected<MissingTranMode, std::string> parse_missing_tran_mode(std::string_view text) {
  return parse_option<MissingTranMode>("on_missing_tran", kMissingTranModeTexts, text);
}

std::optional<std::string_view> tran_field(const ParsedFile& document, std::string_view heading) {
  const ParsedGroup* tran = document.group("TRAN");
  if (tran == nullptr || tran->rows.empty()) return std::nullopt;
  const HeadingPositions positions = heading_positions(tran->headings);
  const auto it = positions.find(heading);
  if (it == positions.end()) return std::nullopt;
  return cell_text(*tran, tran->rows.front(), it->second).value_or(std::string_view());
}

Expected<MergeOutcome, MergeError> merge_documents(std::vector<ParsedFile> inputs, const MergeOptions& options) {
  // What the merge never reads goes first: every byte counts on files of
  // hundreds of MB.
  for (ParsedFile& doc : inputs) std::vector<LineRecord>().swap(doc.lines);
  MergeOutcome outcome;
  std::vector<MergeWarning>& warnings = outcome.warnings;
  std::vector<Revision>& revisions = outcome.revisions;
  check_delivery_dates(inputs, warnings);

  // 2 and 3. The recode plan, its letter-case notes and its edits.
  const DictView view{options.edition};
  auto plan = plan_recode(inputs, view, options.recode, options.on_code_case);
  if (!plan) return unexpected(MergeError::recode(recode_error_message(plan.error())));
  for (const CodeCaseNote& note : plan->case_notes) {
    warnings.push_back(abbr_code_case(note, options.on_code_case == CodeCaseMode::Standard));
  }
  RecodeEdits edits;
  if (!plan->rewrites.empty()) edits = recode_abbr_codes(inputs, view, plan->rewrites);
  if (!edits.collisions.empty()) return unexpected(key_collision(edits.collisions.front()));

  // Each input's own DICT group over the merge's dictionary, read before
  // any group leaves the inputs: the check's KEY of an input's group under
  // it tells which of its rows are one.
  std::vector<FileDictOverlay> overlays;
  overlays.reserve(inputs.size());
  for (const ParsedFile& doc : inputs) overlays.push_back(file_dict_overlay(doc));
  std::vector<DictView> views;
  views.reserve(inputs.size());
  for (const FileDictOverlay& overlay : overlays) views.push_back(view.with_document(overlay));

  // 4 and 5. The groups, one by one in their order.
  std::set<std::string, std::less<>> codes;
  for (const ParsedFile& doc : inputs) codes.insert(doc.group_order.begin(), doc.group_order.end());
  std::vector<MergedGroup> merged;
  for (const std::string& code : group_order(codes, options.stamp.has_value())) {
    if (code == "TRAN" && options.stamp) {
      merged.push_back(stamped_tran(inputs, *options.stamp, options.edition));
      continue;
    }
    if (code == "TRAN") {
      if (options.on_missing_tran == MissingTranMode::Error) return unexpected(MergeError::missing_tran());
      warnings.push_back(tran_not_stamped());
    }
    const GroupRecodeEdits group_edits{run_of(edits.cell_rewrites, code), run_of(edits.dropped_abbr_rows, code)};
    const bool edited = !group_edits.rewrites.empty() || !group_edits.dropped_rows.empty();
    auto group =
        merge_group(code, inputs, views, options.on_type_clash, edited ? &group_edits : nullptr, warnings, revisions);
    if (!group) return unexpected(std::move(group).error());
    merged.push_back(std::move(*group));
    // The merged group owns its texts: the inputs' cells of it can go.
    for (ParsedFile& doc : inputs) doc.groups.erase(code);
  }
  warn_children_of_revised(codes, revisions, warnings);

  // 8. What is left of the inputs goes before the emit.
  inputs = {};
  edits = {};
  EmitOptions emit;
  emit.dict_rows = options.dict_rows;
  emit.row_order = options.row_order;
  emit.mode = options.emit_mode;
  emit.edition = options.edition;
  auto emitted = emit_merged(std::move(merged), emit);
  if (!emitted) return unexpected(MergeError::emit(emitted.error().message()));
  report_emission(*emitted, warnings);
  outcome.merged = std::move(emitted->output);
  return outcome;
}

}  // namespace borelith
