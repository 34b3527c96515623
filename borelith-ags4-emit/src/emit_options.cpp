// The emit options that arrive as text, and the TRAN stamp.
#include <borelith/emit/emit_options.h>

#include <borelith/parse/text.h>


namespace borelith {
namespace {

// An all-whitespace value counts the same as an absent one.
bool supplied(const std::optional<std::string_view>& value) { return value && !is_blank(*value); }

}  // namespace

Expected<RowOrder, std::string> parse_row_order(std::string_view text) {
  return parse_option<RowOrder>("row_order", kRowOrderTexts, text);
}

Expected<DictRows, std::string> parse_dict_rows(std::string_view text) {
  return parse_option<DictRows>("dict_rows", kDictRowsTexts, text);
}

Expected<std::optional<TranStamp>, IncompleteTran> stamp_tran(
    std::optional<std::string_view> issue, std::optional<std::string_view> date,
    std::optional<std::string_view> producer, std::optional<std::string_view> recipient,
    std::optional<std::string_view> status, std::optional<std::string_view> description,
    std::optional<std::string_view> remarks) {
  // The five fields a stamp cannot lack, each paired with the name reported when it is missing;
  // description and remarks stay optional.
  const std::pair<const char*, const std::optional<std::string_view>*> required[] = {
      {"issue", &issue}, {"date", &date}, {"producer", &producer}, {"recipient", &recipient}, {"status", &status}};
  IncompleteTran incomplete;
  for (const auto& [name, value] : required) {
    if (!supplied(*value)) incomplete.missing.emplace_back(name);
  }
  // With all five supplied the stamp is built, and description and remarks are added only when
  // they are supplied.
  if (incomplete.missing.empty()) {
    TranStamp stamp{std::string(*issue), std::string(*date), std::string(*producer), std::string(*recipient),
                    std::string(*status), std::nullopt, std::nullopt};
    if (supplied(description)) stamp.description = std::string(*description);
    if (supplied(remarks)) stamp.remarks = std::string(*remarks);
    return std::optional<TranStamp>(std::move(stamp));
  }
  // Nothing supplied at all, optional fields included, means no stamp rather than an error;
  // remarks given alone still fail with all five listed as missing.
  if (incomplete.missing.size() == std::size(required) && !supplied(description) && !supplied(remarks)) {
    return std::optional<TranStamp>();
  }
  // Any other mix fails, naming the missing fields in the order of the required list.
  return unexpected(std::move(incomplete));
}

std::string incomplete_tran_message(const IncompleteTran& incomplete) {
  std::string message = "incomplete TRAN: missing ";
  // Names are joined by a comma and a space, so a missing date and status give "missing date,
  // status".
  for (std::size_t i = 0; i < incomplete.missing.size(); ++i) {
    if (i > 0) message += ", ";
    message += incomplete.missing[i];
  }
  message +=
      ". All five are REQUIRED headings (TRAN_ISNO/DATE/PROD/RECV/STAT), so a partial stamp would emit a TRAN that "
      "fails Rule 10b. Supply all five, or none to omit TRAN and let Rule 14 report the gap.";
  return message;
}

}  // namespace borelith
