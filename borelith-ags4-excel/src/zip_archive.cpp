/*
 * Reads and writes the zip packages of workbooks with libzip and zlib. ZipReader opens an archive
 * held in memory and indexes its entry names without regard to ASCII case. It inflates entries in
 * 64 KiB chunks into a Target, and charges every inflated byte against an allowance that grows
 * with the compressed bytes read, kept between a floor and a ceiling. DeflatedPart compresses a
 * part step by step as raw deflate while tracking its size and CRC-32. build_zip finishes each
 * part and hands its deflated bytes to libzip through a custom source, so they are stored without
 * being compressed again, and returns the archive's bytes.
 */
#include "zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace borelith::excel {
namespace {

// Serves both as the size of each inflate read and as the stack buffer for deflate output.
constexpr std::size_t kChunk = 64 * 1024;

// Only A to Z are folded; bytes of 0x80 and above stay as they are, so non-ASCII names must match
// byte for byte.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// libzip's description of an error record, which is then released.
std::string error_text(zip_error_t* error) {
  // The text is copied before zip_error_fini releases the record.
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Rounds down to whole MiB: 1.5 MiB reads "1 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// ---- reading ---------------------------------------------------------------

Expected<std::unique_ptr<ZipReader>, std::string> ZipReader::open(std::string_view bytes, std::uint64_t floor) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 libzip does not free the data, and the archive reads from `bytes`, so those bytes
  // must outlive the reader.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return unexpected(error_text(&error));
  zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // When opening fails the source still belongs to the caller; when it succeeds the archive owns
    // it.
    zip_source_free(source);
    return unexpected(error_text(&error));
  }
  zip_error_fini(&error);
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->archive_ = archive;
  reader->floor_ = floor;
  // The ceiling is kInflateRatio times the whole archive's size, and never below the floor.
  reader->ceiling_ = std::max(floor, kInflateRatio * bytes.size());
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // Entries without a name are skipped; when two names fold to the same key, emplace keeps the
    // first index.
    if (name != nullptr) reader->names_.emplace(ascii_lower(name), static_cast<zip_uint64_t>(i));
  }
  return reader;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

const std::uint64_t* ZipReader::locate(std::string_view name) const {
  const auto it = names_.find(ascii_lower(name));
  return it == names_.end() ? nullptr : &it->second;
}

bool ZipReader::contains(std::string_view name) const { return locate(name) != nullptr; }

// The floor plus kInflateRatio for each compressed byte of the entries read so far, capped at the
// ceiling, so the allowance grows as parts are read.
std::uint64_t ZipReader::budget() const {
  return std::min(ceiling_, floor_ + kInflateRatio * compressed_read_);
}

Expected<void, std::string> ZipReader::read(std::string_view name, const Sink& sink) {
  // A fixed buffer, handed to the sink chunk by chunk.
  class ToSink final : public Target {
   public:
    explicit ToSink(const Sink& sink) : sink_(&sink) {}
    char* room(std::size_t size) override {
      buffer_.resize(size);
      return buffer_.data();
    }
    Expected<void, std::string> filled(std::size_t length) override {
      return (*sink_)(std::string_view(buffer_.data(), length));
    }

   private:
    const Sink* sink_;
    std::string buffer_;
  };
  ToSink target(sink);
  return read_into(name, target);
}

