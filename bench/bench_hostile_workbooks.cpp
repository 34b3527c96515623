// What hostile workbooks cost before they are refused: each case of the
// hostile table runs in a child process of its own, which reports its wall
// time; the parent reads the child's peak resident size. Goal: every case
// refused within 2 s and 200 MB.
//
//   bench_hostile_workbooks
#include <borelith/excel/excel.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "format_files.h"

int main() {
  auto cases = borelith::excel::testing::hostile_cases();
  for (auto& c : borelith::excel::testing::format_hostile_cases()) cases.push_back(std::move(c));
  bool all = true;
  for (const auto& c : cases) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      const auto start = std::chrono::steady_clock::now();
      auto converted = borelith::excel::convert_workbook_to_ags4(c.workbook, true);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const bool refused = !converted && converted.error().message().find(c.refusal) != std::string::npos;
      const double report[2] = {seconds, refused ? 1.0 : 0.0};
      if (write(pipe_fds[1], report, sizeof report) != sizeof report) _exit(2);
      _exit(0);
    }
    close(pipe_fds[1]);
    double report[2] = {0, 0};
    const bool got = read(pipe_fds[0], report, sizeof report) == sizeof report;
    close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    const double mb = static_cast<double>(usage.ru_maxrss) / 1024;  // peak of the child, whole process
    const bool ok = got && report[1] == 1.0 && report[0] <= 2.0 && mb <= 200;
    all = all && ok;
    std::printf("%-32s %8zu bytes  %6.3f s  peak %6.1f MB  %s\n", c.name.c_str(), c.workbook.size(), report[0], mb,
                ok ? "refused within bounds" : "FAIL");
  }
  return all ? 0 : 1;
}
