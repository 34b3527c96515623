// The emitter on a large document handed over as group matrices:
//   bench_emit FILE [REPEATS]
// FILE is read and parsed once into one text matrix per group (as a merge
// or a table conversion hands them over); then, best of the repeats:
//   - the write phase alone: every group through the intake and the group
//     writer, and the document built from the records (no verdict), beside
//     a parse of the written bytes that builds the same document;
//   - a report-mode emit (write, build, judge) against a check of the same
//     written bytes (parse and validate, as run_check does);
//   - an autofix-mode emit against the report-mode one (the document is
//     clean, so autofix plans and finds nothing to apply);
//   - the memory an emit adds to the process while it runs, against the
//     size of its output: with its input handed over (consumed group by
//     group, as the Arrow entries consume their tables), with its input
//     borrowed (each group copied into a matrix first), and through
//     emit_merged with the same document as merged groups (as the merge
//     hands them over), beside what a check of the output adds;
//   - emit_merged of the groups with their rows shuffled, in input order
//     and in KEY order: time and memory added.
// The callers' size hints are worked out once, outside the timings: the
// merge and the Arrow entries know them from counts they keep anyway.
#include <borelith/check/check_engine.h>
#include <borelith/parse/reader.h>

#include <mimalloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "bench_support.h"
#include "emit_state_internal.h"