Expected<void, std::string> ZipReader::read_into(std::string_view name, Target& target) {
  const std::uint64_t* index = locate(name);
  if (index == nullptr) return unexpected(std::string("no such part in the package"));
  const auto over_budget = [&] {
    return unexpected("the parts read expand to more than " + mib(budget()) +
                      " of uncompressed data, far more than their compressed size explains; refused as a likely "
                      "decompression bomb");
  };
  zip_stat_t st;
  if (zip_stat_index(archive_, *index, 0, &st) < 0) return unexpected(std::string(zip_strerror(archive_)));
  // The compressed size is added before the check, so a part's own compressed bytes raise the
  // budget it is judged against; each read of a part adds it again.
  if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) compressed_read_ += st.comp_size;
  // An entry that says it inflates past the budget is not inflated at all.
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > budget() - std::min(inflated_, budget())) return over_budget();
  zip_file_t* file = zip_fopen_index(archive_, *index, 0);
  if (file == nullptr) return unexpected(std::string(zip_strerror(archive_)));
  // Closes the file on every return path.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, &zip_fclose);
  for (;;) {
    char* room = target.room(kChunk);
    // A target that gives no room is treated as running out of memory.
    if (room == nullptr) throw std::bad_alloc();
    const zip_int64_t n = zip_fread(file, room, kChunk);
    if (n < 0) return unexpected(std::string(zip_file_strerror(file)));
    if (n == 0) return Ok{};
    inflated_ += static_cast<std::uint64_t>(n);
    // inflated_ totals every part read by this reader; the check comes before filled, so the chunk
    // that crosses the budget never reaches the target.
    if (inflated_ > budget()) return over_budget();
    if (auto ok = target.filled(static_cast<std::size_t>(n)); !ok) return ok;
  }
}

// `limit - out.size()` cannot underflow because out never exceeds limit: with limit 100 and 90
// bytes held, a 20-byte chunk is refused.
Expected<std::string, std::string> ZipReader::read_small(std::string_view name, std::size_t limit) {
  std::string out;
  auto ok = read(name, [&](std::string_view chunk) -> Expected<void, std::string> {
    if (chunk.size() > limit - out.size())
      return unexpected("larger than " + std::to_string(limit) + " bytes");
    out += chunk;
    return Ok{};
  });
  if (!ok) return unexpected(std::move(ok.error()));
  return out;
}

// ---- deflating parts ---------------------------------------------------------

struct DeflatedPart::Stream {
  z_stream z{};
};

// Negative window bits select raw deflate and 8 is zlib's default memory level; any failure to
// initialise is reported as bad_alloc.
DeflatedPart::DeflatedPart(std::string name, int level) : name_(std::move(name)), stream_(new Stream) {
  // Raw deflate (no zlib header): the zip entry's own format.
  if (deflateInit2(&stream_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  // crc32 with no data gives the starting value for the running CRC.
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

DeflatedPart::~DeflatedPart() {
  if (stream_) deflateEnd(&stream_->z);
}

// The defaulted move leaves the source's stream_ null, so its destructor skips deflateEnd.
DeflatedPart::DeflatedPart(DeflatedPart&&) noexcept = default;

DeflatedPart& DeflatedPart::operator=(DeflatedPart&& other) noexcept {
  if (this != &other) {
    // The stream held here is ended before the other's is taken over; otherwise its zlib state
    // would never be released.
    if (stream_) deflateEnd(&stream_->z);
    name_ = std::move(other.name_);
    compressed_ = std::move(other.compressed_);
    size_ = other.size_;
    crc_ = other.crc_;
    stream_ = std::move(other.stream_);
  }
  return *this;
}

// Splits the input into pieces of at most 1 GiB and applies `flush` only to the last one; finish
// passes empty input, so the outer loop still runs once.
void DeflatedPart::deflate_input(std::string_view bytes, int flush) {
  z_stream& z = stream_->z;
  unsigned char out[kChunk];
  // zlib counts in 32-bit units: feed at most 1 GiB at a time.
  do {
    const std::size_t take = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    const bool last_piece = take == bytes.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(take);
    const int mode = last_piece ? flush : Z_NO_FLUSH;
    int rc;
    // Drains output until zlib leaves room in the buffer; with Z_FINISH it also repeats until
    // Z_STREAM_END, since the final block may need several buffers.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      rc = deflate(&z, mode);
      if (rc == Z_STREAM_ERROR) throw std::bad_alloc();  // a state zlib only reaches on misuse
      compressed_.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    } while (z.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
    bytes.remove_prefix(take);
  } while (!bytes.empty());
}

void DeflatedPart::append(std::string_view bytes) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  for (std::string_view rest = bytes; !rest.empty();) {
    // crc32 takes a 32-bit length, so the CRC is also taken in pieces of at most 1 GiB.
    const std::size_t take = std::min<std::size_t>(rest.size(), std::size_t{1} << 30);
    crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(take)));
    rest.remove_prefix(take);
  }
  deflate_input(bytes, Z_NO_FLUSH);
}

