/*
 * Wraps a StagedFile opened with the class's buffer size and temporary prefix. append turns the
 * file's write failures into EmitError, while flush and commit return the file's own results
 * unchanged.
 */
#include <borelith/emit/matrix_stream.h>

namespace borelith {

Expected<MatrixStream, IoError> MatrixStream::create(const std::string& dest_path) {
  auto file = StagedFile::create(dest_path, kBufferSize, kTemporaryPrefix);
  if (!file) return unexpected(std::move(file).error());
  return MatrixStream(std::move(*file));
}

Expected<void, EmitError> MatrixStream::append(std::string_view bytes) {
  if (auto ok = file_.append(bytes); !ok) return unexpected(emit_write_error(ok.error()));
  return Ok{};
}

Expected<void, IoError> MatrixStream::flush() { return file_.flush(); }

Expected<void, IoError> MatrixStream::commit() { return file_.commit(); }

}  // namespace borelith
