// Transport throughput: pack and unpack of a ~50 MB AGS4-like text file
// against the zstd command-line tool at the same level (the goal: within
// 10%), and the time of lock and unlock at the default work factor.
//
//   transport_bench [size_mb=50] [level=9] [log_n=18]
#include <borelith/platform/staged_write.h>
#include <borelith/transport/transport.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The shortest wall time of `runs` calls of `work`, or 1e300 when `runs` is 0. `work` hands its
// results out through its captures.
double best_of(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Runs a command; with `discard`, its standard output goes to /dev/null.
void run_or_die(const std::vector<std::string>& argv, bool discard = false) {
  // Flushed before forking: in the child, freopen closes stdout and would flush a copy of the
  // parent's buffered output a second time.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child exits with 126 when it cannot redirect stdout and with 127 when execvp fails.
    // `_exit` skips the flushing of stdio buffers copied from the parent.
    if (discard && !std::freopen("/dev/null", "wb", stdout)) ::_exit(126);
    std::vector<char*> args;
    // execvp takes non-const pointers; the strings in `argv` outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal, a non-zero status, or a missing `zstd` (status 127) stops the whole benchmark with
  // status 1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "command failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
}

template <class T>
T must(borelith::Expected<T, borelith::TransportError> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// Builds an AGS4-like text: four header rows of one SAMP group, then DATA rows until `size` is
// reached. The last row may go past `size` by up to one line. The xorshift generator has a fixed
// seed, so a given binary writes the same text on every run.
std::string ags4_like_text(std::size_t size) {
  std::string out = "\"GROUP\",\"SAMP\"\r\n";
  out += "\"HEADING\",\"LOCA_ID\",\"SAMP_TOP\",\"SAMP_REF\",\"SAMP_TYPE\",\"SAMP_ID\",\"SAMP_BASE\",\"SAMP_REM\"\r\n";
  out += "\"UNIT\",\"\",\"m\",\"\",\"\",\"\",\"m\",\"\"\r\n\"TYPE\",\"ID\",\"2DP\",\"X\",\"PA\",\"ID\",\"2DP\",\"X\"\r\n";
  static const char* kTypes[] = {"B", "D", "U", "W", "ES", "LB"};
  static const char* kRemarks[] = {"", "Disturbed", "Recovery 80%", "Odour noted", "Sample lost in transit", ""};
  std::uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  char line[512];
  for (std::uint64_t row = 0; out.size() < size; ++row) {
    // Gives 40 rows per hole: rows 0 to 39 go under BH0000 and row 40 starts BH0001. For row 41,
    // top = 1 × 0.5 plus 0.00 to 0.49, and base = top + 0.45.
    const unsigned hole = static_cast<unsigned>(row / 40);
    const double top = static_cast<double>(row % 40) * 0.5 + static_cast<double>(next() % 50) / 100.0;
    std::snprintf(line, sizeof line, "\"DATA\",\"BH%04u\",\"%.2f\",\"%llu\",\"%s\",\"BH%04u-%llu\",\"%.2f\",\"%s\"\r\n",
                  hole, top, static_cast<unsigned long long>(next() % 1000), kTypes[next() % 6], hole,
                  static_cast<unsigned long long>(row % 40), top + 0.45, kRemarks[next() % 6]);
    out += line;
  }
  return out;
}

// Throughput in MB of 10^6 bytes per second, over the byte count the caller gives.
void report(const char* what, double seconds, std::size_t bytes) {
  std::printf("  %-44s %8.3f s  %8.1f MB/s\n", what, seconds, static_cast<double>(bytes) / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const int level = argc > 2 ? std::atoi(argv[2]) : 9;
  const int log_n = argc > 3 ? std::atoi(argv[3]) : 18;
  const int runs = 5;
  const int fast_runs = 15;  // for the quick steps, where noise weighs more

  // The folder name includes the process id, so two runs at once do not share files.
  const auto dir = std::filesystem::temp_directory_path() / ("borelith-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string src = (dir / "input.ags").string();
  // For example, the default of 50 gives 50,000,000 bytes.
  const std::string text = ags4_like_text(size_mb * 1000 * 1000);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // zstd or pack_file reads it.
  std::ofstream(src, std::ios::binary) << text;
  // For example, level 9 gives "-9".
  const std::string lvl = "-" + std::to_string(level);

  std::printf("input: %zu bytes of AGS4-like text, zstd level %d, best of %d (quick steps: %d)\n", text.size(), level,
              runs, fast_runs);

  std::string packed;
  // Pack runs first, because the unpack runs read the `packed` it leaves behind.
  const double pack_mem = best_of(runs, [&] { packed = must(borelith::pack_bytes(text, level)); });
  std::string unpacked;
  const double unpack_mem = best_of(fast_runs, [&] { unpacked = must(borelith::unpack_bytes(packed)); });
  // Compared before any file timing, so the file steps start from a proven round trip.
  if (unpacked != text) {
    std::fprintf(stderr, "round trip changed the bytes\n");
    return 1;
  }
  std::printf("packed: %zu bytes (ratio %.4f)\n\n", packed.size(), static_cast<double>(packed.size()) / text.size());

  const std::string ours_zst = (dir / "ours.zst").string(), ours_out = (dir / "ours.out").string();
  const std::string cli_zst = (dir / "cli.zst").string(), cli_out = (dir / "cli.out").string();
  // pack_file must run before unpack_file, which reads the ours.zst file it writes.
  const double pack_file = best_of(runs, [&] { must(borelith::pack_file(src, ours_zst, level)); });
  const double unpack_file = best_of(fast_runs, [&] { must(borelith::unpack_file(ours_zst, ours_out)); });
  // Writes the same bytes to the same path as unpack_file, so that part of unpack_file's time can
  // be shown on its own.
  const double staged = best_of(fast_runs, [&] {
    if (!borelith::staged_write_io(ours_out, text)) std::exit(1);
  });
  // `-f` lets each run overwrite the cli.zst of the run before.
  const double cli_pack = best_of(runs, [&] { run_or_die({"zstd", "-q", "-f", lvl, src, "-o", cli_zst}); });
  const double cli_pack_st =
      best_of(runs, [&] { run_or_die({"zstd", "-q", "-f", "--single-thread", lvl, src, "-o", cli_zst}); });
  const double cli_unpack = best_of(fast_runs, [&] { run_or_die({"zstd", "-d", "-q", "-f", cli_zst, "-o", cli_out}); });
  // With `-c` and stdout discarded, no output file is written, so this time leaves out writing to
  // disk.
  const double cli_pack_null = best_of(runs, [&] { run_or_die({"zstd", "-q", "-c", lvl, src}, true); });
  const double cli_unpack_null = best_of(fast_runs, [&] { run_or_die({"zstd", "-d", "-q", "-c", cli_zst}, true); });

  std::printf("pack (throughput over the input size)\n");
  report("pack_bytes, in memory", pack_mem, text.size());
  report("pack_file, file to file", pack_file, text.size());
  report("zstd CLI, file to file", cli_pack, text.size());
  report("zstd CLI --single-thread, file to file", cli_pack_st, text.size());
  report("zstd CLI, file to /dev/null", cli_pack_null, text.size());
  std::printf("  time ratio pack_bytes / CLI to /dev/null: %.3f\n", pack_mem / cli_pack_null);
  std::printf("  time ratio pack_file / CLI file to file:  %.3f\n\n", pack_file / cli_pack);

  std::printf("unpack (throughput over the output size)\n");
  report("unpack_bytes, in memory", unpack_mem, text.size());
  report("unpack_file, file to file", unpack_file, text.size());
  report("zstd CLI -d, file to file", cli_unpack, text.size());
  report("zstd CLI -d, file to /dev/null", cli_unpack_null, text.size());
  std::printf("  time ratio unpack_bytes / CLI to /dev/null: %.3f\n", unpack_mem / cli_unpack_null);
  std::printf("  time ratio unpack_file / CLI file to file:  %.3f\n", unpack_file / cli_unpack);
  report("of which: staged write (write, fsync, rename)", staged, text.size());
  std::printf("\n");

  std::printf("lock and unlock at log_n %d (scrypt dominates)\n", log_n);
  std::string envelope;
  const double lock_small = best_of(runs, [&] {
    // Seals a single byte, so the time is almost all scrypt at this log_n. The cast keeps only the
    // low 8 bits, so 18 stays 18.
    envelope = must(borelith::encrypt_passphrase("x", "bench passphrase", static_cast<std::uint8_t>(log_n)));
  });
  const double unlock_small =
      best_of(runs, [&] { must(borelith::decrypt_passphrase(envelope, "bench passphrase")); });
  std::printf("  %-44s %8.3f s\n", "seal 1 byte", lock_small);
  std::printf("  %-44s %8.3f s\n", "open 1 byte", unlock_small);
  const std::string locked = (dir / "input.ags.age").string();
  // Writes input.ags.age from the source; unlock_file then reads it back into ours.out, replacing
  // what the earlier steps wrote there.
  const double lock_file = best_of(runs, [&] {
    must(borelith::lock_file(src, locked, "bench passphrase", level, static_cast<std::uint8_t>(log_n)));
  });
  const double unlock_file =
      best_of(runs, [&] { must(borelith::unlock_file(locked, ours_out, "bench passphrase")); });
  report("lock_file (pack + seal), file to file", lock_file, text.size());
  report("unlock_file (open + unpack), file to file", unlock_file, text.size());

  // Reached only on success; any exit before this line leaves the folder in place.
  std::filesystem::remove_all(dir);
  return 0;
}
