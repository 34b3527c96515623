/*
 * Finds and reads the parts of an OPC zip package by following its relationships parts. Relative
 * targets are resolved into package paths, and a workbook's sheets are mapped to their worksheet
 * parts. PackageWorkbook reads a sheet on request, loading shared strings and styles once, before
 * the first sheet. Every XML part is streamed into its parser by inflating straight into the
 * parser's buffer. The 1900 day count is chosen from the application name in the extended
 * properties.
 */
#include "opc_package.h"

#include <algorithm>
#include <unordered_map>

namespace borelith::excel {
namespace {

// Keeps the trailing slash so a file name can be appended directly: "xl/workbook.xml" gives "xl/",
// and a top-level part gives an empty folder.
std::string_view folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// An empty source stands for the package itself; "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string relationships_part(std::string_view source_part) {
  if (source_part.empty()) return "_rels/.rels";
  const std::string_view folder = folder_of(source_part);
  return std::string(folder) + "_rels/" + std::string(source_part.substr(folder.size())) + ".rels";
}

class RelationshipsHandler final : public XmlHandler {
 public:
  RelationshipsHandler(std::string_view source, std::vector<Relationship>& out) : source_(source), out_(&out) {}

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return Ok{};
    // External targets lie outside the package, so they are not recorded.
    const char* mode = find_attribute(attributes, "TargetMode");
    if (mode != nullptr && std::string_view(mode) == "External") return Ok{};
    const char* id = find_attribute(attributes, "Id");
    const char* type = find_attribute(attributes, "Type");
    const char* target = find_attribute(attributes, "Target");
    // A relationship lacking any of the three attributes is skipped silently rather than failing
    // the read.
    if (id == nullptr || type == nullptr || target == nullptr) return Ok{};
    std::string_view kind(type);
    // The kind is the last segment of the Type URI; with no slash, rfind gives npos, and npos + 1
    // wraps to 0, so the whole string is kept.
    kind = kind.substr(kind.rfind('/') + 1);
    out_->push_back(Relationship{id, std::string(kind), resolve_part(source_, target)});
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view) override { return Ok{}; }

 private:
  std::string_view source_;
  std::vector<Relationship>* out_;
};

// The text of the first <Application> element, up to a length that names
// any program.
class ApplicationHandler final : public XmlHandler {
 public:
  static constexpr std::size_t kMaxName = 256;
  std::string name;

  Expected<void, std::string> start(std::string_view element, const char**) override {
    // done_ makes only the first Application element count, even if another one appears later.
    if (element == "Application" && !done_) in_name_ = true;
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view element) override {
    if (element == "Application" && in_name_) {
      in_name_ = false;
      done_ = true;
    }
    return Ok{};
  }
  void text(std::string_view chars) override {
    // Text may arrive in several chunks; each is cut to the room left, and once name holds
    // kMaxName bytes nothing more is appended.
    if (in_name_) name.append(chars.substr(0, kMaxName - std::min(kMaxName, name.size())));
  }

 private:
  bool in_name_ = false;
  bool done_ = false;
};

}  // namespace

// Any failure, or a package without extended properties, falls back to Excel counting; only the
// first extended-properties relationship whose target exists decides.
DayCount1900 package_day_count_1900(ZipReader& package) {
  auto relationships = read_relationships(package, "");
  if (!relationships) return DayCount1900::Excel;
  for (const Relationship& r : *relationships) {
    if (r.kind != "extended-properties" || !package.contains(r.target)) continue;
    ApplicationHandler handler;
    if (!read_xml_part(package, r.target, handler)) return DayCount1900::Excel;
    // "LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/..."
    return handler.name.starts_with("LibreOffice") ? DayCount1900::Straight : DayCount1900::Excel;
  }
  return DayCount1900::Excel;
}

