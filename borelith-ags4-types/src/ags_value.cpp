/*
 * Reads AGS TYPE codes into categories, parses cell text into typed values by category, and turns
 * typed values back into text under a code, both as cell text and as JSON. Each code is trimmed
 * and upper-cased before it is looked up, so " 2dp" and "2DP" act the same. Parsing trims the text
 * and gives null (monostate) for a blank or unreadable cell. ValueRenderer settles its form once,
 * in its constructor. Its append_ members then choose by the value's alternative and that form.
 * Its write_ members return nullptr for the forms they cannot write at a raw pointer, and the
 * caller then uses append.
 */
#include <borelith/parse/text.h>
#include <borelith/platform/json_text.h>
#include <borelith/platform/unicode.h>
#include <borelith/types/ags_value.h>
#include <borelith/types/datetime.h>
#include <borelith/types/number.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace borelith {
namespace {

std::string normalise_code(std::string_view code) { return to_upper_full(trim_white_space(code)); }

// True for the empty string, so callers that need a digit check the length themselves.
bool all_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The digits of an nDP/nSF/nSCI code, for codes whose part before the suffix
// is non-empty ASCII digits.
std::optional<std::string_view> numeric_digits(std::string_view upper, std::string_view suffix) {
  // The size test rejects the bare suffix: "DP" gives none, while "12DP" gives "12".
  if (!ends_with(upper, suffix) || upper.size() == suffix.size()) return std::nullopt;
  const std::string_view digits = upper.substr(0, upper.size() - suffix.size());
  if (!all_ascii_digits(digits)) return std::nullopt;
  return digits;
}

// n for rendering: the part before the suffix read as an unsigned number (a
// leading '+' allowed), at most 30, however many digits it has; none when it
// does not read as one.
std::optional<unsigned> render_count(std::string_view upper, std::string_view suffix) {
  // This does not check the suffix itself; every caller has already matched it with ends_with.
  std::string_view part = upper.substr(0, upper.size() - suffix.size());
  if (!part.empty() && part[0] == '+') part.remove_prefix(1);
  if (part.empty() || !all_ascii_digits(part)) return std::nullopt;
  std::uint64_t n = 0;
  const auto r = std::from_chars(part.data(), part.data() + part.size(), n);
  // The part is non-empty ASCII digits here, so the only possible failure is overflow, which caps
  // at 30 like any large count: "99999999999999999999SF" gives 30.
  if (r.ec == std::errc::result_out_of_range) return 30;
  return n > 30 ? 30u : static_cast<unsigned>(n);
}

std::optional<TypeCategory> category_of_upper(std::string_view c) {
  static constexpr std::array<std::string_view, 11> kStrings = {"X",  "T",  "U",  "DMS", "ID", "PA",
                                                                "PT", "PU", "MC", "XN",  "RL"};
  for (std::string_view s : kStrings)
    if (c == s) return TypeCategory::String;
  // "0DP" is tested before the suffix loop, so it reads as Integer, while "2DP" reads as Decimal.
  if (c == "0DP") return TypeCategory::Integer;
  if (c == "DT") return TypeCategory::Datetime;
  if (c == "YN") return TypeCategory::Bool;
  for (std::string_view suffix : {std::string_view("DP"), std::string_view("SF"), std::string_view("SCI")})
    if (ends_with(c, suffix)) return numeric_digits(c, suffix) ? std::optional(TypeCategory::Decimal) : std::nullopt;
  return std::nullopt;
}

}  // namespace

std::string_view category_label(TypeCategory category) {
  static constexpr std::array<std::string_view, 8> kLabels = {"string", "integer", "decimal", "datetime",
                                                              "date",   "time",    "bool",    "enum"};
  // The array is indexed by the enumerator's value, so its order follows the order in which
  // TypeCategory is declared.
  return kLabels[static_cast<std::size_t>(category)];
}

std::optional<TypeCategory> type_category(std::string_view code) { return category_of_upper(normalise_code(code)); }

std::optional<bool> parse_ags_bool(std::string_view text) {
  // Trimmed and upper-cased, so " yes " and "True" both read; any other text gives none.
  const std::string t = normalise_code(text);
  if (t == "0" || t == "N" || t == "NO" || t == "FALSE") return false;
  if (t == "1" || t == "Y" || t == "YES" || t == "TRUE") return true;
  return std::nullopt;
}

AgsValue parse_ags_value(std::optional<std::string_view> raw, std::string_view code) {
  if (!raw) return {};
  // An unknown or empty code reads the cell as a string.
  return parse_ags_value(raw, type_category(code).value_or(TypeCategory::String));
}

