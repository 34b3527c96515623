// Reader throughput and memory: bench_parse FILE [REPEATS]
// Prints MB/s of parse_ags4 (best of the repeats) and the process's peak
// resident memory against the file size.
#include <borelith/parse/reader.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_parse FILE [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  const double rss_input = peak_rss_mb();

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
  const double peak = peak_rss_mb();
  std::printf("parse_ags4: %.1f MB, %zu rows, best %.3f s = %.0f MB/s\n", mb, rows, best, mb / best);
  std::printf("peak RSS %.0f MB = %.2fx the file (input buffer alone: %.0f MB)\n", peak, peak / (mb / 1.048576),
              rss_input);
  return 0;
}
