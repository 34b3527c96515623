// What hostile workbooks cost before they are refused: each case runs in a
// child process of its own, which reports its wall time and outcome; the
// parent reads the child's peak resident size.
//
// Goals: every case of the refusal tests refused within 2 s and 200 MB,
// those of a few kilobytes that would write gigabytes of AGS4 (a large
// shared string named from many cells, empty cells under thousands of
// headings) within 1 s and 200 MB; every large case (a few tens of MB that
// inflate to gigabytes) converted or refused with its reason, never by
// running out of memory, within 5 s and 1 GB. A large case whose cost is the inflating of one part (a text of
// gigabytes within the inflate budget, which no reader can refuse before
// its end) may instead take up to 2x as long as that part inflated alone,
// timed just before it.
//
//   bench_hostile_workbooks [--large-only] [--only TEXT]
//
// --only runs the cases whose name holds TEXT. Exits 0 when every case is
// within its bounds.
#include <borelith/excel/excel.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "format_files.h"

namespace {

enum Outcome : int { kConverted, kRefused, kOtherRefusal, kOutOfMemory };

const char* outcome_text(int outcome) {
  switch (outcome) {
    case kConverted: return "converted";
    case kRefused: return "refused";
    case kOtherRefusal: return "refused, other reason";
    default: return "out of memory";
  }
}

struct Measured {
  bool got = false;  // false when the child crashed
  double seconds = 0;
  int outcome = kOutOfMemory;
  double mb = 0;  // peak of the child, whole process
};

// Runs `run` (which returns an Outcome) in a child and times it.
template <class Run>
Measured in_child(Run run) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    int outcome = kOutOfMemory;
    try {
      outcome = run();
    } catch (const std::bad_alloc&) {
      outcome = kOutOfMemory;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double report[2] = {seconds, static_cast<double>(outcome)};
    if (write(pipe_fds[1], report, sizeof report) != sizeof report) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  double report[2] = {0, kOutOfMemory};
  Measured m;
  m.got = read(pipe_fds[0], report, sizeof report) == sizeof report;
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  m.seconds = report[0];
  m.outcome = static_cast<int>(report[1]);
  m.mb = static_cast<double>(usage.ru_maxrss) / 1024;
  return m;
}

// Inflates the entry `name` of the zip `bytes` to nowhere, in the chunks
// the workbook reader reads (libzip checks the CRC at its end).
int inflate_alone(const std::string& bytes, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_file_t* file = archive == nullptr ? nullptr : zip_fopen(archive, name.c_str(), 0);
  if (file == nullptr) return kOtherRefusal;
  std::vector<char> chunk(64 * 1024);
  zip_int64_t n = 0;
  while ((n = zip_fread(file, chunk.data(), chunk.size())) > 0) {
  }
  zip_fclose(file);
  zip_discard(archive);
  return n == 0 ? kConverted : kOtherRefusal;
}

// Measures one case; false when it misses its bounds.
bool measure(const borelith::excel::testing::HostileCase& c, double max_seconds, double max_mb) {
  constexpr double kMaxOverInflating = 2.0;
  Measured inflating;
  if (!c.inflate_bound.empty()) inflating = in_child([&] { return inflate_alone(c.workbook, c.inflate_bound); });
  const Measured m = in_child([&] {
    auto converted = borelith::excel::convert_workbook_to_ags4(c.workbook, true);
    if (converted) return kConverted;
    const std::string why = converted.error().message();
    if (why.find(c.refusal) != std::string::npos) return kRefused;
    std::fprintf(stderr, "  %s: %s\n", c.name.c_str(), why.c_str());
    return kOtherRefusal;
  });
  const bool outcome_ok = m.got && (m.outcome == kRefused || (m.outcome == kConverted && c.refusal.empty()));
  bool ok = outcome_ok && m.mb <= max_mb;
  char judged[64];
  if (c.inflate_bound.empty()) {
    ok = ok && m.seconds <= max_seconds;
    std::snprintf(judged, sizeof judged, "(at most %.0f s)", max_seconds);
  } else {
    const double over = inflating.seconds > 0 ? m.seconds / inflating.seconds : 0;
    ok = ok && inflating.got && inflating.outcome == kConverted &&
         (m.seconds <= max_seconds || over <= kMaxOverInflating);
    std::snprintf(judged, sizeof judged, "%.2fx inflating alone (%.3f s)", over, inflating.seconds);
  }
  std::printf("%-34s %9zu bytes  %7.3f s  peak %7.1f MB  %-22s %-34s %s\n", c.name.c_str(), c.workbook.size(),
              m.seconds, m.mb, m.got ? outcome_text(m.outcome) : "crashed", judged, ok ? "within bounds" : "FAIL");
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool large_only = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large-only") == 0) {
      large_only = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_hostile_workbooks [--large-only] [--only TEXT]\n");
      return 2;
    }
  }
  auto wanted = [&](const borelith::excel::testing::HostileCase& c) { return c.name.find(only) != std::string::npos; };
  bool all = true;
  if (!large_only) {
    auto cases = borelith::excel::testing::hostile_cases();
    for (auto& c : borelith::excel::testing::format_hostile_cases()) cases.push_back(std::move(c));
    for (const auto& c : cases)
      if (wanted(c)) all = measure(c, 2.0, 200) && all;
    for (const auto& c : borelith::excel::testing::amplifying_cases())
      if (wanted(c)) all = measure(c, 1.0, 200) && all;
  }
  for (const auto& c : borelith::excel::testing::large_hostile_cases())
    if (wanted(c)) all = measure(c, 5.0, 1000) && all;
  return all ? 0 : 1;
}
