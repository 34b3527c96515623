/*
 * Picks the document a function reads, parses bytes strictly and decides the edition a diff or
 * merge uses. take_source chooses between path, text and data and returns the owned bytes with a
 * name. parse_document_exactly parses those bytes with the caller's encoding. edition_of then
 * looks at the parsed document's TRAN_AGS only when no edition was forced.
 */
#include "document_source.h"

#include <errno.h>

#include <borelith/parse/reader.h>
#include <borelith/platform/io_error.h>
#include <borelith/platform/whole_file.h>
#include <borelith/validator/validate.h>

namespace borelith::py {

Expected<DocumentSource, Failure> take_source(std::optional<std::string> path, std::optional<std::string> text,
                                              std::optional<std::string> data, SourceOrder order) {
  using Kind = DocumentSource::Kind;
  if (path) {
    auto bytes = read_whole_file(*path, kOwnedInputSparePerKib);
    if (!bytes) {
      // Only a missing file maps to not_found; permission and other read errors all map to io.
      const FailureKind kind = bytes.error().code == ENOENT ? FailureKind::NotFound : FailureKind::Io;
      return unexpected(Failure{kind, path_in_message(*path) + ": " + bytes.error().message()});
    }
    return DocumentSource{Kind::Path, std::move(*path), std::move(*bytes)};
  }
  const bool text_first = order == SourceOrder::TextBeforeData;
  // With both text and data given, TextBeforeData takes text and DataBeforeText takes data; with
  // only one given, either order takes that one.
  if (text && (text_first || !data)) return DocumentSource{Kind::Text, "<text>", std::move(*text)};
  // Only presence is tested, so an empty text or empty bytes still counts as given.
  if (data) return DocumentSource{Kind::Data, "<bytes>", std::move(*data)};
  return unexpected(Failure{FailureKind::BadArgs, "one of path, text, or data is required"});
}

Expected<ParsedFile, Failure> parse_document_exactly(std::string_view bytes, const Encoding& encoding) {
  ParseOptions options;
  options.encoding = &encoding;
  auto doc = parse_ags4(bytes, options);
  if (!doc) return unexpected(engine_failure(engine_error_from_parse(std::move(doc).error())));
  return std::move(*doc);
}

DictVersion edition_of(EditionChoice forced, const ParsedFile& document) {
  if (forced) return *forced;
  const std::optional<std::string> declared = tran_ags_value(document);
  auto resolved = resolve_edition(std::nullopt, declared ? std::optional<std::string_view>(*declared) : std::nullopt);
  // A declared edition that resolve_edition refuses falls back without any failure.
  return resolved ? resolved->first : fallback_edition;
}

}  // namespace borelith::py
