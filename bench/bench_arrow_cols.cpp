// Typed-column throughput and memory: bench_arrow_cols FILE [REPEATS]
// Parses the file once, then builds the typed Arrow columns of every group
// with arrow_cols. Prints MB/s of the parse and of the column build (best of
// the repeats, against the file size) and the resident memory each adds:
// the parse on top of the input buffer, the columns of all groups (all kept
// alive at once, the worst case) on top of the parsed document.
#include <borelith/parse/reader.h>
#include <borelith/types/arrow_cols.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Columns = std::vector<std::vector<std::shared_ptr<const borelith::arrow::Array>>>;

// The columns of every group, kept together.
bool build_all(const borelith::ParsedFile& doc, Columns& out, std::size_t& cells) {
  out.clear();
  cells = 0;
  for (const auto& [code, g] : doc.groups) {
    std::vector<borelith::arrow::Field> fields;
    std::vector<std::shared_ptr<const borelith::arrow::Array>> columns;
    auto ok = borelith::arrow_cols(fields, columns, g.headings, g.types, g.units, g.rows.size(), g);
    if (!ok) {
      std::fprintf(stderr, "arrow batch for %s: %s\n", code.c_str(), ok.error().message().c_str());
      return false;
    }
    cells += g.rows.size() * g.headings.size();
    out.push_back(std::move(columns));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_arrow_cols FILE [REPEATS]");
  const int repeats = input.repeats;
  std::string bytes = std::move(input.bytes);
  const double mb = input.mb;
  const double rss_input = bench::current_rss_mb();

  // Memory first, on a fresh heap: one parse, then every group's columns.
  auto t0 = std::chrono::steady_clock::now();
  auto doc = borelith::parse_ags4(bytes, borelith::ParseOptions{});
  auto t1 = std::chrono::steady_clock::now();
  if (!doc) {
    std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
    return 1;
  }
  double parse_best = std::chrono::duration<double>(t1 - t0).count();
  const double rss_parsed = bench::current_rss_mb();
  const double peak_parse = bench::peak_rss_mb();

  Columns columns;
  std::size_t cells = 0;
  t0 = std::chrono::steady_clock::now();
  if (!build_all(*doc, columns, cells)) return 1;
  t1 = std::chrono::steady_clock::now();
  double cols_best = std::chrono::duration<double>(t1 - t0).count();
  const double rss_columns = bench::current_rss_mb() - rss_parsed;
  const double peak_columns = bench::peak_rss_mb();
  std::size_t buffer_bytes = 0;
  for (const auto& group : columns)
    for (const auto& column : group)
      for (const auto& buffer : column->buffers()) buffer_bytes += buffer.size();

  // Then speed, best of the repeats.
  for (int i = 1; i < repeats; ++i) {
    columns.clear();
    t0 = std::chrono::steady_clock::now();
    if (!build_all(*doc, columns, cells)) return 1;
    t1 = std::chrono::steady_clock::now();
    cols_best = std::min(cols_best, std::chrono::duration<double>(t1 - t0).count());
  }
  columns.clear();
  for (int i = 1; i < repeats; ++i) {
    t0 = std::chrono::steady_clock::now();
    auto again = borelith::parse_ags4(bytes, borelith::ParseOptions{});
    t1 = std::chrono::steady_clock::now();
    parse_best = std::min(parse_best, std::chrono::duration<double>(t1 - t0).count());
  }

  std::printf("parse_ags4:  %.1f MB, best %.3f s = %.0f MB/s; adds %.0f MB resident to the %.0f MB input\n", mb,
              parse_best, mb / parse_best, rss_parsed - rss_input, rss_input);
  std::printf("arrow_cols:  %zu groups, %zu cells, best %.3f s = %.0f MB/s; all columns (%.0f MB of buffers) "
              "add %.0f MB resident\n",
              doc->groups.size(), cells, cols_best, mb / cols_best, static_cast<double>(buffer_bytes) / 1e6,
              rss_columns);
  std::printf("peak RSS: %.0f MB after the parse, %.0f MB with every group's columns\n", peak_parse, peak_columns);
  return 0;
}
