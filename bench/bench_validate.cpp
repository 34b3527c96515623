// Validation throughput: bench_validate FILE [REPEATS]
// Prints MB/s of decode_source + validate (the full check of a document held
// in memory, best of the repeats), the share of each step, and the findings
// per tier, so that a clean file shows it yields no errors. A last line adds
// reading the file (read_whole_file, as the module's doors read a path) to
// the same check: the engine's cost of checking a file, which the module's
// run_check(path=...) is measured against.
#include <borelith/platform/whole_file.h>
#include <borelith/validator/findings_json.h>
#include <borelith/validator/validate.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_validate FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string bytes = std::move(input.bytes);
  const double mb = input.mb;

  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  double best = 1e30, best_parse = 0, best_validate = 0;
  borelith::TierCounts counts;
  std::string first_errors;
  borelith::CheckOptions options;
  options.include_warnings = true;
  options.include_fyi = true;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    auto doc = borelith::decode_source(bytes, *options.encoding);
    if (!doc) {
      std::fprintf(stderr, "%s\n", doc.error().message().c_str());
      return 1;
    }
    const auto t1 = Clock::now();
    auto outcome = borelith::validate(*doc, options, nullptr);
    const auto t2 = Clock::now();
    if (!outcome) {
      std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
      return 1;
    }
    if (seconds(t0, t2) < best) {
      best = seconds(t0, t2);
      best_parse = seconds(t0, t1);
      best_validate = seconds(t1, t2);
    }
    counts = borelith::count_by_tier(outcome->findings, false);
    if (i == 0) first_errors = borelith::findings_to_ndjson(outcome->findings).substr(0, 2000);
  }
  // Processor time as well: on a busy machine it varies far less than the
  // wall clock.
  double best_file = 1e30, best_file_cpu = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    auto read = borelith::read_whole_file(argv[1]);
    if (!read) return 1;
    auto doc = borelith::decode_source(*read, *options.encoding);
    if (!doc) return 1;
    auto outcome = borelith::validate(*doc, options, nullptr);
    if (!outcome) return 1;
    best_file = std::min(best_file, seconds(t0, Clock::now()));
    best_file_cpu = std::min(best_file_cpu, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
  }
  std::printf("parse + validate: %.1f MB, best %.3f s = %.0f MB/s (parse %.3f s, rules %.3f s)\n", mb, best,
              mb / best, best_parse, best_validate);
  std::printf("read + parse + validate: best %.3f s = %.0f MB/s (processor %.3f s)\n", best_file, mb / best_file,
              best_file_cpu);
  std::printf("findings: %llu errors, %llu warnings, %llu fyi\n", static_cast<unsigned long long>(counts.errors),
              static_cast<unsigned long long>(counts.warnings), static_cast<unsigned long long>(counts.fyi));
  if (!first_errors.empty()) std::printf("%s", first_errors.c_str());
  return 0;
}
