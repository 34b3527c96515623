// A check answered by a certificate against a full check:
//   bench_check FILE [REPEATS]
// Mints a certificate of FILE once, then times (best of the repeats) a
// check without a certificate (parse and validate), a check the certificate
// answers, and one SHA-256 of the bytes; prints the ratios. The answered
// check should cost about one digest.
#include <borelith/check/check_engine.h>
#include <borelith/check/mint.h>
#include <borelith/core/group_span_index.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

int main(int argc, char** argv) {
  using namespace borelith;
  bench::Input input = bench::load_input(argc, argv, "bench_check FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string bytes = std::move(input.bytes);
  const double mb = input.mb;

  const CheckOptions options;  // errors only, as a plain check asks
  auto minted = mint_certificate(bytes, "bench", options, std::nullopt);
  if (!minted) {
    std::fprintf(stderr, "mint failed (kind %d, %u error findings): %s%s\n", static_cast<int>(minted.error().kind),
                 minted.error().error_findings, minted.error().engine.message().c_str(),
                 minted.error().index_text.c_str());
    return 1;
  }
  const Sidecar certificate = std::move(*minted);

  bool ok = true;
  const double full = bench::best_seconds(repeats, [&] {
    auto r = check_with_certificate(std::nullopt, std::nullopt, bytes, options, nullptr);
    ok = ok && r.has_value() && !r->certified;
  });
  const double answered = bench::best_seconds(repeats, [&] {
    auto r = check_with_certificate(std::nullopt, std::nullopt, bytes, options, &certificate);
    ok = ok && r.has_value() && r->certified;
  });
  std::string digest;
  const double sha = bench::best_seconds(repeats, [&] { digest = sha256_hex(bytes); });
  if (!ok || digest != certificate.file.sha256) {
    std::fprintf(stderr, "unexpected check outcome\n");
    return 1;
  }

  std::printf("file %.1f MB\n", mb);
  std::printf("full check (parse + validate): %.3f s = %.0f MB/s\n", full, mb / full);
  std::printf("check answered by certificate: %.4f s = %.0f MB/s\n", answered, mb / answered);
  std::printf("one SHA-256 of the bytes:      %.4f s = %.0f MB/s\n", sha, mb / sha);
  std::printf("answered / sha256 = %.3f; full / answered = %.1fx\n", answered / sha, full / answered);
  std::printf("full check / sha256 throughput = %.3f\n", sha / full);
  return 0;
}