// A target starting with '/' is taken from the package root; otherwise it is joined to the
// source's folder. Empty and "." segments are dropped, and ".." removes one segment but is ignored
// at the root, so "xl/worksheets/s.xml" with "../../../a.xml" gives "a.xml".
std::string resolve_part(std::string_view source_part, std::string_view target) {
  std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                             : std::string(folder_of(source_part)) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (const std::string_view s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

Expected<std::vector<Relationship>, std::string> read_relationships(ZipReader& package,
                                                                    std::string_view source_part) {
  std::vector<Relationship> out;
  const std::string part = relationships_part(source_part);
  // A source without a relationships part simply has no relationships; this is not an error.
  if (!package.contains(part)) return out;
  RelationshipsHandler handler(source_part, out);
  if (auto ok = read_xml_part(package, part, handler); !ok) return unexpected(std::move(ok.error()));
  return out;
}

Expected<WorkbookParts, std::string> locate_workbook_parts(ZipReader& package, std::string_view workbook_part,
                                                           std::vector<SheetEntry> sheets) {
  auto relationships = read_relationships(package, workbook_part);
  if (!relationships) return unexpected(std::move(relationships.error()));

  WorkbookParts out;
  // Keys view strings owned by the relationships vector, which is not changed after this loop, so
  // they stay valid. For a duplicate Id, emplace keeps the first one.
  std::unordered_map<std::string_view, const Relationship*> by_id;
  for (const Relationship& r : *relationships) {
    // If several shared-strings or styles relationships exist, the last one whose target is
    // present wins.
    if (r.kind == "sharedStrings" && package.contains(r.target)) out.shared_strings = r.target;
    if (r.kind == "styles" && package.contains(r.target)) out.styles = r.target;
    by_id.emplace(r.id, &r);
  }
  out.names.reserve(sheets.size());
  out.sheet_parts.reserve(sheets.size());
  for (SheetEntry& sheet : sheets) {
    // Chart sheets, and sheets whose relationship is missing, have no cells.
    std::string part;
    if (const auto it = by_id.find(sheet.relationship); it != by_id.end()) {
      const Relationship& r = *it->second;
      if (r.kind == "worksheet" || r.kind == "dialogsheet" || r.kind == "macrosheet" || r.kind == "xlMacrosheet") {
        // A worksheet-like relationship pointing at an absent part is an error, while any other
        // kind leaves the part empty.
        if (!package.contains(r.target))
          return unexpected("sheet " + sheet.name + ": its part " + r.target + " is missing from the package");
        part = r.target;
      }
    }
    out.names.push_back(std::move(sheet.name));
    out.sheet_parts.push_back(std::move(part));
  }
  return out;
}

Expected<SheetCells, std::string> PackageWorkbook::read_sheet(std::size_t index) {
  if (auto ok = load_shared_parts(); !ok) return unexpected(std::move(ok.error()));
  SheetCellsBuilder cells(shared_, &limits_);
  // An empty part path yields a sheet with no cells.
  if (!parts_.sheet_parts[index].empty())
    if (auto ok = read_cells(parts_.sheet_parts[index], SheetContext{*shared_, styles_, date1904_}, cells); !ok)
      return unexpected(std::move(ok.error()));
  return std::move(cells).finish();
}

Expected<void, std::string> PackageWorkbook::load_shared_parts() {
  // shared_ is set only after both parts have been read, so a failure leaves it null and the next
  // call tries again.
  if (shared_) return Ok{};
  auto shared = std::make_shared<SharedStrings>(&limits_);
  if (!parts_.shared_strings.empty())
    if (auto ok = read_shared_strings(parts_.shared_strings, *shared); !ok) return ok;
  if (!parts_.styles.empty()) {
    CellStyles styles;
    if (auto ok = read_styles(parts_.styles, styles); !ok) return ok;
    styles_ = styles.temporal_styles();
  }
  shared_ = std::move(shared);
  return Ok{};
}

Expected<void, std::string> read_xml_part(ZipReader& package, std::string_view part, XmlReader& reader,
                                          std::uint64_t* size) {
  // The part is inflated straight into the parser's input buffer.
  class ToParser final : public ZipReader::Target {
   public:
    ToParser(XmlReader& reader, std::uint64_t* size) : reader_(&reader), size_(size) {}
    char* room(std::size_t size) override { return reader_->buffer(size); }
    Expected<void, std::string> filled(std::size_t length) override {
      // size is added to, not reset, so the caller's counter totals the inflated bytes.
      if (size_ != nullptr) *size_ += length;
      return reader_->parse_buffer(length, false);
    }

   private:
    XmlReader* reader_;
    std::uint64_t* size_;
  };
  // The markup cap is tied to the package's counters before any bytes are inflated.
  reader.cap_markup({&package.markup_granted(), &package.compressed_read()});
  ToParser target(reader, size);
  auto ok = package.read_into(part, target);
  // Each chunk is parsed as non-final; this empty final feed ends the document, and it runs only
  // if reading succeeded.
  if (ok) ok = reader.feed({}, true);
  if (!ok) return unexpected(std::string(part) + ": " + ok.error());
  return Ok{};
}

}  // namespace borelith::excel
