// Reader throughput and memory: bench_parse FILE [REPEATS]
// Prints MB/s (best of the repeats) of parse_ags4 over bytes the caller keeps
// (the reader copies them once), of parse_ags4_owned over bytes handed over
// (the copy made for each repeat is not timed), and of reading the file and
// parsing it, as a caller holding only a path does (the bytes read are
// handed over); then the parse against one SHA-256 pass over the same bytes,
// and the process's peak resident memory against the file size.
#include <borelith/parse/reader.h>
#include <borelith/platform/digest.h>
#include <borelith/platform/whole_file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_parse FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string bytes = std::move(input.bytes);
  const double mb = input.mb;
  const double rss_input = bench::peak_rss_mb();

  double best = 1e30, best_owned = 1e30, best_sha = 1e30;
  std::size_t rows = 0;
  for (int i = 0; i < repeats; ++i) {
    {
      const auto t0 = Clock::now();
      auto doc = borelith::parse_ags4(bytes, borelith::ParseOptions{});
      best = std::min(best, bench::seconds_since(t0));
      if (!doc) {
        std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
        return 1;
      }
      rows = 0;
      for (const auto& [code, g] : doc->groups) rows += g.rows.size();
    }
    {
      std::string copy = bytes;
      const auto t0 = Clock::now();
      auto doc = borelith::parse_ags4_owned(std::move(copy), borelith::ParseOptions{});
      best_owned = std::min(best_owned, bench::seconds_since(t0));
      if (!doc) return 1;
    }
    const auto t0 = Clock::now();
    const borelith::Sha256Digest digest = borelith::sha256(bytes);
    best_sha = std::min(best_sha, bench::seconds_since(t0));
    if (digest[0] == 0 && digest[1] == 0 && digest[2] == 0 && digest[3] == 0) std::printf(" ");
  }
  const double peak = bench::peak_rss_mb();

  double best_file = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    auto read = borelith::read_whole_file(argv[1], borelith::kOwnedInputSparePerKib);
    if (!read) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[1], read.error().message().c_str());
      return 1;
    }
    auto doc = borelith::parse_ags4_owned(std::move(*read), borelith::ParseOptions{});
    best_file = std::min(best_file, bench::seconds_since(t0));
  }
  std::printf("parse_ags4: %.1f MB, %zu rows, best %.3f s = %.0f MB/s\n", mb, rows, best, mb / best);
  std::printf("parse_ags4_owned: best %.3f s = %.0f MB/s\n", best_owned, mb / best_owned);
  std::printf("read + parse_ags4: best %.3f s = %.0f MB/s\n", best_file, mb / best_file);
  std::printf("one SHA-256 of the bytes: %.4f s = %.0f MB/s\n", best_sha, mb / best_sha);
  std::printf("parse / sha256 throughput = %.3f (owned %.3f)\n", best_sha / best, best_sha / best_owned);
  std::printf("peak RSS %.0f MB = %.2fx the file (input buffer alone: %.0f MB)\n", peak, peak / (mb / 1.048576),
              rss_input);
  return 0;
}
