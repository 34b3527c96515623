// What one emit is asked: the parsed emit arguments, the two options that
// arrive as free text (row_order, dict_rows) and the TRAN stamp made from
// the seven tran_ arguments.
//
// Everything here is plain data and pure functions; hosts (the module
// surface, the merge) call the parsers and stamp_tran before any work starts
// and decide their own defaults for absent arguments.
#pragma once

#include <borelith/platform/expected.h>
#include <borelith/reference/edition.h>
#include <borelith/reference/option_modes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borelith {

// The option text trimmed of Unicode White_Space and lower-cased in ASCII,
// matched exactly against kRowOrderTexts / kDictRowsTexts. A refusal reads
// "unknown row_order <the argument as passed, quoted>; expected one of input,
// key" (likewise for dict_rows); an empty or blank argument is refused too.
Expected<RowOrder, std::string> parse_row_order(std::string_view text);
Expected<DictRows, std::string> parse_dict_rows(std::string_view text);

// The output's TRAN row, from the caller's arguments. The five required
// texts are never blank; every text is kept exactly as passed.
struct TranStamp {
  std::string issue;      // TRAN_ISNO
  std::string date;       // TRAN_DATE
  std::string producer;   // TRAN_PROD
  std::string recipient;  // TRAN_RECV
  std::string status;     // TRAN_STAT
  std::optional<std::string> description;  // TRAN_DESC
  std::optional<std::string> remarks;      // TRAN_REM

  bool operator==(const TranStamp&) const = default;
};

// A stamp asked for but not complete: the names of the required values not
// supplied, in the order "issue", "date", "producer", "recipient", "status".
struct IncompleteTran {
  std::vector<std::string> missing;
};

// A value counts as supplied when present and not blank. All five required
// values give a stamp (a blank description or remarks is dropped); none of
// the seven gives no stamp; anything in between is IncompleteTran.
Expected<std::optional<TranStamp>, IncompleteTran> stamp_tran(
    std::optional<std::string_view> issue, std::optional<std::string_view> date,
    std::optional<std::string_view> producer, std::optional<std::string_view> recipient,
    std::optional<std::string_view> status, std::optional<std::string_view> description,
    std::optional<std::string_view> remarks);

// "incomplete TRAN: missing <names joined by ", ">. All five are REQUIRED ..."
std::string incomplete_tran_message(const IncompleteTran& incomplete);

// The parsed emit arguments. Units and TYPEs travel with each group, not
// here.
struct EmitOptions {
  // Written as the TRAN group whenever the caller's groups hold none.
  std::optional<TranStamp> tran;
  // Adds the UNIT, TYPE and ABBR groups the caller did not supply.
  bool synthesise_metadata = false;
  DictRows dict_rows = DictRows::Keep;
  RowOrder row_order = RowOrder::Input;
  EmitMode mode = EmitMode::Autofix;
  // Column order, definitions and the verdict follow this edition; hosts
  // turn an absent edition into the fallback edition.
  DictVersion edition = fallback_edition;
};

}  // namespace borelith