namespace {

using namespace borelith;

std::vector<GroupMatrix> matrices_of(const ParsedFile& doc) {
  std::vector<GroupMatrix> out;
  for (const std::string& code : doc.group_order) {
    const ParsedGroup& g = *doc.group(code);
    GroupMatrix m{code, g.headings, g.units, g.types, {}};
    m.rows.reserve(g.rows.size());
    for (const ParsedRow& row : g.rows) m.rows.push_back(row_texts(g, row, row.count));
    out.push_back(std::move(m));
  }
  return out;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The merged groups a merge would hand the emitter for the same groups.
std::vector<MergedGroup> merged_of(const std::vector<GroupMatrix>& groups) {
  std::vector<MergedGroup> out;
  std::vector<std::optional<std::string_view>> cells;
  for (const GroupMatrix& g : groups) {
    MergedGroup m{g.code, g.headings, {}, std::vector<std::optional<std::string>>(g.units.begin(), g.units.end()),
                  g.types};
    for (const auto& row : g.rows) {
      cells.assign(row.begin(), row.end());
      if (!m.rows.append(cells)) fail("merged rows refused a row");
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The same groups with the rows of each in a shuffled order (seeded).
std::vector<GroupMatrix> shuffled(std::vector<GroupMatrix> groups) {
  std::mt19937 rng(11);
  for (GroupMatrix& g : groups) std::shuffle(g.rows.begin(), g.rows.end(), rng);
  return groups;
}

// What a caller knows of its groups before it emits them (as the merge and
// the Arrow entries know it from their counts): about how many bytes and
// records they will write.
struct Hints {
  std::size_t size = 0, records = 0;
};

Hints hints_of(const std::vector<GroupMatrix>& groups) {
  Hints hints;
  for (const GroupMatrix& g : groups) {
    hints.size += group_size_hint(g.code, g.headings);
    hints.records += g.rows.size() + 5;
    for (const auto& row : g.rows) {
      std::size_t text_bytes = 0;
      for (const std::string& cell : row) text_bytes += cell.size();
      hints.size += row_size_hint(row.size(), text_bytes);
    }
  }
  return hints;
}

// Moves each group into the emit, or copies it when `borrow` is set.
GroupSource source_of(std::vector<GroupMatrix>& groups, const Hints& hints, bool borrow) {
  return GroupSource{groups.size(), [&groups](std::size_t i) -> std::string_view { return groups[i].code; },
                     [&groups, borrow](std::size_t i, bool keep) {
                       return keep || borrow ? groups[i] : std::move(groups[i]);
                     },
                     hints.size, hints.records};
}

Expected<EmitOutcome, EmitError> emit(std::vector<GroupMatrix>& groups, const Hints& hints,
                                      const EmitOptions& options, bool borrow) {
  const DictView view = emit_view(options);
  EmitState state(options, view);
  if (auto fed = feed_groups(state, source_of(groups, hints, borrow)); !fed) {
    return unexpected(std::move(fed).error());
  }
  return assemble_document(std::move(state));
}

// The peak resident size since the last reset, in MiB.
double high_water_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

void reset_high_water() { std::ofstream("/proc/self/clear_refs") << "5"; }


// The peak resident memory `run` adds to the process, in MiB, after the
// allocator has handed back what it keeps.
double added_memory_mb(const std::function<void()>& run) {
  mi_collect(true);
  const double before = bench::current_rss_mb();
  reset_high_water();
  run();
  return high_water_mb() - before;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Input input = bench::load_input(argc, argv, "bench_emit FILE [REPEATS]");
  const int repeats = input.repeats;
  std::vector<GroupMatrix> groups;
  {
    auto doc = parse_ags4(input.bytes, ParseOptions{});
    if (!doc) fail(doc.error().message());
    groups = matrices_of(*doc);
  }
  input.bytes = std::string();
  const Hints hints = hints_of(groups);

  EmitOptions report;
  report.mode = EmitMode::Report;
  EmitOptions autofix = report;
  autofix.mode = EmitMode::Autofix;

  // Memory first, before the timed runs leave freed pages behind.
  std::vector<GroupMatrix> work = groups;
  const double consumed_mb = added_memory_mb([&] {
    if (auto r = emit(work, hints, report, false); !r) fail(r.error().message());
  });
  std::string output;
  std::size_t error_findings = 0;
  const double borrowed_mb = added_memory_mb([&] {
    auto r = emit(groups, hints, report, true);
    if (!r) fail(r.error().message());
    output = std::move(r->output);
    error_findings = r->findings.size();
  });
  std::vector<MergedGroup> merged = merged_of(groups);
  // The merge's entry, its merged groups handed over: each written as its
  // rows come and given back block by block.
  const double merged_mb = added_memory_mb([&] {
    auto r = emit_merged(std::move(merged), report);
    if (!r || r->output != output) fail("emit_merged differs");
  });
  // The same with rows in KEY order, which the merge may ask for.
  EmitOptions key_order = report;
  key_order.row_order = RowOrder::Key;
  merged = merged_of(groups);
  const double merged_key_mb = added_memory_mb([&] {
    auto r = emit_merged(std::move(merged), key_order);
    if (!r) fail(r.error().message());
  });
  merged = {};
  // emit_merged of shuffled rows in input order and in KEY order, taking
  // turns; the memory each adds.
  const std::vector<GroupMatrix> mixed = shuffled(groups);
  double merged_input = 1e30, merged_key = 1e30;
  for (int i = 0; i < repeats; ++i) {
    std::vector<MergedGroup> as_given = merged_of(mixed), to_sort = merged_of(mixed);
    merged_input = std::min(merged_input, bench::best_seconds(1, [&] {
                              if (auto r = emit_merged(std::move(as_given), report); !r) fail(r.error().message());
                            }));
    merged_key = std::min(merged_key, bench::best_seconds(1, [&] {
                            if (auto r = emit_merged(std::move(to_sort), key_order); !r) fail(r.error().message());
                          }));
  }
  merged = merged_of(mixed);
  const double mixed_input_mb = added_memory_mb([&] {
    if (auto r = emit_merged(std::move(merged), report); !r) fail(r.error().message());
  });
  merged = merged_of(mixed);
  const double mixed_key_mb = added_memory_mb([&] {
    if (auto r = emit_merged(std::move(merged), key_order); !r) fail(r.error().message());
  });
  merged = {};
  const double out_mb = static_cast<double>(output.size()) / 1e6;
  const CheckOptions check_options;
  const double check_memory_mb = added_memory_mb([&] {
    if (auto r = check_with_certificate(std::nullopt, std::nullopt, output, check_options, nullptr); !r) {
      fail(r.error().message());
    }
  });

  auto fresh = [&] { work = groups; };
  std::size_t written = 0;
  const double write = bench::best_seconds(repeats, fresh, [&] {
    const DictView view = emit_view(report);
    EmitState state(report, view);
    if (auto fed = feed_groups(state, source_of(work, hints, false)); !fed) fail(fed.error().message());
    auto doc = write_document(std::move(state));
    if (!doc) fail(doc.error().message());
    written = doc->written_len;
  });
  // Report and autofix take turns, so that a busy machine slows both alike.
  double judged = 1e30, fixed = 1e30;
  std::size_t applied = 0;
  for (int i = 0; i < repeats; ++i) {
    judged = std::min(judged, bench::best_seconds(1, fresh, [&] {
                               auto r = emit(work, hints, report, false);
                               if (!r || r->output.size() != output.size()) fail("report emit differs");
                             }));
    fixed = std::min(fixed, bench::best_seconds(1, fresh, [&] {
                              auto r = emit(work, hints, autofix, false);
                              if (!r) fail(r.error().message());
                              applied = r->applied.size();
                            }));
  }
  const double parse = bench::best_seconds(repeats, [&] {
    if (auto r = parse_ags4(output, ParseOptions{}); !r) fail(r.error().message());
  });
  const double check = bench::best_seconds(repeats, [&] {
    auto r = check_with_certificate(std::nullopt, std::nullopt, output, check_options, nullptr);
    if (!r) fail(r.error().message());
  });

  std::printf("output %.1f MB in %zu groups, %zu error rule key(s), autofix applied %zu fix(es)\n", out_mb,
              groups.size(), error_findings, applied);
  std::printf("write phase (intake, writer, built document): %.3f s = %.0f MB/s%s\n", write, out_mb / write,
              written == output.size() ? "" : " (size differs!)");
  std::printf("parse of the written bytes: %.3f s = %.0f MB/s; write phase / parse throughput = %.2fx\n", parse,
              out_mb / parse, parse / write);
  std::printf("report emit:  %.3f s = %.0f MB/s\n", judged, out_mb / judged);
  std::printf("run_check of the same bytes: %.3f s = %.0f MB/s; report emit / check throughput = %.2fx\n", check,
              out_mb / check, check / judged);
  std::printf("autofix emit: %.3f s = %.0f MB/s; autofix / report time = %.2fx\n", fixed, out_mb / fixed,
              fixed / judged);
  auto ratio = [&](double mib) { return mib * 1048576.0 / 1e6 / out_mb; };
  std::printf("memory added by a report emit, input handed over: %.0f MiB = %.2fx the output\n", consumed_mb,
              ratio(consumed_mb));
  std::printf("memory added by a report emit, input borrowed:    %.0f MiB = %.2fx the output\n", borrowed_mb,
              ratio(borrowed_mb));
  std::printf("memory added by emit_merged, merged groups handed over: %.0f MiB = %.2fx the output\n", merged_mb,
              ratio(merged_mb));
  std::printf("memory added by emit_merged, rows in KEY order:         %.0f MiB = %.2fx the output\n",
              merged_key_mb, ratio(merged_key_mb));
  std::printf("emit_merged of shuffled rows: input order %.3f s, KEY order %.3f s = %.2fx the time; memory added "
              "%.2fx and %.2fx the output = %.2fx\n",
              merged_input, merged_key, merged_key / merged_input, ratio(mixed_input_mb), ratio(mixed_key_mb),
              mixed_key_mb / mixed_input_mb);
  std::printf("memory added by run_check of the output:          %.0f MiB = %.2fx the output\n", check_memory_mb,
              ratio(check_memory_mb));
  return 0;
}
