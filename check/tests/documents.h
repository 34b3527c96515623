// Small AGS4 documents for the check and minting tests.
#pragma once

#include <string>
#include <string_view>

namespace borelith::testing {

inline std::string record(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view f : fields) {
    if (!out.empty()) out += ",";
    out += "\"" + std::string(f) + "\"";
  }
  return out + "\r\n";
}

// PROJ, TRAN, UNIT and TYPE with everything they use: no error finding.
inline std::string clean_document(std::string_view tran_ags = "4.1") {
  std::string out = record({"GROUP", "PROJ"}) + record({"HEADING", "PROJ_ID", "PROJ_NAME"}) +
                    record({"UNIT", "", ""}) + record({"TYPE", "ID", "X"}) + record({"DATA", "P1", "Site"}) + "\r\n";
  out += record({"GROUP", "TRAN"}) +
         record({"HEADING", "TRAN_ISNO", "TRAN_DATE", "TRAN_PROD", "TRAN_STAT", "TRAN_AGS", "TRAN_RECV"}) +
         record({"UNIT", "", "yyyy-mm-dd", "", "", "", ""}) + record({"TYPE", "X", "DT", "X", "X", "X", "X"}) +
         record({"DATA", "1", "2024-01-02", "P", "Final", tran_ags, "R"});
  out += "\r\n" + record({"GROUP", "UNIT"}) + record({"HEADING", "UNIT_UNIT", "UNIT_DESC"}) + record({"UNIT", "", ""}) +
         record({"TYPE", "X", "X"}) + record({"DATA", "yyyy-mm-dd", "date"});
  out += "\r\n" + record({"GROUP", "TYPE"}) + record({"HEADING", "TYPE_TYPE", "TYPE_DESC"}) +
         record({"UNIT", "", ""}) + record({"TYPE", "X", "X"}) + record({"DATA", "DT", "Date"}) +
         record({"DATA", "ID", "Identifier"}) + record({"DATA", "X", "Text"});
  return out;
}

// A LOCA group whose KEY heading is declared X (a warning) and which uses
// LOCA_NATD, a heading 4.0.4 introduced.
inline std::string loca_group() {
  return "\r\n" + record({"GROUP", "LOCA"}) + record({"HEADING", "LOCA_ID", "LOCA_NATD"}) + record({"UNIT", "", ""}) +
         record({"TYPE", "X", "X"}) + record({"DATA", "BH1", "OSGB"});
}

// One DICT section: a GROUP row for `group_row` and a heading row for
// (`heading_group`, `heading`) whose DICT_TYPE is HEADING.
inline std::string dict_section(std::string_view group_row, std::string_view heading_group,
                                std::string_view heading) {
  return "\r\n" + record({"GROUP", "DICT"}) +
         record({"HEADING", "DICT_TYPE", "DICT_GRP", "DICT_HDNG", "DICT_STAT", "DICT_DTYP", "DICT_DESC", "DICT_PGRP"}) +
         record({"UNIT", "", "", "", "", "", "", ""}) + record({"TYPE", "X", "X", "X", "X", "X", "X", "X"}) +
         record({"DATA", "GROUP", group_row, "", "", "", "Own group", ""}) +
         record({"DATA", "HEADING", heading_group, heading, "KEY", "X", "Own heading", ""});
}

}  // namespace borelith::testing
