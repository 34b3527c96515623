// What hostile workbooks cost before they are refused: each case runs in a
// child process of its own, which reports its wall time and outcome; the
// parent reads the child's peak resident size.
//
// Goals: every case of the refusal tests refused within 2 s and 200 MB;
// every large case (a few tens of MB that inflate to gigabytes) converted or
// refused with its reason, never by running out of memory, within 5 s and
// 1 GB.
//
//   bench_hostile_workbooks [--large-only] [--only TEXT]
//
// --only runs the cases whose name holds TEXT.
#include <borelith/excel/excel.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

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

// Runs one case in a child; false when it misses its bounds.
bool measure(const borelith::excel::testing::HostileCase& c, double max_seconds, double max_mb) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    int outcome = kOutOfMemory;
    std::string why;
    try {
      auto converted = borelith::excel::convert_workbook_to_ags4(c.workbook, true);
      if (converted) {
        outcome = kConverted;
      } else {
        why = converted.error().message();
        outcome = why.find(c.refusal) != std::string::npos ? kRefused : kOtherRefusal;
      }
    } catch (const std::bad_alloc&) {
      outcome = kOutOfMemory;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double report[2] = {seconds, static_cast<double>(outcome)};
    if (write(pipe_fds[1], report, sizeof report) != sizeof report) _exit(2);
    if (outcome == kOtherRefusal) std::fprintf(stderr, "  %s: %s\n", c.name.c_str(), why.c_str());
    _exit(0);
  }
  close(pipe_fds[1]);
  double report[2] = {0, kOutOfMemory};
  const bool got = read(pipe_fds[0], report, sizeof report) == sizeof report;
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  const double mb = static_cast<double>(usage.ru_maxrss) / 1024;  // peak of the child, whole process
  const int outcome = static_cast<int>(report[1]);
  const bool ok = got && (outcome == kRefused || (outcome == kConverted && c.refusal.empty())) &&
                  report[0] <= max_seconds && mb <= max_mb;
  std::printf("%-34s %9zu bytes  %7.3f s  peak %7.1f MB  %-22s %s\n", c.name.c_str(), c.workbook.size(), report[0],
              mb, got ? outcome_text(outcome) : "crashed", ok ? "within bounds" : "FAIL");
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
  }
  for (const auto& c : borelith::excel::testing::large_hostile_cases())
    if (wanted(c)) all = measure(c, 5.0, 1000) && all;
  return all ? 0 : 1;
}
