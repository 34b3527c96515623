/*
 * Opens a compound file held in memory and hands out its root-level streams as lists of file byte
 * runs, without copying them. open checks the header, gathers the FAT's sector numbers from the
 * header and the DIFAT chain, reads the directory along its FAT chain, sets up the mini stream and
 * mini FAT, then walks the root's child tree. stream follows the FAT for streams of 4096 bytes and
 * up, else the mini FAT through the mini stream, merging pieces adjacent in the file.
 * CompoundStream::read serves bytes from one run as a view, or stitches runs into a scratch
 * string.
 */
#include "compound_file.h"

#include <algorithm>

#include "little_endian.h"

namespace borelith::excel {
namespace {

// Sector numbers at and above this one mark the end of a chain, a free
// sector, or a sector of the FAT or DIFAT itself.
constexpr std::uint32_t kMaxSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
// Same value as kFree, but used for the left, right and child links of directory entries.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatEntries = 109;
// Mini sectors are 1 << 6 = 64 bytes.
constexpr unsigned kMiniShift = 6;
// Streams smaller than this many bytes live in the mini stream.
constexpr std::uint64_t kMiniCutoff = 4096;
constexpr std::size_t kEntrySize = 128;

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// Gathers the pieces of a stream, joining pieces that follow each other in
// the file.
void add_piece(std::vector<CompoundStream::Run>& runs, std::uint64_t stream_pos, std::uint64_t file_pos,
               std::uint64_t length) {
  // Merges only when the new piece starts where the last one ends in the file; the run keeps its
  // first stream_pos, which holds because pieces arrive in stream order. Two 512-byte sectors at
  // file offsets 2048 and 2560 become one run of 1024.
  if (!runs.empty() && runs.back().file_pos + runs.back().length == file_pos) {
    runs.back().length += length;
    return;
  }
  runs.push_back(CompoundStream::Run{stream_pos, file_pos, length});
}

// Folds only ASCII a to z; every other code unit must match exactly, and the ASCII byte is widened
// as unsigned.
bool ascii_name_equals(const std::u16string& name, std::string_view ascii) {
  if (name.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t a = name[i];
    char16_t b = static_cast<unsigned char>(ascii[i]);
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// ---- streams -----------------------------------------------------------------

std::size_t CompoundStream::run_at(std::uint64_t pos) const {
  // Tries the run last used and the one after it, which covers reading in order, before a binary
  // search.
  auto holds = [&](std::size_t r) {
    return r < runs_.size() && pos >= runs_[r].stream_pos && pos - runs_[r].stream_pos < runs_[r].length;
  };
  if (holds(hint_)) return hint_;
  if (holds(hint_ + 1)) return ++hint_;
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                                   [](std::uint64_t p, const Run& r) { return p < r.stream_pos; });
  // Runs are sorted and the first starts at stream position 0, so for a position inside the stream
  // the run before upper_bound's result holds it.
  hint_ = static_cast<std::size_t>(it - runs_.begin()) - 1;
  return hint_;
}

std::optional<std::uint64_t> CompoundStream::file_offset(std::uint64_t pos, std::uint64_t n) const {
  // Written as n > size_ - pos so that pos + n cannot overflow.
  if (pos >= size_ || n > size_ - pos) return std::nullopt;
  const Run& run = runs_[run_at(pos)];
  const std::uint64_t offset = pos - run.stream_pos;
  // Bytes that span two runs are not contiguous in the file, so no single offset exists.
  if (offset + n > run.length) return std::nullopt;
  return run.file_pos + offset;
}

std::string_view CompoundStream::read(std::uint64_t pos, std::size_t n, std::string& scratch) const {
  if (n == 0) return {};
  std::size_t r = run_at(pos);
  const std::uint64_t offset = pos - runs_[r].stream_pos;
  // Fast path: the bytes lie in one run, so the view points straight into the file and scratch is
  // untouched.
  if (offset + n <= runs_[r].length) return file_.substr(runs_[r].file_pos + offset, n);
  scratch.clear();
  // Each pass copies the rest of the current run or what is still needed, whichever is less, then
  // moves on; the caller's bound pos + n <= size() keeps r inside runs_. The returned view lives
  // only as long as scratch is unchanged.
  while (scratch.size() < n) {
    const Run& run = runs_[r];
    const std::uint64_t at = pos + scratch.size() - run.stream_pos;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - scratch.size(), run.length - at));
    scratch.append(file_.data() + run.file_pos + at, take);
    hint_ = r++;
  }
  return scratch;
}

// ---- the file ----------------------------------------------------------------

Expected<CompoundFile, std::string> CompoundFile::open(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || !bytes.starts_with(kCompoundFileSignature))
    return unexpected(std::string("the file is too short for a compound file header"));
  const char* h = bytes.data();
  const std::uint16_t major = le16(h + 0x1A);
  const std::uint16_t byte_order = le16(h + 0x1C);
  const std::uint16_t shift = le16(h + 0x1E);
  const std::uint16_t mini_shift = le16(h + 0x20);
  // Byte order must be 0xFFFE; version 3 must use 512-byte sectors (shift 9) and version 4
  // 4096-byte ones (shift 12); the mini sector size and cutoff must match kMiniShift and
  // kMiniCutoff, which the rest of the code assumes.
  if (byte_order != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
      mini_shift != kMiniShift || le32(h + 0x38) != kMiniCutoff)
    return unexpected(std::string("the compound file header is damaged (byte order, version or sector sizes)"));