AgsValue parse_ags_value(std::optional<std::string_view> raw, TypeCategory category) {
  if (!raw) return {};
  const std::string_view t = trim_white_space(*raw);
  // A blank cell is null under every category, including strings.
  if (t.empty()) return {};
  switch (category) {
    case TypeCategory::Integer: {
      const auto i = parse_integer_value(t);
      if (!i) return {};
      return *i;
    }
    case TypeCategory::Decimal: {
      const auto v = parse_number(t);
      // Infinities and NaN are refused, so "inf" and an overflowing "1e400" both read to null.
      if (!v || !std::isfinite(*v)) return {};
      return *v;
    }
    case TypeCategory::Datetime: {
      const auto dt = parse_datetime(t);
      if (!dt) return {};
      // A date-time is kept as its canonical text, not as a parsed structure.
      return datetime_text(*dt);
    }
    case TypeCategory::Bool: {
      const auto b = parse_ags_bool(t);
      if (!b) return {};
      return *b;
    }
    default:
      return std::string(t);
  }
}

std::optional<std::string> type_display_hint(std::string_view code) {
  const std::string c = normalise_code(code);
  // A printf-style hint: "2DP" gives "%.2f", "3SF" gives "%.3g", "4SCI" gives "%.4e".
  if (auto d = numeric_digits(c, "DP")) return "%." + std::string(*d) + "f";
  if (auto d = numeric_digits(c, "SF")) return "%." + std::string(*d) + "g";
  if (auto d = numeric_digits(c, "SCI")) return "%." + std::string(*d) + "e";
  return std::nullopt;
}

std::optional<std::uint64_t> decimal_places_of(std::string_view code) {
  const std::string c = normalise_code(code);
  const auto digits = numeric_digits(c, "DP");
  if (!digits) return std::nullopt;
  std::uint64_t n = 0;
  const auto r = std::from_chars(digits->data(), digits->data() + digits->size(), n);
  // A count too long for 64 bits fails from_chars, and this gives none.
  if (r.ec != std::errc() || r.ptr != digits->data() + digits->size()) return std::nullopt;
  return n;
}

// Only pads and never drops a digit: "1.5" with 3 places gives "1.500", "-7" with 0 gives "-7",
// and "1.25" with 1 gives none. Only a '-' sign is accepted; a '+' fails the digit test.
std::optional<std::string> zero_pad_decimal(std::string_view text, std::uint32_t places) {
  std::string_view t = trim_white_space(text);
  std::string sign;
  if (!t.empty() && t[0] == '-') {
    sign = "-";
    t.remove_prefix(1);
  }
  const std::size_t point = t.find('.');
  const std::string_view integer = t.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  if (integer.empty() || !all_ascii_digits(integer) || !all_ascii_digits(fraction)) return std::nullopt;
  if (places < fraction.size()) return std::nullopt;
  std::string out = sign;
  out += integer;
  if (places == 0) return out;
  out += '.';
  out += fraction;
  out.append(places - fraction.size(), '0');
  return out;
}

ValueRenderer::ValueRenderer(std::string_view code) {
  const std::string c = normalise_code(code);
  if (c == "YN") {
    form_ = Form::YesNo;
  } else if (c == "0DP") {
    form_ = Form::ZeroPlaces;
  } else if (ends_with(c, "DP")) {
    form_ = Form::Places;
    // A bare "DP" has no count and becomes Places with 0 decimals.
    n_ = render_count(c, "DP").value_or(0);
  } else if (ends_with(c, "SF")) {
    form_ = Form::Figures;
    n_ = render_count(c, "SF").value_or(0);
  } else if (ends_with(c, "SCI")) {
    const auto n = render_count(c, "SCI");
    // An exponent code whose count does not read, such as "SCI" or "XSCI", falls back to Plain.
    form_ = n ? Form::Scientific : Form::Plain;
    n_ = n.value_or(0);
  }
  // No significant figure is no number format at all: it would write every
  // value as 0. Nor is an exponent form with no count ("SCI", "XSCI"): it
  // would keep one figure. The value is written as given. (No digit after
  // the point is a number format: one digit, the point and the exponent,
  // "1.e3".)
  if (form_ == Form::Figures && n_ == 0) form_ = Form::Plain;
}

std::string ValueRenderer::operator()(const CellValue& value) const {
  std::string out;
  append(out, value);
  return out;
}

