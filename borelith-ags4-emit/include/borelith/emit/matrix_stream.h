// The file sink of the record writer: records streamed into a temporary
// file beside the destination (the platform's staged write), which takes
// the destination's place only on commit(). Until then the destination
// keeps whatever it held; a stream dropped before commit(), or failing on
// the way, removes its temporary.
//
// Appends gather in a buffer of kBufferSize bytes and reach the file when
// the next piece does not fit. A failed write of the file ends the stream:
// the append reports WriteFailed (emit_write_error) and every later call
// fails. A named temporary is ".borelith-compat-", the process id, "-", six
// random letters or digits and ".tmp".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <borelith/emit/record_writer.h>
#include <borelith/platform/staged_write.h>

namespace borelith {

class MatrixStream final : public RecordSink {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr std::string_view kTemporaryPrefix = ".borelith-compat-";

  // Creates the temporary in the destination's folder ("." for a bare file
  // name); fails as the staged write does.
  static Expected<MatrixStream, IoError> create(const std::string& dest_path);

  Expected<void, EmitError> append(std::string_view bytes) override;

  // The gathered bytes to the file, and the file to the device.
  Expected<void, IoError> flush();
  // The file in the destination's place.
  Expected<void, IoError> commit();

 private:
  explicit MatrixStream(StagedFile file) : file_(std::move(file)) {}
  StagedFile file_;
};

}  // namespace borelith
