// The typed tables of Reading.table_for, natively: bench_group_tables FILE [REPEATS]
// Parses the file once, then builds the typed table of every group (best of
// the repeats, against the file size): whole (row identities and columns),
// the columns alone (arrow_cols) and with the content fingerprint as well.
#include <borelith/parse/reader.h>
#include <borelith/types/arrow_cols.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "group_tables.h"

int main(int argc, char** argv) {
  using namespace borelith;
  bench::Input input = bench::load_input(argc, argv, "bench_group_tables FILE [REPEATS]");
  const auto doc = parse_ags4(input.bytes, ParseOptions{});
  if (!doc) {
    std::fprintf(stderr, "parse failed: %s\n", doc.error().message().c_str());
    return 1;
  }
  const FileDictOverlay dict = file_dict_overlay(*doc);
  bool ok = true;
  const auto tables = [&](bool content_hash, bool with_keys) {
    return bench::best_seconds(input.repeats, [&] {
      for (const auto& [code, g] : doc->groups) ok = ok && py::typed_group_table(dict, g, {.content_hash = content_hash, .with_keys = with_keys});
    });
  };
  const double typed = tables(false, true);
  const double columns = bench::best_seconds(input.repeats, [&] {
    for (const auto& [code, g] : doc->groups) {
      std::vector<arrow::Field> fields;
      std::vector<std::shared_ptr<const arrow::Array>> arrays;
      ok = ok && arrow_cols(fields, arrays, g.headings, g.types, g.units, g.rows.size(), g);
    }
  });
  const double hashed = tables(true, true);
  if (!ok) {
    std::fprintf(stderr, "a table failed\n");
    return 1;
  }
  const double mb = input.mb;
  std::printf("file %.1f MB, %zu groups\n", mb, doc->groups.size());
  std::printf("typed tables (row identities and columns): %.3f s = %.0f MB/s\n", typed, mb / typed);
  std::printf("  of which the columns (arrow_cols):       %.3f s = %.0f MB/s\n", columns, mb / columns);
  std::printf("typed tables with _content_hash:           %.3f s = %.0f MB/s\n", hashed, mb / hashed);
  return 0;
}
