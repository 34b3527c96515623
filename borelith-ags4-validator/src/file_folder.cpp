#include <borelith/validator/file_folder.h>

#include <string_view>
#include <system_error>

namespace borelith {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRule20 = "AGS Format Rule 20";

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A single path component that stays where it is appended.
bool is_plain_component(std::string_view part) {
  return part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

bool is_safe_file_set(std::string_view value) {
  return value.find_first_of("/\\") == std::string_view::npos && is_plain_component(value);
}

// The file name split at every "/" and "\" and appended part by part; none
// when a part would step out of the sub-folder.
std::optional<fs::path> file_path_in(fs::path folder, std::string_view name) {
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t at = name.find_first_of("/\\", from);
    if (at == std::string_view::npos) at = name.size();
    std::string_view part = name.substr(from, at - from);
    if (!part.empty()) {
      if (!is_plain_component(part)) return std::nullopt;
      folder /= fs::path(std::string(part));
    }
    from = at + 1;
  }
  return folder;
}

std::optional<std::uint32_t> heading_position(const ParsedGroup& g, std::string_view name) {
  for (std::size_t i = 0; i < g.headings.size(); ++i) {
    if (g.headings[i] == name) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

}  // namespace

void check_file_folder(const ParsedFile& doc, const fs::path* source, FindingsMap& map) {
  if (source == nullptr) return;
  const ParsedGroup* g = doc.group("FILE");
  if (g == nullptr) return;
  fs::path folder = source->parent_path();
  if (folder.empty()) folder = ".";
  folder /= "FILE";
  if (!is_folder(folder)) {
    push_error_text(map, kRule20, std::nullopt, "FILE",
                    "Sidecar 'FILE' folder not found next to the AGS4 file; files declared in the FILE group cannot "
                    "be located on disk.");
    return;
  }
  const auto fset_col = heading_position(*g, "FILE_FSET");
  if (!fset_col) return;
  const auto name_col = heading_position(*g, "FILE_NAME");
  for (const ParsedRow& row : g->rows) {
    const auto fset = cell_text(*g, row, *fset_col);
    if (!fset || fset->empty()) continue;
    const fs::path sub = folder / fs::path(std::string(*fset));
    if (!is_safe_file_set(*fset) || !is_folder(sub)) {
      push_error(map, kRule20, row.line, "FILE",
                 "Declared FILE_FSET sub-folder 'FILE/" + std::string(*fset) + "' is missing on disk.");
      continue;
    }
    if (!name_col) continue;
    const auto name = cell_text(*g, row, *name_col);
    if (!name || name->empty()) continue;
    const auto file = file_path_in(sub, *name);
    if (!file || !is_file(*file)) {
      push_error(map, kRule20, row.line, "FILE",
                 "Declared file 'FILE/" + std::string(*fset) + "/" + std::string(*name) + "' is missing on disk.");
    }
  }
}

}  // namespace borelith
