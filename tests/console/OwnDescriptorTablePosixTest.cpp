// A thread that takes a descriptor table of its own closes only its copy of the process's
// descriptors: the walk's open folders must stay open for the walk.

#include "console/OwnDescriptorTable.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace
} // namespace padprobe