  CompoundFile f;
  f.file_ = bytes;
  f.shift_ = shift;
  const std::uint64_t sector_size = std::uint64_t{1} << shift;
  // The header fills the first sector; a last sector cut short still counts.
  f.sector_count_ = bytes.size() <= sector_size ? 0 : (bytes.size() - sector_size + sector_size - 1) >> shift;
  // Keeps every real sector number below the special values from kMaxSector up.
  if (f.sector_count_ >= kMaxSector) return unexpected(std::string("the compound file is too large"));

  // Where the FAT's sectors are: the first 109 in the header, the rest in
  // the chain of DIFAT sectors.
  const std::uint32_t fat_count = le32(h + 0x2C);
  if (fat_count > f.sector_count_)
    return unexpected("the compound file lists " + std::to_string(fat_count) + " FAT sectors but holds only " +
                      std::to_string(f.sector_count_) + " sectors");
  auto add_fat_sector = [&](std::uint32_t s) -> Expected<void, std::string> {
    if (s >= f.sector_count_) return unexpected(std::string("a FAT sector of the compound file lies past its end"));
    f.fat_sectors_.push_back(s);
    return Ok{};
  };
  // The header holds up to 109 FAT sector numbers, 4 bytes each, from offset 0x4C.
  for (std::size_t i = 0; i < kHeaderFatEntries && f.fat_sectors_.size() < fat_count; ++i)
    if (auto ok = add_fat_sector(le32(h + 0x4C + 4 * i)); !ok) return unexpected(std::move(ok.error()));
  const std::size_t per_sector = static_cast<std::size_t>(sector_size / 4);
  std::uint32_t difat = le32(h + 0x44);
  std::vector<bool> visited(f.sector_count_, false);
  // Each DIFAT sector holds per_sector - 1 FAT sector numbers (127 for 512-byte sectors) and, in
  // its last slot, the next DIFAT sector; visited refuses a loop.
  while (f.fat_sectors_.size() < fat_count) {
    if (difat >= f.sector_count_ || visited[difat])
      return unexpected(std::string("the DIFAT chain of the compound file is broken or loops"));
    visited[difat] = true;
    const std::uint64_t at = (std::uint64_t{difat} + 1) << shift;
    if (at + sector_size > bytes.size())
      return unexpected(std::string("a DIFAT sector of the compound file lies past its end"));
    for (std::size_t i = 0; i + 1 < per_sector && f.fat_sectors_.size() < fat_count; ++i)
      if (auto ok = add_fat_sector(le32(bytes.data() + at + 4 * i)); !ok) return unexpected(std::move(ok.error()));
    difat = le32(bytes.data() + at + 4 * (per_sector - 1));
  }

