// What every benchmark program shares: reading its input file and reading the
// process's memory.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

struct Input {
  std::string bytes;
  int repeats = 5;
  double mb = 0;  // the file's size in MB (10^6 bytes)
};

// Reads FILE (argv[1]) whole and REPEATS (argv[2], default 5); prints the
// usage line or the failure and exits when it cannot.
inline Input load_input(int argc, char** argv, const char* usage) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    std::exit(2);
  }
  Input input;
  input.repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    std::exit(2);
  }
  input.bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
  input.mb = static_cast<double>(input.bytes.size()) / 1e6;
  return input;
}

// Seconds on the steady clock since `t0`.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The shortest wall time of `repeats` runs, in seconds (1e30 for none);
// `prepare` runs before each, untimed.
inline double best_seconds(int repeats, const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

inline double best_seconds(int repeats, const std::function<void()>& run) {
  return best_seconds(repeats, [] {}, run);
}

// The largest resident size the process has had, in MiB.
inline double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
}

// The resident size now, in MiB.
inline double current_rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace bench
