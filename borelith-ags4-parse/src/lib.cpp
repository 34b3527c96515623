// The AGS4 reader: one pass over the input, record by record.
#include <borelith/parse/reader.h>
#include <borelith/parse/records.h>
#include <borelith/parse/text.h>

#include <borelith/platform/huge_pages.h>

#include "reader_internal.h"
#include "records_internal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace borelith {

const Encoding* resolve_encoding(std::optional<std::string_view> label) {
  if (!label) return &encoding_of(EncodingId::Utf8);
  std::string folded(trim_white_space(*label));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded.empty() || folded == "utf8" || folded == "utf-8") return &encoding_of(EncodingId::Utf8);
  // Spellings AGS4 producers use for Latin-1 files; windows-1252 is the
  // superset browsers and the standard read them as.
  if (folded == "cp1252" || folded == "latin1" || folded == "latin-1" || folded == "iso-8859-1" ||
      folded == "windows-1252") {
    return &encoding_of(EncodingId::Windows1252);
  }
  if (folded == "latin9" || folded == "latin-9") return &encoding_of(EncodingId::Iso8859_15);
  return encoding_for_label(folded);
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Where a decoded position of a wide (UTF-16) input lies in the input.
// Positions are asked for in increasing order, so one forward walk serves.
class WideOffsets {
 public:
  WideOffsets(std::string_view decoded) : decoded_(decoded) {}
  std::uint64_t input_offset(std::size_t pos) {
    while (at_ < pos) {
      const auto b = static_cast<unsigned char>(decoded_[at_]);
      const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      input_ += len == 4 ? 4 : 2;  // a supplementary character is a surrogate pair
      at_ += len;
    }
    return input_;
  }

 private:
  std::string_view decoded_;
  std::size_t at_ = 0;
  std::uint64_t input_ = 0;
};

enum class Tag { Group, Heading, Unit, Type, Data, Other };

Tag classify(std::string_view tag) {
  switch (tag.size()) {
    case 4:
      if (tag == "DATA") return Tag::Data;
      if (tag == "UNIT") return Tag::Unit;
      if (tag == "TYPE") return Tag::Type;
      break;
    case 5:
      if (tag == "GROUP") return Tag::Group;
      break;
    case 7:
      if (tag == "HEADING") return Tag::Heading;
      break;
    default:
      break;
  }
  return Tag::Other;
}

bool is_ags3_marker(std::string_view tag) {
  return (tag.size() >= 2 && tag.starts_with("**")) || tag == "<CONT>" || tag == "<UNITS>";
}

class Reader {
 public:
  Reader(const ParseOptions& opt, std::uint64_t limit) : opt_(opt), decoder_(*opt.encoding), limit_(limit) {}

