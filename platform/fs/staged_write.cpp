#include <borelith/platform/staged_write.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "file_kind.h"
#include "path_text.h"

namespace borelith {

namespace {

// As many links as the system itself follows before giving up with ELOOP.
constexpr int kMaxLinks = 40;
// Tries at a fresh temporary name when linking the finished file in finds
// the name taken.
constexpr int kLinkAttempts = 4;

std::atomic<bool> g_unnamed_temporaries{true};

IoError finished_error() { return IoError{0, "the staged file is already committed or discarded"}; }

std::string folder_of(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Bytes written between two starts of the device's writeback.
constexpr std::uint64_t kWritebackStep = 8u << 20;

// Draws of a random temporary name before giving up.
constexpr int kRandomNameAttempts = 65'536;

// Six letters or digits, from the system's random source (the clock and a
// counter should it fail).
std::string random_letters() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(x);
      x = x >> 8 | x << 56;
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kAlphabet[b % 62];
  return out;
}

constexpr std::string_view kBuildPrefix = ".borelith-build-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// How named temporaries are called: ".borelith-build-<pid>-<nanoseconds>.tmp",
// or a caller's prefix, "<pid>-" and random letters. The process id tells a
// later write whether the temporary's writer still runs.
struct Naming {
  std::string random_prefix;

  int attempts() const { return random_prefix.empty() ? 1 : kRandomNameAttempts; }

  std::string path_in(const std::string& folder) const {
    std::string name;
    if (random_prefix.empty()) {
      struct timespec now {};
      long nanos = 0;
      if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec >= 0) nanos = now.tv_nsec;
      name = std::string(kBuildPrefix) + std::to_string(::getpid()) + "-" + std::to_string(nanos);
    } else {
      name = random_prefix + std::to_string(::getpid()) + "-" + random_letters();
    }
    name += kTemporarySuffix;
    return (std::filesystem::path(folder) / name).string();
  }
};

// The process id in a temporary's name of the form "<prefix><pid>-<letters
// or digits>.tmp"; none for any other name.
std::optional<pid_t> temporary_writer(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || !name.starts_with(prefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  name = name.substr(prefix.size(), name.size() - prefix.size() - kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) return std::nullopt;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return pid;
}

// True unless the process certainly no longer exists: one that exists but
// belongs to another user counts as alive.
bool process_alive(pid_t pid) { return pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH; }

// The folders (device, inode and temporary prefix) this process has swept.
std::mutex g_swept_mutex;
std::set<std::tuple<dev_t, ino_t, std::string>> g_swept;

// Removes from `folder` the temporaries a killed writer left: names of our
// patterns (the default one and `prefix`), regular files of this user,
// whose process no longer exists and which no process holds locked (a
// writer holds its temporary locked while it lives: a writer in another
// process-id namespace, whose id means nothing here, is safe too). Done on
// a process's first staged write into each folder, so that a folder of
// many files is read once per process; every failure is ignored.
void sweep_stale_temporaries(const std::string& folder, std::string_view prefix) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st;
  bool first = false;
  if (::fstat(dir, &st) == 0) {
    const std::lock_guard<std::mutex> lock(g_swept_mutex);
    first = g_swept.emplace(st.st_dev, st.st_ino, std::string(prefix)).second;
  }
  DIR* listing = first ? ::fdopendir(::dup(dir)) : nullptr;
  if (listing == nullptr) {
    ::close(dir);
    return;
  }
  const uid_t me = ::geteuid();
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    std::optional<pid_t> writer = temporary_writer(name, kBuildPrefix);
    if (!writer) writer = temporary_writer(name, prefix);
    if (!writer || process_alive(*writer)) continue;
    struct stat named;
    if (::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != me)
      continue;
    const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      (void)::unlinkat(dir, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(listing);
  ::close(dir);
}

IoError too_many_temporaries() { return IoError{EEXIST, "too many temporary files exist"}; }

Expected<std::string, IoError> read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return unexpected(IoError::from_errno(errno));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

IoError not_a_regular_file(const std::string& path, mode_t mode) {
  return IoError{S_ISDIR(mode) ? EISDIR : 0, "cannot replace " + path + ": " + detail::not_a_regular_file_text(mode)};
}

// The file a write to `dest` replaces or creates: links followed to their
// final target, or a link replaced as if the name were free.
struct Destination {
  std::string path;
  bool exists = false;
  struct stat st {};
};

Expected<Destination, IoError> resolve_destination(const std::string& dest, AtLink at_link) {
  Destination d{dest};
  for (int links = 0;; ++links) {
    if (::lstat(d.path.c_str(), &d.st) != 0) {
      if (errno == ENOENT) return d;  // a new file (or a missing folder, which creating reports)
      return unexpected(IoError::from_errno(errno));
    }
    if (S_ISREG(d.st.st_mode)) {
      d.exists = true;
      return d;
    }
    if (!S_ISLNK(d.st.st_mode)) return unexpected(not_a_regular_file(d.path, d.st.st_mode));
    // The rename at the end puts the new file in the link's place; nothing
    // of the link's target is looked at, not even its permission bits.
    if (at_link == AtLink::Replace) return Destination{dest};
    if (links == kMaxLinks) return unexpected(IoError::from_errno(ELOOP));
    auto target = read_link(d.path);
    if (!target) return unexpected(std::move(target).error());
    // A relative target is relative to the folder holding the link.
    const std::filesystem::path parent = std::filesystem::path(d.path).parent_path();
    d.path = (target->front() == '/' || parent.empty()) ? *target : (parent / *target).string();
  }
}

bool proc_fd_usable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// The new file: unnamed where the file system allows it (`named` empty),
// else created under a fresh temporary name.
struct Temporary {
  int fd = -1;
  std::string named;
};

// The new file is locked for as long as its writer holds it: a later
// write's sweep leaves it alone (a lock on a fresh file cannot fail but
// where the file system has no locks, which only weakens the sweep's
// second guard).
Expected<Temporary, IoError> create_temporary(const std::string& folder, mode_t mode, const Naming& naming) {
  // Linking an unnamed file in goes through /proc/self/fd, so without /proc
  // the named form is used.
  if (g_unnamed_temporaries.load(std::memory_order_relaxed) && proc_fd_usable()) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      return Temporary{fd, {}};
    }
    // Kernels and file systems without O_TMPFILE answer with one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return unexpected(IoError::from_errno(errno));
  }
  for (int attempt = 1;; ++attempt) {
    Temporary t{-1, naming.path_in(folder)};
    t.fd = ::open(t.named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (t.fd >= 0) {
      (void)::flock(t.fd, LOCK_EX | LOCK_NB);
      return t;
    }
    if (errno != EEXIST || naming.attempts() == 1) return unexpected(IoError::from_errno(errno));
    if (attempt == naming.attempts()) return unexpected(too_many_temporaries());
  }
}

// Gives the new file the old one's owner, group and permission bits, as far
// as the process may (a group it is not a member of, another owner).
Expected<void, IoError> take_on(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return unexpected(IoError::from_errno(errno));
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // After the owner, which clears the set-id bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return unexpected(IoError::from_errno(errno));
  return Ok{};
}

Expected<void, IoError> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return unexpected(IoError{0, "failed to write whole buffer"});
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return Ok{};
}

}  // namespace

