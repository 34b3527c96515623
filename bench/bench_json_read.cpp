// JSON reading throughput: bench_json_read [REPEATS]
// Makes a large certificate (through the certificate writer) and a large
// custom dictionary (object and array forms, escapes, unknown members), and
// prints MB/s of sidecar_from_json and of the custom dictionary reader, best
// of the repeats. Built with -DBORELITH_BENCH_BASELINE=<commit>, it times the
// readers of that commit in the same run, interleaved with the current ones,
// and prints the ratio current / baseline.
#include <borelith/core/sidecar_json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "custom_dict_json_internal.h"

#ifdef BORELITH_BENCH_BASELINE
#include "bench_json_read_baseline.h"
#endif

namespace {

// Builds a large certificate and returns its JSON text. The certificate has 20000 groups of 20
// spans each, so 400000 spans in all. `at` keeps growing across every group, so spans never
// overlap and their starts keep rising: group G100000 starts its spans at 0, 4711, 9422 and so on,
// and G100001 starts at 20 × 4711 = 94220. Each span ends 4000 bytes after its start.
std::string certificate_text() {
  borelith::Sidecar s;
  s.version = borelith::kSidecarVersion;
  s.file.size = 987654321;
  s.file.sha256 = std::string(64, 'a');
  s.validation.validator = "borelith_ags4";
  s.validation.engine = "00112233aabbccdd";
  s.validation.checked_at = "2024-05-01T10:00:00Z";
  s.validation.edition = borelith::EditionAuto{"4.1.1", "exact"};
  s.validation.encoding = "UTF-8";
  s.validation.errors = borelith::TierCoverage::measured(12);
  s.validation.warnings = borelith::TierCoverage::measured(3456);
  s.validation.fyi = borelith::TierCoverage::not_measured();
  std::uint64_t at = 0;
  for (int g = 0; g < 20000; ++g) {
    // The codes run from G100000 to G119999, so every code has six digits and the same length.
    const std::string code = "G" + std::to_string(100000 + g);
    auto& spans = s.groups[code];
    for (int i = 0; i < 20; ++i, at += 4711) spans.push_back({at, at + 4000});
    s.order.push_back(code);
  }
  // Engages `defines` with a default-constructed value, so the certificate holds that member as
  // well.
  s.defines.emplace();
  return *borelith::sidecar_to_json(s);
}

std::string dictionary_text() {
  std::string out = "{\n  \"format_version\": \"1\",\n  \"editions\": [\"4.1.1\", \"4.2\"],\n  \"groups\": {\n";
  for (int g = 0; g < 4000; ++g) {
    const std::string code = "G" + std::to_string(1000 + g);
    // The ",\n" separator goes in only from the second group on, so the text has no trailing
    // comma.
    out += (g ? ",\n" : "") + std::string("    \"") + code + "\": {\n      \"parent\": \"LOCA\",\n";
    out += "      \"description\": \"Site group n\\u00b0 " + std::to_string(g) + " \\\"custom\\\"\",\n";
    out += "      \"notes\": {\"added\": [2024, 5, 1], \"by\": \"site team\"},\n      \"headings\": [\n";
    for (int h = 0; h < 40; ++h) {
      const std::string name = code + "_H" + std::to_string(h);
      out += h ? ",\n" : "";
      // Even headings use the object form and odd headings use the array form, so each group has
      // 20 of each.
      if (h % 2 == 0) {
        // Only the first heading (h == 0) gets the status "KEY"; every other object-form heading
        // gets the empty text.
        out += "        {\"name\": \"" + name + "\", \"status\": \"" + (h == 0 ? "KEY" : "") +
               "\", \"type\": \"2DP\", \"unit\": \"m\", \"description\": \"Depth to the base of layer " +
               std::to_string(h) + "\"}";
      } else {
        // The array form has five entries: a null in the fourth, and \t and \n escapes in the
        // fifth.
        out += "        [\"" + name + "\", \"\", \"X\", null, \"Remarks on the\\tsample\\n(free text)\"]";
      }
    }
    // Closes the headings array and the group's object; the outer object is closed once, after the
    // loop.
    out += "\n      ]\n    }";
  }
  return out + "\n  }\n}\n";
}

// The best time of `repeats` calls of each reader, called in turn.
struct Timing {
  // Printed in the failure message and in the results.
  const char* name;
  // Returns false when the read fails, which stops the program.
  std::function<bool()> read;
  // Starts far above any real time, so the first run always replaces it.
  double best = 1e30;
};

// Each repeat runs every reader once, in list order, so a change in machine load during the run
// falls on all the readers alike. Only the `read` call itself is timed. A failed read exits with
// status 1.
void time_interleaved(std::vector<Timing>& readers, int repeats) {
  for (int r = 0; r < repeats; ++r) {
    for (Timing& t : readers) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = t.read();
      const auto t1 = std::chrono::steady_clock::now();
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", t.name);
        std::exit(1);
      }
      t.best = std::min(t.best, std::chrono::duration<double>(t1 - t0).count());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 7 repeats. A non-numeric argument makes atoi return 0, so nothing is timed: every
  // best stays at 1e30 and the MB/s figures print as 0.
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 7;
  // Both texts are built before any timing, so building them is never measured.
  const std::string certificate = certificate_text();
  const std::string dictionary = dictionary_text();
  auto read_certificate = [&] { return borelith::sidecar_from_json(certificate).has_value(); };
  auto read_dictionary = [&] { return borelith::detail::read_dictionary_json(dictionary).has_value(); };

  // The printing loop relies on this order: the current readers sit at indices 0 and 1, and their
  // baseline twins at i + 2.
  std::vector<Timing> readers = {{"certificate", read_certificate}, {"custom dictionary", read_dictionary}};
#ifdef BORELITH_BENCH_BASELINE
  // Checked before timing: if the baseline readers read other values, the time ratio would compare
  // different work.
  if (!bench::baseline_reads_alike(certificate, dictionary)) {
    std::fprintf(stderr, "the baseline readers read other values\n");
    return 1;
  }
  readers.push_back({"certificate (baseline)", [&] { return bench::baseline_read_certificate(certificate); }});
  readers.push_back({"custom dictionary (baseline)", [&] { return bench::baseline_read_dictionary(dictionary); }});
#endif
  time_interleaved(readers, repeats);

  // Sizes are in MB of 10^6 bytes, at the same indices as their readers.
  const double sizes[] = {certificate.size() / 1e6, dictionary.size() / 1e6};
  for (std::size_t i = 0; i < 2; ++i) {
    std::printf("%s: %.1f MB, best %.4f s = %.0f MB/s", readers[i].name, sizes[i], readers[i].best,
                sizes[i] / readers[i].best);
#ifdef BORELITH_BENCH_BASELINE
    // A ratio below 1 means the current reader is faster; for example, 0.020 s against 0.030 s
    // prints 0.667.
    std::printf("; baseline %s: %.0f MB/s; current / baseline time = %.3f", BORELITH_BENCH_BASELINE,
                sizes[i] / readers[i + 2].best, readers[i].best / readers[i + 2].best);
#endif
    std::printf("\n");
  }
  return 0;
}
