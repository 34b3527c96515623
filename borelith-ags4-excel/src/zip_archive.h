// The zip container of the workbook formats, in memory (libzip over a
// buffer; no temporary file anywhere).
//
// Reading never trusts a size or count the archive declares: entries are
// inflated in fixed chunks, and the bytes inflated from one archive are
// counted against a budget that grows with the compressed size of the
// entries actually read (kInflateRatio times it, above kInflateFloor), so
// that neither a small archive nor one large entry that is never read can
// buy unbounded work.
//
// Writing takes parts that were deflated while they were produced
// (DeflatedPart), so that a part's uncompressed XML never has to exist
// whole in memory; the archive only copies the compressed bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <borelith/platform/expected.h>

struct zip;

namespace borelith::excel {

// Real spreadsheet XML compresses far less than 100 to 1 (the content of a
// large OpenDocument spreadsheet about 50 to 1, worksheets 10 to 20 to 1); a
// decompression bomb far more. Small workbooks may expand to the floor
// whatever their ratio.
inline constexpr std::uint64_t kInflateRatio = 100;
inline constexpr std::uint64_t kInflateFloor = std::uint64_t{64} << 20;

class ZipReader {
 public:
  // Opens the archive held in `bytes`, which must outlive the reader.
  // Fails with libzip's description when the bytes are no zip archive.
  // (Another floor is for tests.)
  static Expected<std::unique_ptr<ZipReader>, std::string> open(std::string_view bytes,
                                                                std::uint64_t floor = kInflateFloor);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Part names compare without ASCII case, as in the packages that hold them.
  bool contains(std::string_view name) const;

  // Inflates entry `name` and hands its bytes to `sink` in chunks; the first
  // failure of the sink ends the read with the sink's text. Fails when the
  // entry is missing or cannot be inflated, and when it takes the archive
  // past its inflate budget: at once when the size it declares would, else
  // at the first chunk past it. Texts do not repeat the entry's name.
  using Sink = std::function<Expected<void, std::string>(std::string_view chunk)>;
  Expected<void, std::string> read(std::string_view name, const Sink& sink);

  // The same, inflating straight into the buffers `target` hands out (a
  // parser's own input buffer), so that the bytes are not copied again.
  class Target {
   public:
    // Room for `size` bytes; null when memory runs out.
    virtual char* room(std::size_t size) = 0;
    // The first `length` (> 0) bytes of the last room were filled.
    virtual Expected<void, std::string> filled(std::size_t length) = 0;

   protected:
    ~Target() = default;
  };
  Expected<void, std::string> read_into(std::string_view name, Target& target);

  // The whole entry, when it inflates to at most `limit` bytes.
  Expected<std::string, std::string> read_small(std::string_view name, std::size_t limit);

  // The compressed bytes of the entries read so far, each read counted.
  const std::uint64_t& compressed_read() const { return compressed_read_; }
  // What the XML readers of the entries have taken of the archive's markup
  // allowance (MarkupBudget, xml_reader.h).
  std::uint64_t& markup_granted() { return markup_granted_; }

 private:
  ZipReader() = default;
  const std::uint64_t* locate(std::string_view name) const;

  zip* archive_ = nullptr;
  // Entry names, ASCII-lower-cased, to entry index: built once, so that a
  // lookup costs the same whatever the number of entries.
  std::unordered_map<std::string, std::uint64_t> names_;
  // The inflate budget never passes kInflateRatio times the archive (nor
  // the floor), however often its entries are read or however much of it
  // they claim to share.
  std::uint64_t floor_ = 0;
  std::uint64_t ceiling_ = 0;
  std::uint64_t compressed_read_ = 0;
  std::uint64_t inflated_ = 0;
  std::uint64_t markup_granted_ = 0;

  std::uint64_t budget() const;
};

// Raw deflate of one part as it is produced, with the CRC-32 and size the
// archive records. Appending never fails (allocation aside).
class DeflatedPart {
 public:
  DeflatedPart(std::string name, int level);
  ~DeflatedPart();
  DeflatedPart(DeflatedPart&&) noexcept;
  DeflatedPart& operator=(DeflatedPart&&) noexcept;

  void append(std::string_view bytes);
  // Ends the stream; nothing can be appended afterwards.
  void finish();

  bool finished() const { return !stream_; }
  const std::string& name() const { return name_; }
  const std::string& compressed() const { return compressed_; }
  std::uint64_t size() const { return size_; }
  std::uint32_t crc() const { return crc_; }
  void release() { std::string().swap(compressed_); }

 private:
  void deflate_input(std::string_view bytes, int flush);

  std::string name_;
  std::string compressed_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
  struct Stream;
  std::unique_ptr<Stream> stream_;  // null once finished
};

// The zip archive of finished parts, in the given order, each stored as
// deflated with a fixed time stamp (the same parts give the same bytes).
// Each part's compressed bytes are released as the archive takes them.
Expected<std::string, std::string> build_zip(std::vector<DeflatedPart>& parts);

}  // namespace borelith::excel
