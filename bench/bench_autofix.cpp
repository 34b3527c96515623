// AutoFix throughput: bench_autofix FILE [REPEATS]
// Reads an AGS4 file, replaces every CR LF by a bare LF so that every record
// needs its line ending repaired, and runs the AutoFix driver over it (parse,
// validate, plan, render, parse and validate again) as fix_file does:
// warnings on, FYI off. Prints MB/s of the best run and what was applied.
#include <borelith/validator/autofix.h>
#include <borelith/validator/findings_json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_autofix FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string crlf = std::move(input.bytes);
  std::string bytes;
  bytes.reserve(crlf.size());
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') continue;
    bytes.push_back(crlf[i]);
  }
  crlf.clear();
  crlf.shrink_to_fit();
  const double mb = static_cast<double>(bytes.size()) / 1e6;

  borelith::CheckOptions options;
  options.include_warnings = true;
  const borelith::AutoFixRequest request;
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  borelith::AutoFixOutcome last;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    auto outcome = borelith::autofix_document(bytes, options, request);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!outcome) {
      std::fprintf(stderr, "%s\n", outcome.error().message().c_str());
      return 1;
    }
    if (s < best) best = s;
    last = std::move(*outcome);
  }
  const borelith::TierCounts counts = borelith::count_by_tier(last.findings, false);
  std::printf("autofix: %.1f MB with LF line ends, best %.3f s = %.0f MB/s\n", mb, best, mb / best);
  std::printf("applied %zu fix(es):", last.applied.size());
  for (const auto& f : last.applied) std::printf(" %s", std::string(borelith::fix_kind_name(f.kind)).c_str());
  std::printf("; output %.1f MB; residual findings: %llu errors, %llu warnings\n",
              static_cast<double>(last.fixed.size()) / 1e6, static_cast<unsigned long long>(counts.errors),
              static_cast<unsigned long long>(counts.warnings));
  return 0;
}
