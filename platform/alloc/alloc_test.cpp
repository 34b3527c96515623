// Every allocation the engine makes, including those made inside the
// standard library on its behalf, must come from mimalloc and go back to it.
#include <gtest/gtest.h>
#include <mimalloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>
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

// Running out of memory is an exception the caller can recover from, never
// an abort inside the allocator.
TEST(Allocator, FailedAllocationThrowsBadAlloc) {
  volatile std::size_t impossible = std::size_t{1} << 62;
  EXPECT_THROW(::operator delete(::operator new(impossible)), std::bad_alloc);
  EXPECT_THROW(::operator delete[](::operator new[](impossible)), std::bad_alloc);
  EXPECT_THROW(::operator delete(::operator new(impossible, std::align_val_t{64}), std::align_val_t{64}),
               std::bad_alloc);
  EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](impossible, std::align_val_t{64}, std::nothrow), nullptr);
}

// Under an address-space limit, a container that grows past it throws;
// the process lives on and allocates again once the memory is released.
TEST(Allocator, AddressSpaceLimitEndsInBadAllocNotAbort) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::size_t{1} << 30;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    int code = 1;
    try {
      std::vector<std::unique_ptr<char[]>> held;
      for (;;) held.push_back(std::make_unique_for_overwrite<char[]>(std::size_t{16} << 20));
    } catch (const std::bad_alloc&) {
      code = std::make_unique<std::string>(1000, 'x')->size() == 1000 ? 0 : 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
