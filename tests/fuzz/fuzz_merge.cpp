// Any two readable documents merge without a crash under every mode, and a
// merge either succeeds with a readable document or refuses with a message
// (a clash naming the inputs that declared each text);
// a document merged with itself (twice or three times) revises nothing
// unless it repeats a key, and loses no row but those the check calls
// duplicates.
#include <borelith/merge/merge.h>
#include <borelith/parse/reader.h>
#include <borelith/reference/file_dict_overlay.h>
#include <borelith/validator/duplicate_keys.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Of every group of `doc` with headings, `merged` (the document merged with
// itself) holds at least one row for each set of rows the check calls
// duplicates, and no more rows than `doc`. TRAN under a stamp, DICT rows
// pruned and ABBR rows recoded are the options' to change.
void check_rows_kept(const borelith::ParsedFile& doc, std::string_view merged,
                     const borelith::MergeOptions& options) {
  auto out = borelith::parse_ags4(merged, borelith::ParseOptions{});
  if (!out) __builtin_trap();
  const borelith::FileDictOverlay overlay = borelith::file_dict_overlay(doc);
  const borelith::DictView view = borelith::DictView{options.edition}.with_document(overlay);
  for (const std::string& code : doc.group_order) {
    const borelith::ParsedGroup* group = doc.group(code);
    if (group == nullptr || group->headings.empty()) continue;
    if ((code == "TRAN" && options.stamp) || (code == "DICT" && options.dict_rows == borelith::DictRows::Prune) ||
        (code == "ABBR" && options.on_code_case == borelith::CodeCaseMode::Standard)) {
      continue;
    }
    const borelith::DuplicateKeys duplicates(*group, view);
    std::size_t distinct = 0;
    for (std::size_t r = 0; r < group->rows.size(); ++r) distinct += duplicates.first_of_row(r) == r ? 1 : 0;
    const borelith::ParsedGroup* kept = out->group(code);
    const std::size_t rows = kept == nullptr ? 0 : kept->rows.size();
    if (rows < distinct || rows > group->rows.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte says where the first document ends, as a share of the
  // rest; the second picks the modes.
  const std::uint8_t modes = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = rest.size() * data[0] / 255;
  auto a = borelith::parse_ags4(rest.substr(0, cut), borelith::ParseOptions{});
  auto b = borelith::parse_ags4(rest.substr(cut), borelith::ParseOptions{});
  if (!a) return 0;

  borelith::MergeOptions options;
  options.on_type_clash = static_cast<borelith::TypeClashMode>(modes % 3);
  options.on_missing_tran = static_cast<borelith::MissingTranMode>((modes >> 2) & 1);
  options.on_code_case = static_cast<borelith::CodeCaseMode>((modes >> 3) & 1);
  options.row_order = static_cast<borelith::RowOrder>((modes >> 4) & 1);
  options.dict_rows = static_cast<borelith::DictRows>((modes >> 5) & 1);
  options.edition = borelith::DictVersion::ALL[data[0] % 5];
  if (modes & 0x40) options.stamp = borelith::TranStamp{"1", "2024-01-01", "p", "r", "s", std::nullopt, "x"};

  std::vector<borelith::ParsedFile> inputs{*a, b ? *b : *a};
  auto merged = borelith::merge_documents(std::move(inputs), options);
  if (merged) {
    if (!borelith::parse_ags4(merged->merged, borelith::ParseOptions{})) __builtin_trap();
  } else {
    const borelith::MergeError& e = merged.error();
    if (borelith::merge_error_to_string(e).empty()) __builtin_trap();
    // A TYPE or UNIT clash names, for every text it lists, an input that
    // declared it.
    const bool clash = e.kind == borelith::MergeError::Kind::TypeConflict ||
                       e.kind == borelith::MergeError::Kind::UnitConflict;
    if (clash && e.declared_by.size() != e.declared.size()) __builtin_trap();
    for (const auto& inputs : e.declared_by) {
      if (inputs.empty()) __builtin_trap();
    }
  }
  // Rows of one key within a document fold among themselves (and warn), so
  // only a document without them is sure to revise nothing.
  auto itself = borelith::merge_documents({*a, *a}, options);
  if (itself) check_rows_kept(*a, itself->merged, options);
  // A third copy pairs with the rows the first two left, by the texts they
  // hold now.
  auto thrice = borelith::merge_documents({*a, *a, *a}, options);
  if (thrice) check_rows_kept(*a, thrice->merged, options);
  if (itself && !itself->revisions.empty()) {
    bool repeated_keys = false;
    for (const borelith::MergeWarning& w : itself->warnings) {
      repeated_keys = repeated_keys || w.kind == borelith::MergeWarningKind::DuplicateKeyInFile;
    }
    if (!repeated_keys) __builtin_trap();
  }
  return 0;
}
