// Reader throughput and memory: bench_parse FILE [REPEATS]
// Prints MB/s of parse_ags4 (best of the repeats), of reading the file and
// parsing it, and the process's peak resident memory against the file size.
#include <borelith/parse/reader.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_parse FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string bytes = std::move(input.bytes);
  const double mb = input.mb;
  const double rss_input = bench::peak_rss_mb();

  double best = 1e30;
  std::size_t rows = 0;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto doc = borelith::parse_ags4(bytes, borelith::ParseOptions{});
    const auto t1 = std::chrono::steady_clock::now();
    if (!doc) {
      std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
      return 1;
    }
    rows = 0;
    for (const auto& [code, g] : doc->groups) rows += g.rows.size();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  const double peak = bench::peak_rss_mb();

  // The same with the file read first, as a caller holding only a path does.
  double best_file = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto read = borelith::read_whole_file(argv[1]);
    if (!read) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[1], read.error().message().c_str());
      return 1;
    }
    auto doc = borelith::parse_ags4(*read, borelith::ParseOptions{});
    const auto t1 = std::chrono::steady_clock::now();
    best_file = std::min(best_file, std::chrono::duration<double>(t1 - t0).count());
  }
  std::printf("parse_ags4: %.1f MB, %zu rows, best %.3f s = %.0f MB/s\n", mb, rows, best, mb / best);
  std::printf("read + parse_ags4: best %.3f s = %.0f MB/s\n", best_file, mb / best_file);
  std::printf("peak RSS %.0f MB = %.2fx the file (input buffer alone: %.0f MB)\n", peak, peak / (mb / 1.048576),
              rss_input);
  return 0;
}
