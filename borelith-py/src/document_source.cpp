#include "document_source.h"

#include <errno.h>

#include <borelith/parse/reader.h>
#include <borelith/platform/whole_file.h>

namespace borelith::py {

Expected<DocumentSource, Failure> take_source(std::optional<std::string> path, std::optional<std::string> text,
                                              std::optional<std::string> data, SourceOrder order) {
  using Kind = DocumentSource::Kind;
  if (path) {
    auto bytes = read_whole_file(*path, kOwnedInputSparePerKib);
    if (!bytes) {
      const FailureKind kind = bytes.error().code == ENOENT ? FailureKind::NotFound : FailureKind::Io;
      return unexpected(Failure{kind, *path + ": " + bytes.error().message()});
    }
    return DocumentSource{Kind::Path, std::move(*path), std::move(*bytes)};
  }
  const bool text_first = order == SourceOrder::TextBeforeData;
  if (text && (text_first || !data)) return DocumentSource{Kind::Text, "<text>", std::move(*text)};
  if (data) return DocumentSource{Kind::Data, "<bytes>", std::move(*data)};
  return unexpected(Failure{FailureKind::BadArgs, "one of path, text, or data is required"});
}

}  // namespace borelith::py
