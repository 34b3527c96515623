// Workbooks made by hand for the tests: a zip of the given parts, and an
// XLSX package around worksheet XML, so that a test shows exactly the bytes
// a reader meets.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace borelith::excel::testing {

struct Part {
  std::string name;
  std::string bytes;
};

// The bytes an in-memory libzip source holds (a closed archive), releasing
// the caller's reference.
inline std::string take_bytes(zip_source_t* source) {
  zip_stat_t st;
  zip_source_open(source);
  zip_source_stat(source, &st);
  std::string bytes(st.size, '\0');
  zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

inline std::string zip_of(const std::vector<Part>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(out);
  zip* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const Part& p : parts) {
    zip_source_t* s = zip_source_buffer(archive, p.bytes.data(), p.bytes.size(), 0);
    if (zip_file_add(archive, p.name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  return take_bytes(out);
}

inline const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// <worksheet><sheetData>rows</sheetData></worksheet>
inline std::string sheet_xml(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
         "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// An inline string cell.
inline std::string text_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

struct Sheet {
  std::string name;
  std::string xml;               // the worksheet part; empty: a chart sheet
  std::string attributes = "";   // extra attributes of <sheet>, such as state="hidden"
};

// An XLSX package: the sheets in order, optional shared strings and styles,
// extra attributes for <workbookPr>, and the extended properties
// (docProps/app.xml) that name the application that wrote it.
inline std::string xlsx_of(const std::vector<Sheet>& sheets, const std::string& shared_strings = "",
                           const std::string& styles = "", const std::string& workbook_pr = "",
                           const std::string& app_xml = "") {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<Part> parts;
  parts.push_back({"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
  parts.push_back({"_rels/.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>" +
                   (app_xml.empty() ? "" : "<Relationship Id=\"rId2\" Type=\"" + rel +
                                               "/extended-properties\" Target=\"docProps/app.xml\"/>") +
                   "</Relationships>"});
  if (!app_xml.empty()) parts.push_back({"docProps/app.xml", app_xml});
  std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + rel + "\">";
  if (!workbook_pr.empty()) workbook += "<workbookPr " + workbook_pr + "/>";
  workbook += "<sheets>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id +
                "\" " + sheets[i].attributes + "/>";
    const bool chart = sheets[i].xml.empty();
    const std::string target = (chart ? "chartsheets/sheet" : "worksheets/sheet") + std::to_string(i + 1) + ".xml";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + (chart ? "/chartsheet" : "/worksheet") +
            "\" Target=\"" + target + "\"/>";
    parts.push_back({"xl/" + target, chart ? std::string("<chartsheet/>") : sheets[i].xml});
  }
  workbook += "</sheets></workbook>";
  if (!shared_strings.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.push_back({"xl/sharedStrings.xml", shared_strings});
  }
  if (!styles.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "/styles\" Target=\"/xl/styles.xml\"/>";
    parts.push_back({"xl/styles.xml", styles});
  }
  rels += "</Relationships>";
  parts.push_back({"xl/workbook.xml", workbook});
  parts.push_back({"xl/_rels/workbook.xml.rels", rels});
  return zip_of(parts);
}

}  // namespace borelith::excel::testing