  // `owned`, when given, holds the bytes `input` views; the reader may take
  // them over as the document's text.
  Expected<ParsedFile, ParseError> run(std::string_view input, std::string* owned) {
    // Spreadsheet programs save "Unicode text" as UTF-16 behind its mark.
    // Read in any other encoding it holds no GROUP row, or no valid UTF-8:
    // the refusal says what it is instead. UTF-32, which no encoding here
    // reads, is named whatever it was read with; its little-endian mark
    // begins with UTF-16LE's.
    auto result = read_input(input, owned);
    if (result || (result.error().kind != ParseError::Kind::NotAgs4 &&
                   result.error().kind != ParseError::Kind::NotUtf8)) {
      return result;
    }
    if (input.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return unexpected(ParseError::utf32("utf-32le"));
    if (input.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return unexpected(ParseError::utf32("utf-32be"));
    const EncodingId id = opt_.encoding->id;
    if (input.starts_with("\xFF\xFE") && id != EncodingId::Utf16Le) return unexpected(ParseError::utf16("utf-16le"));
    if (input.starts_with("\xFE\xFF") && id != EncodingId::Utf16Be) return unexpected(ParseError::utf16("utf-16be"));
    return result;
  }

 private:

  Expected<ParsedFile, ParseError> read_input(std::string_view input, std::string* owned) {
    doc_.source_len = input.size();
    if (encoding_is_wide(*opt_.encoding)) {
      // CR and LF are two bytes here: decode the whole input first and read
      // the decoded text, whose offsets no longer match the input's.
      std::string decoded;
      decoded.reserve(input.size() + input.size() / 2);
      if (decoder_.decode_append(input, decoded) && !opt_.allow_replacement) return unexpected(ParseError::not_utf8());
      Decoder utf8(encoding_of(EncodingId::Utf8));
      auto result = read(decoded, utf8, &decoded);
      if (result.has_value()) {
        result->source_true = false;
        result->source_len = input.size();
      }
      return result;
    }
    return read(input, decoder_, owned);
  }

  Expected<ParsedFile, ParseError> read(std::string_view input, Decoder& decoder, std::string* owned) {
    doc_.had_bom = input.starts_with(kBom);
    const bool identity = decoder.encoding().id == EncodingId::Utf8;
    const bool keep_offsets = opt_.keep_row_offsets && !opt_.outline_only;
    const bool keep_lines = opt_.keep_lines && !opt_.outline_only;
    // The survey sizes the lists: one LineRecord per record, and each group's
    // cells and rows by the stretch of input its GROUP row opens.
    if (!opt_.outline_only) survey_ = survey_input(input);
    // Valid UTF-8 read as UTF-8 decodes to itself: the input then serves as
    // the text, records and cells pointing into it, and only unescaped cell
    // copies go after it. A copy is never longer than its raw field, so the
    // whole fits the span space when twice the input does; larger inputs are
    // packed record by record.
    in_place_ = identity && !opt_.outline_only && 2 * static_cast<std::uint64_t>(input.size()) <= limit_ &&
                (survey_.ascii || is_valid_utf8(input));
    if (in_place_) {
      // The text is the input and cell copies made of it.
      doc_.ascii_text = survey_.ascii;
      input_len_ = input.size();
      if (owned != nullptr) {
        text_ = std::move(*owned);
        input = text_;
        took_input_ = true;
      }
    }
    // A wide input is read in its decoded form, which the offsets map back.
    std::optional<WideOffsets> wide_offsets;
    if (encoding_is_wide(*opt_.encoding)) wide_offsets.emplace(input);
    if (!opt_.outline_only && !in_place_) text_.reserve(input.size());
    if (keep_lines) {
      doc_.lines.reserve(survey_.line_feeds + 1);
      prefer_huge_pages(doc_.lines.data(), doc_.lines.capacity() * sizeof(LineRecord));
      if (keep_offsets) doc_.record_offsets.reserve(survey_.line_feeds + 1);
    }
    std::string scratch;

    RecordScanner scanner(input);
    bool first = true;
    RawRecord rec;
    while (scanner.next(rec, fields_)) {
      std::string_view content = input.substr(rec.start, rec.content_end - rec.start);
      // The scan's fields describe the raw record; they serve as they are
      // when decoding changes nothing and no byte-order mark was cut off.
      bool fields_ready = identity;
      if (first && content.starts_with(kBom)) {
        content.remove_prefix(kBom.size());
        fields_ready = false;
      }
      first = false;
      const std::uint64_t input_offset = wide_offsets ? wide_offsets->input_offset(rec.start) : rec.start;

      std::size_t text_start;
      std::string_view decoded;
      if (in_place_) {
        text_start = static_cast<std::size_t>(content.data() - input.data());
        decoded = content;
      } else {
        std::string& out = opt_.outline_only ? scratch : text_;
        if (opt_.outline_only) scratch.clear();
        text_start = out.size();
        const bool replaced = decoder.decode_append(content, out);
        if (replaced && !opt_.allow_replacement) return unexpected(ParseError::not_utf8());
        if (replaced) fields_ready = false;
        const std::size_t decoded_len = out.size() - text_start;
        if (doc_.source_true &&
            (replaced || (!identity && (decoded_len != content.size() ||
                                        std::memcmp(out.data() + text_start, content.data(), decoded_len) != 0)))) {
          doc_.source_true = false;
        }
        if (!opt_.outline_only && out.size() > limit_) return unexpected(ParseError::too_large());
        decoded = std::string_view(out.data() + text_start, decoded_len);
      }

      // A record opening with a quote is not blank: the common case needs no
      // character decoding.
      described_ = false;
      record_start_ = rec.start;
      if (!decoded.empty() && (decoded[0] == '"' || !is_blank(decoded))) {
        if (auto failed = take_row(decoded, text_start, input_offset, rec.line, keep_offsets, fields_ready)) {
          return unexpected(std::move(*failed));
        }
      }
      if (keep_lines) {
        doc_.lines.push_back(LineRecord{rec.line, static_cast<std::uint32_t>(text_start),
                                        static_cast<std::uint32_t>(text_start + decoded.size()),
                                        rec.terminator == Terminator::CrLf,
                                        rec.regular && fields_ready && described_});
        if (keep_offsets) doc_.record_offsets.push_back(input_offset);
      }
      if (doc_.record_count < 0xFFFFFFFFu) ++doc_.record_count;
    }

    if (doc_.group_order.empty()) {
      if (ags3_marker_) return unexpected(ParseError::unsupported_edition("3.x (AGS3 format)"));
      return unexpected(ParseError::not_ags4("no GROUP rows found"));
    }
    if (in_place_) {
      if (!took_input_ || text_.capacity() < text_.size() + side_.size()) {
        // One copy into a string of exactly the text's size (growing the
        // taken-over bytes would double their capacity).
        const std::string_view before_side = took_input_ ? std::string_view(text_) : input;
        std::string whole;
        whole.reserve(before_side.size() + side_.size());
        whole.assign(before_side);
        text_ = std::move(whole);
      }
      text_ += side_;
      side_ = std::string();
    }
    doc_.text = std::make_shared<const std::string>(std::move(text_));
    for (auto& [code, g] : doc_.groups) g.text = doc_.text;
    return std::move(doc_);
  }

  // Takes one non-blank record apart by its row tag; a failure ends the parse.
  std::optional<ParseError> take_row(std::string_view rec, std::size_t text_start, std::uint64_t input_offset,
                                     std::uint32_t line, bool keep_offsets, bool fields_ready) {
    // Most records are DATA rows with a quoted tag: known without a scan.
    static constexpr std::string_view kDataTag = "\"DATA\",";
    const bool data = rec.starts_with(kDataTag);
    const std::string_view tag = data ? std::string_view("DATA") : row_tag(rec);
    const Tag kind = data ? Tag::Data : classify(tag);
    if (kind == Tag::Other) {
      if (is_ags3_marker(tag)) ags3_marker_ = true;
      return std::nullopt;
    }
    described_ = true;
    if (kind == Tag::Group) {
      if (!fields_ready) field_spans(rec, fields_);
      std::string code = fields_.size() >= 2 ? field_text(rec, fields_[1]) : std::string();
      if (opt_.strict_preamble && code.empty()) return ParseError::structure("GROUP row missing group code");
      doc_.group_records.push_back(GroupRecord{code, input_offset, line});
      auto it = doc_.groups.find(code);
      if (it == doc_.groups.end()) {
        doc_.group_order.push_back(code);
        ParsedGroup g;
        g.code = code;
        g.group_offset = input_offset;
        g.group_line = line;
        it = doc_.groups.emplace(std::move(code), std::move(g)).first;
      }
      current_ = &it->second;
      reserve_for_stretch();
      return std::nullopt;
    }
    if (current_ == nullptr) {
      if (opt_.strict_preamble) return ParseError::structure(std::string(tag) + " row before any GROUP");
      return std::nullopt;
    }
    if (opt_.outline_only) return std::nullopt;
    if (!fields_ready) field_spans(rec, fields_);
    switch (kind) {
      case Tag::Heading:
        current_->headings = fields_after_tag(rec, fields_);
        current_->heading_line = line;
        return std::nullopt;
      case Tag::Unit:
        current_->units = fields_after_tag(rec, fields_);
        current_->unit_line = line;
        return std::nullopt;
      case Tag::Type:
        current_->types = fields_after_tag(rec, fields_);
        current_->type_line = line;
        return std::nullopt;
      default:
        break;
    }
    // DATA: one span per field after the tag.
    auto& spans = current_->spans;
    if (spans.size() > limit_) return ParseError::too_large();
    const std::size_t first = spans.size();
    const std::size_t count = fields_.empty() ? 0 : fields_.size() - 1;
    ParsedRow row{line, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)};
    if (spans.capacity() < first + count) spans.reserve(std::max(2 * spans.capacity(), first + count));
    // Written through a plain pointer: a push_back a cell would reload the
    // vector's end from memory at every cell.
    spans.resize(first + count);
    Span* out = spans.data() + first;
    const FieldSpan* field = fields_.data() + 1;
    for (std::size_t i = 0; i < count; ++i) {
      const FieldSpan& f = field[i];
      if (!f.doubled) {
        out[i] = Span{static_cast<std::uint32_t>(text_start + f.start), static_cast<std::uint32_t>(text_start + f.end)};
        continue;
      }
      const std::string_view raw = rec.substr(f.start, f.end - f.start);
      if (in_place_) {
        const std::size_t at = copies_end();
        // Into the taken-over bytes' spare room while it lasts (a copy is
        // never longer than its field, and appending within the capacity
        // moves nothing the input views); after it, aside.
        const bool room = took_input_ && side_.empty() && text_.size() + raw.size() <= text_.capacity();
        unescape_append(raw, room ? text_ : side_);
        if (copies_end() > limit_) return ParseError::too_large();
        out[i] = Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(copies_end())};
        continue;
      }
      // `rec` points into text_, which the copy may move: take the field first.
      std::string copy = unescape_field(raw);
      if (text_.size() + copy.size() > limit_) return ParseError::too_large();
      const std::size_t at = text_.size();
      text_ += copy;
      rec = std::string_view(text_.data() + text_start, rec.size());
      out[i] = Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text_.size())};
    }
    current_->rows.push_back(row);
    if (keep_offsets) current_->row_offsets.push_back(input_offset);
    return std::nullopt;
  }

  // The first GROUP row of a stretch of the survey sizes its group for the
  // stretch's rows and cells.
  void reserve_for_stretch() {
    const auto& stretches = survey_.stretches;
    while (stretch_ + 1 < stretches.size() && stretches[stretch_ + 1].start <= record_start_) ++stretch_;
    if (stretch_ >= stretches.size() || stretch_ == reserved_stretch_) return;
    reserved_stretch_ = stretch_;
    const InputSurvey::Stretch& s = stretches[stretch_];
    // A group opened again grows by at least its size, so that a group
    // reopened by many GROUP rows is not copied whole at each.
    const auto reserve = [](auto& list, std::size_t more) {
      const std::size_t wanted = list.size() + more;
      if (list.capacity() < wanted) list.reserve(std::max(wanted, 2 * list.capacity()));
    };
    reserve(current_->spans, s.commas);
    reserve(current_->rows, s.line_feeds + 1);
    // Huge pages for what the stretch fills for certain, near enough: the
    // cells of its wholly quoted rows and its rows (neither counts much
    // beyond, so a huge page the fill ends in is all but full).
    prefer_huge_pages(current_->spans.data() + current_->spans.size(), s.joints * sizeof(Span));
    prefer_huge_pages(current_->rows.data() + current_->rows.size(), s.line_feeds * sizeof(ParsedRow));
  }

  const ParseOptions& opt_;
  Decoder decoder_;
  InputSurvey survey_;
  std::size_t stretch_ = 0;
  std::size_t reserved_stretch_ = ~std::size_t{0};
  std::size_t record_start_ = 0;  // of the record being read, in the scanned input
  ParsedFile doc_;
  std::string text_;
  // Where the cells unescaped while the text is the input itself end: they
  // follow the input, in the taken-over bytes' spare room first, then in
  // side_.
  std::size_t copies_end() const { return (took_input_ ? text_.size() : input_len_) + side_.size(); }

  // Cells unescaped while the text is the input itself that found no room
  // after it; they are appended to the text at the end.
  std::string side_;
  std::size_t input_len_ = 0;
  bool took_input_ = false;  // text_ holds the input handed over
  bool in_place_ = false;
  std::vector<FieldSpan> fields_;
  ParsedGroup* current_ = nullptr;
  bool ags3_marker_ = false;
  bool described_ = false;  // the record being read has one of the five row tags
  // The largest text offset and span count a document may use.
  const std::uint64_t limit_;
};

}  // namespace

namespace detail {
Expected<ParsedFile, ParseError> parse_ags4_limited(std::string_view input, const ParseOptions& options,
                                                   std::uint64_t limit) {
  Reader reader(options, limit);
  return reader.run(input, nullptr);
}
}  // namespace detail

Expected<ParsedFile, ParseError> parse_ags4(std::string_view input, const ParseOptions& options) {
  return detail::parse_ags4_limited(input, options, kMaxSpanOffset);
}

Expected<ParsedFile, ParseError> parse_ags4_owned(std::string&& input, const ParseOptions& options) {
  Reader reader(options, kMaxSpanOffset);
  return reader.run(input, &input);
}

}  // namespace borelith