  // The directory: 128-byte entries along its own chain.
  auto directory_runs = f.sector_runs(le32(h + 0x30), std::nullopt);
  if (!directory_runs) return unexpected("the directory of the compound file: " + directory_runs.error());
  std::uint64_t directory_size = 0;
  for (const auto& r : *directory_runs) directory_size += r.length;
  const CompoundStream directory(bytes, std::move(*directory_runs), directory_size);
  std::string scratch;
  f.entries_.reserve(static_cast<std::size_t>(directory_size / kEntrySize));
  // Only whole 128-byte entries are read; a shorter tail is ignored.
  for (std::uint64_t pos = 0; pos + kEntrySize <= directory_size; pos += kEntrySize) {
    const std::string_view e = directory.read(pos, kEntrySize, scratch);
    Entry entry;
    // The name length at 0x40 is in bytes and counts the terminating null; it is capped at 64
    // bytes, and the loop drops the last unit. "Workbook" has length 18: 9 units, 8 kept.
    const std::size_t name_units = std::min<std::size_t>(le16(e.data() + 0x40), 64) / 2;
    for (std::size_t i = 0; i + 1 < name_units; ++i) entry.name.push_back(static_cast<char16_t>(le16(e.data() + 2 * i)));
    entry.type = static_cast<std::uint8_t>(e[0x42]);
    entry.left = le32(e.data() + 0x44);
    entry.right = le32(e.data() + 0x48);
    entry.child = le32(e.data() + 0x4C);
    entry.start = le32(e.data() + 0x74);
    // Version 3 files keep sizes in 32 bits; the high half may hold junk.
    entry.size = major == 3 ? le32(e.data() + 0x78) : le64(e.data() + 0x78);
    f.entries_.push_back(std::move(entry));
  }
  // Entry 0 must be the root storage, type 5; its start and size describe the mini stream in
  // regular sectors.
  if (f.entries_.empty() || f.entries_[0].type != 5)
    return unexpected(std::string("the directory of the compound file has no root entry"));

  // The mini stream is the root entry's stream; the mini FAT has a chain of
  // its own.
  const Entry& root = f.entries_[0];
  if (root.size > 0) {
    auto runs = f.sector_runs(root.start, root.size);
    if (!runs) return unexpected("the mini stream of the compound file: " + runs.error());
    f.mini_stream_ = CompoundStream(bytes, std::move(*runs), root.size);
  }
  // The header gives the mini FAT's sector count at 0x40 and its first sector at 0x3C.
  if (le32(h + 0x40) > 0 && le32(h + 0x3C) != kEndOfChain) {
    auto runs = f.sector_runs(le32(h + 0x3C), std::nullopt);
    if (!runs) return unexpected("the mini FAT of the compound file: " + runs.error());
    std::uint64_t size = 0;
    for (const auto& r : *runs) size += r.length;
    f.mini_fat_ = CompoundStream(bytes, std::move(*runs), size);
  }

  // The root's children form a tree through their left and right links;
  // each entry is visited once, whatever the links say.
  std::vector<bool> seen(f.entries_.size(), false);
  // Depth-first over left and right links; seen stops cycles, and root_children_ ends up in
  // traversal order, not name order.
  std::vector<std::uint32_t> pending{root.child};
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoEntry || id >= f.entries_.size() || seen[id]) continue;
    seen[id] = true;
    f.root_children_.push_back(id);
    pending.push_back(f.entries_[id].left);
    pending.push_back(f.entries_[id].right);
  }
  return f;
}

std::uint32_t CompoundFile::fat_next(std::uint32_t sector) const {
  // Each FAT sector holds sector_size / 4 next-sector numbers; an entry beyond the listed FAT
  // sectors or the file reads as kFree, which sector_runs rejects as past the end.
  const std::uint64_t per_sector = (std::uint64_t{1} << shift_) / 4;
  const std::uint64_t k = sector / per_sector;
  if (k >= fat_sectors_.size()) return kFree;
  const std::uint64_t at = ((std::uint64_t{fat_sectors_[k]} + 1) << shift_) + 4 * (sector % per_sector);
  if (at + 4 > file_.size()) return kFree;
  return le32(file_.data() + at);
}

std::uint32_t CompoundFile::mini_fat_next(std::uint32_t sector) const {
  const std::uint64_t at = std::uint64_t{sector} * 4;
  // An entry past the mini FAT reads as kFree, which the caller's mini_count check rejects.
  if (at + 4 > mini_fat_.size()) return kFree;
  std::string scratch;
  return le32(mini_fat_.read(at, 4, scratch).data());
}

