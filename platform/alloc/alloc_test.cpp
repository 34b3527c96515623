// Every allocation the engine makes, including those made inside the
// standard library on its behalf, must come from mimalloc and go back to it.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Allocator, NewAndStandardContainersLiveInTheMimallocHeap) {
  auto boxed = std::make_unique<int>(7);
  EXPECT_TRUE(mi_is_in_heap_region(boxed.get()));
  std::string s(1000, 'x');
  EXPECT_TRUE(mi_is_in_heap_region(s.data()));
  std::vector<double> v(4096);
  EXPECT_TRUE(mi_is_in_heap_region(v.data()));
  // Strings grown by library code that is compiled into libstdc++ itself.
  std::ostringstream out;
  for (int i = 0; i < 500; ++i) out << "cell" << i << ',';
  std::string grown = out.str();
  EXPECT_TRUE(mi_is_in_heap_region(grown.data()));
  auto shared = std::make_shared<std::string>(200, 'y');
  EXPECT_TRUE(mi_is_in_heap_region(shared.get()));
}

TEST(Allocator, ManyMixedAllocationsRoundTrip) {
  // Allocate through containers, node maps and library-grown strings, free in
  // a different order; a mismatch of allocators would crash here.
  std::map<std::string, std::vector<std::string>> groups;
  for (int round = 0; round < 20; ++round) {
    for (int g = 0; g < 200; ++g) {
      auto& rows = groups["G" + std::to_string(g)];
      for (int r = 0; r < 50; ++r) rows.push_back(std::to_string(round * r) + std::string(r % 40, 'z'));
    }
    if (round % 3 == 2) groups.clear();
  }
  auto big = std::make_unique<char[]>(64u << 20);
  big[0] = 1;
  EXPECT_TRUE(mi_is_in_heap_region(big.get()));
  SUCCEED();
}

}  // namespace
