#include "console/BeforeStorageWait.h"
#include "console/FileStream.h"
#include "console/RequestCost.h"
#include "tests/support/CountingBytes.h"
#include "tests/support/TempDir.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

namespace fs = std::filesystem;

// Whether the page cache holds the first page of the file.
bool FirstPageResident(const fs::path& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  void* Map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, Fd, 0);
  ::close(Fd);
  if (Map == MAP_FAILED)
    return true;
  unsigned char Resident = 1;
  const bool Told = ::mincore(Map, 4096, &Resident) == 0;
  ::munmap(Map, 4096);
  return !Told || (Resident & 1) != 0;
}

// What the work saw when it ran: how often, and whether the first page of the file was then in
// memory (a work that runs before the read that waits sees it missing).
int Runs = 0;
bool PageThere = false;
fs::path Watched;
bool Work() {
  ++Runs;
  PageThere = FirstPageResident(Watched);
  return true;
}

// The bytes the process's reads have given so far; reading them counts too, a line or two.
std::uint64_t BytesReadSoFar() {
  std::ifstream Io("/proc/self/io");
  std::string Name;
  std::uint64_t Count = 0;
  while (Io >> Name >> Count) {
    if (Name == "rchar:")
      return Count;
  }
  return 0;
}

constexpr std::size_t Size = 200000;

struct TLoad {
  bool Opened = false;
  bool Ran = false;
  bool AtHand = false;
  bool BytesRight = true;
  // What the read of the file's head copied.
  std::uint64_t HeadCopied = 0;
};

// Opens the file with the work pending and reads its head, its end and past its end, as the
// analysis does.
TLoad Load(const fs::path& Path, const std::vector<std::uint8_t>& Bytes) {
  TLoad Result;
  const TBeforeStorageWait Waits(Work);
  TReadOnlyFile File;
  Result.Opened = File.Open(Wide(Path));
  if (Result.Opened) {
    std::array<std::uint8_t, 10> Head{};
    std::array<std::uint8_t, 128> End{};
    std::array<std::uint8_t, 16> Past{};
    const std::uint64_t Before = BytesReadSoFar();
    const bool HeadRead = File.ReadAt(0, Head) == Head.size();
    Result.HeadCopied = BytesReadSoFar() - Before;
    Result.BytesRight = HeadRead && std::equal(Head.begin(), Head.end(), Bytes.begin()) &&
                        File.ReadAt(Size - End.size(), End) == End.size() &&
                        std::equal(End.begin(), End.end(), Bytes.end() - End.size()) &&
                        File.ReadAt(Size, Past) == 0;
  }
  Result.Ran = Waits.Ran();
  Result.AtHand = Waits.OpenedAtHand();
  return Result;
}

// A warm local file is opened and read with the work still pending, its end told by a short
// read at hand, and its head read for only what the reads at the start of the file before it
// reached (the same file, its first ten bytes); a file not at hand, or on storage where every
// request is a round trip, or one that fails to open, gets the work first, once, before the call
// that waits.
TEST(BeforeStorageWait, WorkRunsOnlyBeforeACallThatWouldWait) {
  const TempDir Dir;
  const auto Bytes = Counting(Size);
  const auto Path = Dir.Write("f.mp3", Bytes);
  Watched = Path;

  // A lookup from the cache alone may miss now and then for no fault of the file (a rename or a
  // mount elsewhere meanwhile): a warm load is tried a few times.
  (void)test::ReadAll(Path);
  (void)Load(Path, Bytes); // teaches the thread what the file's start needs
  TLoad Warm;
  for (int Try = 0; Try < 5 && (Try == 0 || Warm.Ran || !Warm.AtHand); ++Try) {
    Runs = 0;
    Warm = Load(Path, Bytes);
    EXPECT_TRUE(Warm.Opened && Warm.BytesRight);
  }
  EXPECT_FALSE(Warm.Ran);
  EXPECT_TRUE(Warm.AtHand);
  EXPECT_EQ(Runs, 0);
  EXPECT_LE(Warm.HeadCopied, 1024u);

  FileSystemTypeForTests = [](int) -> std::int64_t { return 0x65735546; }; // FUSE
  Runs = 0;
  const auto Dear = Load(Path, Bytes);
  FileSystemTypeForTests = nullptr;
  EXPECT_TRUE(Dear.Opened && Dear.BytesRight);
  EXPECT_TRUE(Dear.Ran);
  EXPECT_FALSE(Dear.AtHand);
  EXPECT_EQ(Runs, 1);

  Runs = 0;
  const auto Missing = Load(Dir.Path() / "none.mp3", Bytes);
  EXPECT_FALSE(Missing.Opened);
  EXPECT_TRUE(Missing.Ran);
  EXPECT_EQ(Runs, 1);

  // Its pages dropped from memory, the file's first read waits for the disk: the work runs
  // before it, while the page is still missing.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  ::fdatasync(Fd);
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(Fd);
  if (FirstPageResident(Path))
    GTEST_SKIP() << "this file system keeps its pages in memory";
  Runs = 0;
  const auto Cold = Load(Path, Bytes);
  EXPECT_TRUE(Cold.Opened && Cold.BytesRight);
  EXPECT_TRUE(Cold.Ran);
  EXPECT_EQ(Runs, 1);
  EXPECT_FALSE(PageThere);
  // From storage, a request costs more than its bytes: the whole head load.
  EXPECT_GE(Cold.HeadCopied, 8192u);
}

} // namespace
} // namespace padprobe::test
