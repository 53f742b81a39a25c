// The free descriptors are counted as the limit and those open make them. A thread that takes a
// descriptor table of its own closes only its copy of the process's descriptors: the walk's open
// folders must stay open for the walk.

#include "console/ResourceLimits.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// The thread sanitizer's model of descriptors wants one table: there the thread keeps sharing it.
#if defined(__SANITIZE_THREAD__)
constexpr bool TableIsShared = true;
#else
constexpr bool TableIsShared = false;
#endif

bool IsOpen(int Descriptor) {
  return ::fcntl(Descriptor, F_GETFD) != -1;
}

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

TEST(OwnDescriptorTable, TheThreadKeepsTheStandardStreamsAndOthersKeepTheirFiles) {
  if (TableIsShared)
    GTEST_SKIP() << "the thread sanitizer's model of descriptors wants one table";
  const int Shared = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Shared, 3);
  bool SharedGoneThere = false;
  bool StreamsKept = false;
  int OpenedThere = -1;
  bool OpenedThereIsThere = false;
  std::thread Thread([&] {
    TakeOwnDescriptorTable();
    SharedGoneThere = !IsOpen(Shared) && errno == EBADF;
    StreamsKept = IsOpen(0) && IsOpen(1) && IsOpen(2);
    OpenedThere = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    OpenedThereIsThere = IsOpen(OpenedThere);
  });
  Thread.join();
  EXPECT_TRUE(SharedGoneThere);
  EXPECT_TRUE(StreamsKept);
  EXPECT_TRUE(OpenedThereIsThere);
  // The thread's own table took the lowest number free in it, which the process's has in use.
  EXPECT_EQ(OpenedThere, 3);
  EXPECT_TRUE(IsOpen(Shared));
  ::close(Shared);
}

// Keeping capabilities is the flag the copy is made with: set or not, it stays as it was, and so
// do the ids the thread acts with.
TEST(OwnCredentials, AreThoseOfTheProcessInEveryRespect) {
  const auto Ids = [] {
    return std::array<unsigned, 4>{::getuid(), ::geteuid(), ::getgid(), ::getegid()};
  };
  for (const unsigned long Keep : {1UL, 0UL}) {
    SCOPED_TRACE(Keep);
    ASSERT_EQ(::prctl(PR_SET_KEEPCAPS, Keep, 0, 0, 0), 0);
    int KeptThere = -1;
    std::array<unsigned, 4> IdsThere{};
    std::thread Thread([&] {
      TakeOwnCredentials();
      KeptThere = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
      IdsThere = Ids();
    });
    Thread.join();
    EXPECT_EQ(KeptThere, static_cast<int>(Keep));
    EXPECT_EQ(IdsThere, Ids());
  }
}

} // namespace
} // namespace padprobe