struct StagedFile::State {
  std::string target;  // the file replaced or created
  bool target_existed = false;
  std::string folder;
  Temporary temporary;
  Naming naming;
  std::string buffer;
  std::size_t buffer_size = 0;
  std::uint64_t size = 0;
  bool synced = false;  // on the device as far as appended
  std::uint64_t on_file = 0;         // bytes written to the file
  std::uint64_t writeback_from = 0;  // the first byte not yet set writing

  // Removes what exists of the temporary.
  ~State() {
    if (temporary.fd >= 0) ::close(temporary.fd);
    if (!temporary.named.empty()) ::unlink(temporary.named.c_str());
  }

  Expected<void, IoError> flush() {
    auto written = write_all(temporary.fd, buffer);
    on_file += buffer.size();
    buffer.clear();
    if (written) start_writeback();
    return written;
  }

  // Sets the device writing what the file holds so far, every few MiB, so
  // that the flush at the end waits for the last part only. A hint: the
  // flush at the end reports what fails.
  void start_writeback() {
    if (on_file - writeback_from < kWritebackStep) return;
    (void)::sync_file_range(temporary.fd, static_cast<off_t>(writeback_from),
                            static_cast<off_t>(on_file - writeback_from), SYNC_FILE_RANGE_WRITE);
    writeback_from = on_file;
  }

  std::string self_path() const { return "/proc/self/fd/" + std::to_string(temporary.fd); }

