// Reader throughput and memory: bench_parse FILE [REPEATS]
// Prints MB/s of parse_ags4 (best of the repeats) and the process's peak
// resident memory against the file size.
#include <borelith/parse/reader.h>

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
  std::printf("parse_ags4: %.1f MB, %zu rows, best %.3f s = %.0f MB/s\n", mb, rows, best, mb / best);
  std::printf("peak RSS %.0f MB = %.2fx the file (input buffer alone: %.0f MB)\n", peak, peak / (mb / 1.048576),
              rss_input);
  return 0;
}
