// Where the time and memory of a merge go: bench_merge FILE_A FILE_B [REPEATS]
// Prints the best times of parsing both files and of merge_documents (group
// merge and emit with its verdict), and the process's peak resident memory
// against the two files.
#include <borelith/merge/merge.h>
#include <borelith/parse/reader.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "bench_merge FILE_A FILE_B [REPEATS]";
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  char* a_args[] = {argv[0], argv[1], argc > 3 ? argv[3] : nullptr};
  char* b_args[] = {argv[0], argv[2]};
  bench::Input a = bench::load_input(argc > 3 ? 3 : 2, a_args, usage);
  bench::Input b = bench::load_input(2, b_args, usage);
  const double rss_inputs = bench::current_rss_mb();

  double parse_best = 1e30, merge_best = 1e30;
  std::size_t merged_size = 0;
  for (int i = 0; i < a.repeats; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<borelith::ParsedFile> inputs;
    for (const std::string* bytes : {&a.bytes, &b.bytes}) {
      auto doc = borelith::parse_ags4(*bytes, borelith::ParseOptions{});
      if (!doc) {
        std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
        return 1;
      }
      inputs.push_back(std::move(*doc));
    }
    parse_best = std::min(parse_best, seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    auto merged = borelith::merge_documents(std::move(inputs), borelith::MergeOptions{});
    merge_best = std::min(merge_best, seconds_since(t0));
    if (!merged) {
      std::fprintf(stderr, "merge failed: %s\n", borelith::merge_error_to_string(merged.error()).c_str());
      return 1;
    }
    merged_size = merged->merged.size();
  }
  std::printf("inputs %.1f + %.1f MB; parse both best %.3f s, merge_documents best %.3f s (%.1f MB merged)\n",
              a.mb, b.mb, parse_best, merge_best, static_cast<double>(merged_size) / 1e6);
  std::printf("peak RSS %.0f MiB, %.0f MiB of it the inputs\n", bench::peak_rss_mb(), rss_inputs);
  return 0;
}