  // Gives the unnamed file a temporary name beside the destination, from
  // which the rename moves it over the destination in one step (a link
  // cannot replace an existing name).
  Expected<void, IoError> link_in() {
    const std::string self = self_path();
    const int attempts = naming.random_prefix.empty() ? kLinkAttempts : naming.attempts();
    for (int attempt = 1;; ++attempt) {
      std::string name = naming.path_in(folder);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary.named = std::move(name);
        return Ok{};
      }
      if (errno != EEXIST) return unexpected(IoError::from_errno(errno));
      if (attempt == attempts)
        return unexpected(naming.random_prefix.empty() ? IoError::from_errno(EEXIST) : too_many_temporaries());
    }
  }

  Expected<void, IoError> sync() {
    if (synced) return Ok{};
    if (auto flushed = flush(); !flushed) return flushed;
    if (::fsync(temporary.fd) != 0) return unexpected(IoError::from_errno(errno));
    synced = true;
    return Ok{};
  }

  // On Linux the descriptor is released even when close reports an error,
  // so it is never closed twice; the error still means the data may be
  // lost.
  Expected<void, IoError> close_file() {
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (::close(fd) != 0) return unexpected(IoError::from_errno(errno));
    return Ok{};
  }

  Expected<void, IoError> commit() {
    if (auto synced_now = sync(); !synced_now) return synced_now;
    if (temporary.named.empty()) {
      // A new file: linked in under its own name, in one step that leaves
      // no temporary name behind. Should the name have been taken since,
      // it is replaced as any existing file.
      if (!target_existed) {
        if (::linkat(AT_FDCWD, self_path().c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
          return close_file();
        if (errno != EEXIST) return unexpected(IoError::from_errno(errno));
      }
      if (auto linked = link_in(); !linked) return linked;
    }
    // A second descriptor keeps the temporary locked through the rename,
    // for the sweep of another process; this one is closed first, so that
    // a failing close leaves the destination as it was.
    const int lock = ::dup(temporary.fd);
    auto closed = close_file();
    if (closed && ::rename(temporary.named.c_str(), target.c_str()) != 0) {
      closed = unexpected(IoError::from_errno(errno));
    }
    if (lock >= 0) ::close(lock);
    if (!closed) return closed;
    temporary.named.clear();  // it is the destination now
    return Ok{};
  }
};

StagedFile::StagedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Expected<StagedFile, IoError> StagedFile::create(const std::string& dest_path, std::size_t buffer_size,
                                                 std::string_view random_prefix, AtLink at_link) {
  if (detail::path_has_nul(dest_path)) return unexpected(detail::nul_in_path_error());
  auto dest = resolve_destination(dest_path, at_link);
  if (!dest) return unexpected(std::move(dest).error());
  auto state = std::make_unique<State>();
  state->target = std::move(dest->path);
  state->target_existed = dest->exists;
  state->folder = folder_of(state->target);
  state->buffer_size = buffer_size;
  state->naming.random_prefix = std::string(random_prefix);
  sweep_stale_temporaries(state->folder, random_prefix);
  // Replacing a file: private until it carries the old file's bits. A new
  // file: what the process's umask allows.
  auto temporary = create_temporary(state->folder, dest->exists ? 0600 : 0666, state->naming);
  if (!temporary) return unexpected(std::move(temporary).error());
  state->temporary = std::move(*temporary);
  if (dest->exists) {
    if (auto taken = take_on(state->temporary.fd, dest->st); !taken) return unexpected(std::move(taken).error());
  }
  return StagedFile(std::move(state));
}

Expected<void, IoError> StagedFile::fail(IoError error) {
  state_.reset();
  return unexpected(std::move(error));
}

Expected<void, IoError> StagedFile::append(std::string_view bytes) {
  if (!state_) return unexpected(finished_error());
  State& s = *state_;
  s.size += bytes.size();
  s.synced = s.synced && bytes.empty();
  if (bytes.size() < s.buffer_size - s.buffer.size()) {
    if (s.buffer.capacity() < s.buffer_size) s.buffer.reserve(s.buffer_size);
    s.buffer.append(bytes);
    return Ok{};
  }
  if (auto flushed = s.flush(); !flushed) return fail(std::move(flushed).error());
  if (bytes.size() < s.buffer_size) {
    s.buffer.append(bytes);
    return Ok{};
  }
  if (auto written = write_all(s.temporary.fd, bytes); !written) return fail(std::move(written).error());
  s.on_file += bytes.size();
  s.start_writeback();
  return Ok{};
}

Expected<void, IoError> StagedFile::flush() {
  if (!state_) return unexpected(finished_error());
  if (auto synced = state_->sync(); !synced) return fail(std::move(synced).error());
  return Ok{};
}

Expected<void, IoError> StagedFile::commit() {
  if (!state_) return unexpected(finished_error());
  auto done = state_->commit();
  state_.reset();  // committed, or discarded on failure
  return done;
}

std::uint64_t StagedFile::size() const { return state_ ? state_->size : 0; }

Expected<void, IoError> staged_write_io(const std::string& dest_path, std::string_view bytes, AtLink at_link) {
  return staged_write_io(dest_path, std::span<const std::string_view>(&bytes, 1), at_link);
}

Expected<void, IoError> staged_write_io(const std::string& dest_path, std::span<const std::string_view> pieces,
                                        AtLink at_link) {
  auto file = StagedFile::create(dest_path, 0, {}, at_link);
  if (!file) return unexpected(std::move(file).error());
  for (std::string_view piece : pieces) {
    if (auto appended = file->append(piece); !appended) return appended;
  }
  return file->commit();
}

namespace detail {
void use_unnamed_temporaries(bool on) { g_unnamed_temporaries.store(on, std::memory_order_relaxed); }
void forget_swept_folders() {
  const std::lock_guard<std::mutex> lock(g_swept_mutex);
  g_swept.clear();
}
}  // namespace detail

}  // namespace borelith