void ValueRenderer::append(std::string& out, const CellValue& value) const {
  // The index order is monostate, bool, int64, double, string; null appends nothing.
  switch (value.index()) {
    case 0:
      return;
    case 1:
      return append_boolean(out, std::get<bool>(value));
    case 2: {
      const std::int64_t v = std::get<std::int64_t>(value);
      // The negation is done in unsigned arithmetic, so INT64_MIN gives a magnitude of 2^63
      // without signed overflow.
      return append_integer(out, v < 0, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    }
    case 3:
      return append_real(out, std::get<double>(value));
    default:
      out += std::get<std::string>(value);
  }
}

void ValueRenderer::append_boolean(std::string& out, bool value) const {
  // Five bytes hold the longest text write_boolean produces, "false".
  char text[5];
  out.append(text, write_boolean(text, value));
}

// An integer is written from its own digits: through a double, digits
// beyond 2^53 would change. Under nSF it is the double its text reads as:
// n figures are judged by re-rendering that double, so figures beyond 2^53
// taken from the integer's own digits would be refused.
void ValueRenderer::append_integer(std::string& out, bool negative, std::uint64_t magnitude) const {
  switch (form_) {
    case Form::Places:
      return append_integer_fixed_text(out, negative, magnitude, static_cast<int>(n_));
    case Form::Figures: {
      // Magnitudes above 2^53 round in this conversion, as the comment above relies on.
      const auto x = static_cast<double>(magnitude);
      out += format_number(negative ? -x : x, n_);
      return;
    }
    case Form::Scientific:
      out += integer_exponent_text(negative, magnitude, static_cast<int>(n_));
      return;
    default:
      // Plain, YesNo and ZeroPlaces all write the integer's digits with no decimals.
      return append_integer_fixed_text(out, negative, magnitude, 0);
  }
}

void ValueRenderer::append_real(std::string& out, double value) const {
  switch (form_) {
    case Form::ZeroPlaces:
      // Every finite value, also one beyond the signed 64-bit range: an
      // empty cell would lose it without a word.
      if (std::isfinite(value)) append_fixed_text(out, value, 0);
      return;
    case Form::Places:
      return append_fixed_text(out, value, static_cast<int>(n_));
    case Form::Figures:
      out += format_number(value, n_);
      return;
    case Form::Scientific:
      out += exponent_text(value, static_cast<int>(n_));
      return;
    default:
      // Plain writes nothing for a NaN or an infinity. The other numeric forms write "NaN", "inf"
      // or "-inf" through their number.h functions.
      if (std::isfinite(value)) out += float_json_text(value);
  }
}

char* ValueRenderer::write_boolean(char* p, bool value) const {
  const std::string_view text = form_ == Form::YesNo ? (value ? "Y" : "N")
                                : form_ == Form::ZeroPlaces ? ""
                                : value ? "true" : "false";
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* ValueRenderer::write_integer(char* p, bool negative, std::uint64_t magnitude) const {
  switch (form_) {
    case Form::Places:
      return write_integer_fixed_text(p, negative, magnitude, static_cast<int>(n_));  // n_ is at most 30
    case Form::Figures:
    case Form::Scientific:
      // nullptr asks the caller to use append_integer, which handles these forms.
      return nullptr;
    default:
      return write_integer_fixed_text(p, negative, magnitude, 0);
  }
}

char* ValueRenderer::write_real(char* p, double value) const {
  switch (form_) {
    case Form::ZeroPlaces:
      // A non-finite value writes nothing and returns p itself, not nullptr: an empty cell that
      // needs no fallback.
      if (!std::isfinite(value)) return p;
      // write_fixed_text may itself return nullptr for values that one multiplication cannot
      // format, sending the caller to append_real.
      return write_fixed_text(p, value, 0);
    case Form::Places:
      return write_fixed_text(p, value, static_cast<int>(n_));
    default:
      return nullptr;
  }
}

// This builds a renderer on every call; code that renders many cells of one column can keep one
// ValueRenderer instead.
std::string render_value(const CellValue& value, std::string_view code) { return ValueRenderer(code)(value); }

std::string value_json_text(const AgsValue& value) {
  std::string out;
  append_value_json_text(out, value);
  return out;
}

void append_value_json_text(std::string& out, const AgsValue& value) {
  struct Visitor {
    std::string& out;
    // Integers are written with no point, while float_json_text always shows one, so the JSON
    // keeps 1 and 1.0 apart.
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const {
      // 24 bytes hold any int64: at most 19 digits and a sign.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
      out.append(digits, end);
    }
    void operator()(double d) const { out += float_json_text(d); }
    void operator()(const std::string& s) const { append_json_string(out, s); }
  };
  std::visit(Visitor{out}, value);
}

}  // namespace borelith