Expected<std::vector<CompoundStream::Run>, std::string> CompoundFile::sector_runs(
    std::uint32_t first, std::optional<std::uint64_t> size) const {
  const std::uint64_t sector_size = std::uint64_t{1} << shift_;
  // Without a size the chain is followed until end of chain, however long.
  const std::uint64_t need = size.value_or(UINT64_MAX);
  std::vector<CompoundStream::Run> runs;
  std::vector<bool> visited(sector_count_, false);
  std::uint64_t have = 0;
  for (std::uint32_t s = first; have < need; s = fat_next(s)) {
    // Without a size, end of chain closes the stream; with one, reaching it early is an error that
    // reports how many bytes were found.
    if (s == kEndOfChain && !size) break;
    if (s >= sector_count_) {
      if (s == kEndOfChain)
        return unexpected("its sector chain ends after " + bytes_text(have) + " of the " + bytes_text(need) +
                          " it claims");
      return unexpected(std::string("its sector chain points past the end of the file"));
    }
    if (visited[s]) return unexpected(std::string("its sector chain loops"));
    visited[s] = true;
    const std::uint64_t at = (std::uint64_t{s} + 1) << shift_;
    // The piece is the smaller of a sector, the bytes still needed and the bytes left in the file;
    // a stream of 1000 bytes in 512-byte sectors takes 512 then 488.
    const std::uint64_t length = std::min({sector_size, need - have, file_.size() - at});
    // A piece shortened only by the file's end means the chain runs past the data.
    if (length < std::min(sector_size, need - have))
      return unexpected(std::string("its sector chain runs past the end of the file"));
    add_piece(runs, have, at, length);
    have += length;
  }
  return runs;
}

// Only direct children of the root that are streams (type 2) match; the first in traversal order
// wins.
std::optional<std::size_t> CompoundFile::find(std::string_view name) const {
  for (const std::size_t i : root_children_)
    if (entries_[i].type == 2 && ascii_name_equals(entries_[i].name, name)) return i;
  return std::nullopt;
}

Expected<CompoundStream, std::string> CompoundFile::stream(std::string_view name) const {
  const auto index = find(name);
  if (!index) return unexpected("the compound file has no " + std::string(name) + " stream");
  const Entry& e = entries_[*index];
  const std::string which = "the " + std::string(name) + " stream: ";
  if (e.size >= kMiniCutoff) {
    // Rejects early a size larger than all sectors together (sector_count_ << shift_) before
    // walking the chain.
    if (e.size > sector_count_ << shift_)
      return unexpected(which + "it claims " + bytes_text(e.size) + ", more than the file holds");
    auto runs = sector_runs(e.start, e.size);
    if (!runs) return unexpected(which + runs.error());
    return CompoundStream(file_, std::move(*runs), e.size);
  }
  // A small stream lives in 64-byte sectors of the mini stream.
  const std::uint64_t mini_count = mini_stream_.size() >> kMiniShift;
  std::vector<CompoundStream::Run> runs;
  std::vector<bool> visited(mini_count, false);
  std::uint64_t have = 0;
  for (std::uint32_t s = e.start; have < e.size; s = mini_fat_next(s)) {
    if (s >= mini_count) return unexpected(which + "its mini sector chain is broken");
    if (visited[s]) return unexpected(which + "its mini sector chain loops");
    visited[s] = true;
    // The last mini sector may be partial: a 100-byte stream takes 64 then 36 bytes.
    const std::uint64_t length = std::min<std::uint64_t>(std::uint64_t{1} << kMiniShift, e.size - have);
    // Mini sectors are aligned within whole sectors, so each lies in one run.
    const auto at = mini_stream_.file_offset(std::uint64_t{s} << kMiniShift, length);
    if (!at) return unexpected(which + "a mini sector lies outside the mini stream");
    add_piece(runs, have, *at, length);
    have += length;
  }
  // The stream views file_, so the bytes given to open must outlive it.
  return CompoundStream(file_, std::move(runs), e.size);
}

}  // namespace borelith::excel
