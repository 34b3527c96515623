// The JSON readers of an earlier commit, built into bench_json_read beside
// the current ones when it is configured with -DBORELITH_BENCH_BASELINE.
#pragma once

#include <string>

namespace bench {

bool baseline_read_certificate(const std::string& text);
bool baseline_read_dictionary(const std::string& text);
// The baseline readers read the same values as the current ones.
bool baseline_reads_alike(const std::string& certificate, const std::string& dictionary);

}  // namespace bench
