// The free descriptors are counted as the limit and those open make them.

#include "console/ResourceLimits.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// The descriptors open now (the listing's own is not counted).
std::size_t OpenDescriptors() {
  return test::EntriesOf("/proc/self/fd") - 1;
}

// Below a limit of a few blocks of numbers, with one of them open near its top: the exact count
// when more are asked for than are free, and at least as many as asked for otherwise.
TEST(FreeFileHandles, CountsTheNumbersBelowTheLimitThatAreNotOpen) {
  rlimit Old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Old), 0);
  constexpr rlim_t Limit = 3000;
  if (Old.rlim_max < Limit)
    GTEST_SKIP() << "the hard limit on descriptors is below " << Limit;
  rlimit Lowered = Old;
  Lowered.rlim_cur = Limit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Lowered), 0);
  const int High = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(Limit) - 2);
  const std::size_t Open = OpenDescriptors();
  const std::size_t AllFree = FreeFileHandles(Limit);
  const std::size_t SomeFree = FreeFileHandles(10);
  ::close(High);
  const std::size_t AllFreeAfter = FreeFileHandles(Limit);
  ::setrlimit(RLIMIT_NOFILE, &Old);
  ASSERT_EQ(High, static_cast<int>(Limit) - 2);
  EXPECT_EQ(AllFree, Limit - Open);
  EXPECT_EQ(AllFreeAfter, AllFree + 1);
  EXPECT_GE(SomeFree, 10u);
  EXPECT_LE(SomeFree, AllFree);
}

} // namespace
} // namespace padprobe