void DeflatedPart::finish() {
  // Calling it again does nothing; append must come before it, because the stream is gone
  // afterwards.
  if (!stream_) return;
  deflate_input(std::string_view(), Z_FINISH);
  deflateEnd(&stream_->z);
  stream_.reset();
}

// ---- writing the archive -----------------------------------------------------

namespace {

// A libzip source that hands over one finished part's deflated bytes as
// they are, with the size and CRC that describe them, so that the archive
// copies them instead of compressing again.
struct PartSource {
  // The part whose bytes are handed over, how far reading has got, and the error reported back to
  // libzip.
  DeflatedPart* part;
  std::size_t pos = 0;
  zip_error_t error;
};

// libzip calls this for each command it sends to the source; a return of -1 means failure, with
// the cause in `error`.
zip_int64_t part_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<PartSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Opening rewinds, so libzip may read the bytes more than once.
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::string& bytes = s->part->compressed();
      // Returns 0 once every byte has been handed over, which marks the end.
      const std::size_t n = std::min<std::size_t>(length, bytes.size() - s->pos);
      std::copy_n(bytes.data() + s->pos, n, static_cast<char*>(data));
      s->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Declaring deflate as the method, together with the compressed size and CRC, lets libzip
      // store the bytes as already compressed.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      st->size = s->part->size();
      st->comp_size = s->part->compressed().size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = s->part->crc();
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
      // Tells the part that libzip no longer needs its bytes.
      s->part->release();
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // -1 ends the list of commands.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// 1980-01-01 00:00:00, the first time a zip entry can carry.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// A fixed time, so entry times do not depend on the clock.
constexpr zip_uint16_t kDosTime = 0;

}  // namespace

Expected<std::string, std::string> build_zip(std::vector<DeflatedPart>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (out == nullptr) return unexpected(error_text(&error));
  // An extra reference keeps the buffer source alive after zip_close frees the archive; out_ref
  // drops that reference on return.
  zip_source_keep(out);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> out_ref(out, &zip_source_free);
  zip* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(out);  // the reference zip_open_from_source did not take
    return unexpected(error_text(&error));
  }
  zip_error_fini(&error);

  // Sized once and never resized, so the pointers given to libzip stay valid until zip_close.
  std::vector<PartSource> sources(parts.size());
  auto fail = [&](std::string text) -> Expected<std::string, std::string> {
    zip_discard(archive);
    return unexpected(std::move(text));
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The part is finished first, because the stat callback reports its final size, CRC and
    // compressed bytes.
    parts[i].finish();
    sources[i].part = &parts[i];
    zip_error_init(&sources[i].error);
    zip_source_t* source = zip_source_function(archive, &part_source, &sources[i]);
    if (source == nullptr) return fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, parts[i].name().c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // When zip_file_add fails, the source still belongs to the caller.
      zip_source_free(source);
      return fail(zip_strerror(archive));
    }
    if (zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) < 0)
      return fail(zip_strerror(archive));
  }
  // zip_close writes every entry into `out`, reading each part through part_source.
  if (zip_close(archive) < 0) return fail(zip_strerror(archive));

  zip_stat_t st;
  // The buffer source is opened again to read back the archive just written.
  if (zip_source_open(out) < 0 || zip_source_stat(out, &st) < 0)
    return unexpected(std::string(zip_error_strerror(zip_source_error(out))));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
    return unexpected(std::string(zip_error_strerror(zip_source_error(out))));
  return bytes;
}

}  // namespace borelith::excel
