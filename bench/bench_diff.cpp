// Where the time of a revision diff goes: bench_diff FILE_A FILE_B [REPEATS]
// Prints the best times of parsing both files, of diff_documents and of
// revision_delta_json, and the process's peak resident memory against the
// two files.
#include <borelith/diff/revision_delta.h>
#include <borelith/parse/reader.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_diff FILE_A FILE_B [REPEATS]\n");
    return 2;
  }
  // The first file's argument list carries REPEATS when given, so only it passes a count to
  // load_input; the loop below runs a.repeats times, and the second file supplies only its bytes.
  char* a_args[] = {argv[0], argv[1], argc > 3 ? argv[3] : nullptr};
  char* b_args[] = {argv[0], argv[2]};
  bench::Input a = bench::load_input(argc > 3 ? 3 : 2, a_args, "bench_diff FILE_A FILE_B [REPEATS]");
  bench::Input b = bench::load_input(2, b_args, "bench_diff FILE_A FILE_B [REPEATS]");
  // Taken once both files are loaded, so the last line can show how much of the peak the inputs
  // alone account for.
  const double rss_inputs = bench::current_rss_mb();

  // Large starting values let the first run's times win every std::min.
  double parse_best = 1e30, diff_best = 1e30, json_best = 1e30;
  std::size_t json_size = 0;
  for (int i = 0; i < a.repeats; ++i) {
    // One timing spans both parses together.
    auto t0 = std::chrono::steady_clock::now();
    auto doc_a = borelith::parse_ags4(a.bytes, borelith::ParseOptions{});
    auto doc_b = borelith::parse_ags4(b.bytes, borelith::ParseOptions{});
    parse_best = std::min(parse_best, bench::seconds_since(t0));
    // Both documents must parse before diff_documents dereferences them.
    if (!doc_a || !doc_b) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    // The diff uses the fallback edition's dictionary, not one read from either file.
    const borelith::RevisionDelta delta =
        borelith::diff_documents(*doc_a, *doc_b, borelith::DictView{borelith::fallback_edition});
    diff_best = std::min(diff_best, bench::seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    // Only the JSON's size is kept; the text is dropped each repeat.
    json_size = borelith::revision_delta_json(delta).size();
    json_best = std::min(json_best, bench::seconds_since(t0));
  }
  std::printf("inputs %.1f + %.1f MB; parse both best %.3f s, diff_documents best %.3f s, "
              "revision_delta_json best %.3f s (%.1f MB)\n",
              a.mb, b.mb, parse_best, diff_best, json_best, static_cast<double>(json_size) / 1e6);
  std::printf("peak RSS %.0f MiB, %.0f MiB of it the inputs\n", bench::peak_rss_mb(), rss_inputs);
  return 0;
}
