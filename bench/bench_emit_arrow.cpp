// The phases of an emit from typed Arrow tables:
//   bench_emit_arrow FILE [REPEATS [PHASE]]
// FILE is parsed once and every group made into the typed table that
// Reading.table_for hands out (without row identities), with the file's own
// units and types. Then, best of the repeats: the conversion of every table
// to text cells alone, the unchecked emit, the report-mode emit (which adds
// recording the document and judging it), and the verdict alone (the rules
// a report-mode emit runs, on the document parsed from its output), which
// splits the report emit into its verdict and the rest. PHASE ("convert",
// "unchecked", "report" or "verdict") runs that phase alone, for a
// profiler.
#include <borelith/emit/emit.h>
#include <borelith/parse/reader.h>
#include <borelith/validator/file_folder.h>
#include <borelith/validator/rule_runner.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "group_tables.h"

namespace {

using namespace borelith;

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

HeadingTexts texts_of(const std::vector<std::string>& headings, const std::vector<std::string>& values) {
  HeadingTexts out;
  for (std::size_t k = 0; k < headings.size() && k < values.size(); ++k) out.emplace(headings[k], values[k]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_emit_arrow FILE [REPEATS [PHASE]]");
  const std::string only = argc > 3 ? argv[3] : "";
  auto runs = [&](const char* phase) { return only.empty() || only == phase ? input.repeats : 0; };
  std::vector<GroupTableInput> inputs;
  {
    auto doc = parse_ags4(input.bytes, ParseOptions{});
    if (!doc) fail(doc.error().message());
    const FileDictOverlay dict = file_dict_overlay(*doc);
    for (const std::string& code : doc->group_order) {
      const ParsedGroup& g = *doc->group(code);
      auto table = py::typed_group_table(dict, g, {.with_keys = false});
      if (!table) fail("typed table of " + code);
      inputs.push_back({code, *table, texts_of(g.headings, g.units), texts_of(g.headings, g.types)});
    }
  }
  const DictView view{fallback_edition};
  EmitOptions report;
  report.mode = EmitMode::Report;

  std::size_t cells = 0;
  const double convert = bench::best_seconds(runs("convert"), [&] {
    cells = 0;
    for (const GroupTableInput& in : inputs) {
      auto m = arrow_column_strings(in, view);
      if (!m) fail(m.error().message());
      for (const auto& row : m->rows) cells += row.size();
    }
  });
  std::string unchecked;
  const double plain = bench::best_seconds(runs("unchecked"), [&] {
    auto out = emit_from_arrow_unchecked(inputs, fallback_edition);
    if (!out) fail(out.error().message());
    unchecked = std::move(*out);
  });
  const double judged = bench::best_seconds(runs("report"), [&] {
    auto out = emit_from_arrow(inputs, report);
    if (!out || (!unchecked.empty() && out->output != unchecked)) fail("report emit differs");
  });
  std::optional<ParsedFile> written;
  if (runs("verdict") > 0) {
    auto parsed = parse_ags4(unchecked.empty() ? input.bytes : unchecked, ParseOptions{});
    if (!parsed) fail(parsed.error().message());
    written = std::move(*parsed);
  }
  const double verdict = bench::best_seconds(runs("verdict"), [&] {
    CheckOptions options;
    options.forced_edition = report.edition;
    FindingsMap findings;
    run_rules(*written, DictView{report.edition}, options, findings);
    check_file_folder(*written, nullptr, findings);
  });
  const double mb = static_cast<double>(unchecked.size()) / 1e6;
  std::printf("output %.1f MB (%s the input), %zu cells\n", mb, unchecked == input.bytes ? "equal to" : "differs from",
              cells);
  std::printf("conversion to text cells: %.3f s = %.0f MB/s\n", convert, mb / convert);
  std::printf("unchecked emit:           %.3f s = %.0f MB/s\n", plain, mb / plain);
  std::printf("report emit:              %.3f s = %.0f MB/s\n", judged, mb / judged);
  std::printf("verdict alone:            %.3f s = %.0f%% of the report emit; the rest %.3f s\n", verdict,
              100 * verdict / judged, judged - verdict);
  return 0;
}
