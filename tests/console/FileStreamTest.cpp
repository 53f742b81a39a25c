#include "console/FileStream.h"

#include "tests/support/TempDir.h"

#include <array>
#include <filesystem>
#include <numeric>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

std::vector<std::uint8_t> Counting(std::size_t Size) {
  std::vector<std::uint8_t> Bytes(Size);
  for (std::size_t I = 0; I < Size; ++I)
    Bytes[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
  return Bytes;
}

TEST(ReadOnlyFile, OpensOnlyRegularFiles) {
  const test::TempDir Dir;
  Dir.Write("f.mp3", Counting(10));
  const auto Fifo = Dir.Path() / "fifo.mp3";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  TReadOnlyFile File;
  EXPECT_TRUE(File.Open(test::Wide(Dir.Path() / "f.mp3")));
  EXPECT_EQ(File.Size(), 10);
  EXPECT_FALSE(File.Open(test::Wide(Fifo)));
  EXPECT_FALSE(File.Open(test::Wide(Dir.Path())));
  EXPECT_FALSE(File.Open(u"/dev/zero"));
  EXPECT_FALSE(File.Open(test::Wide(Dir.Path() / "missing.mp3")));
  EXPECT_FALSE(File.Open(u""));
  EXPECT_THROW(TTntFileStream(test::Wide(Dir.Path() / "missing.mp3")), std::runtime_error);
}

// Reads at many places, of many lengths, through the cache agree with the bytes on disk.
TEST(ReadOnlyFile, CachedReadsMatchTheFile) {
  const test::TempDir Dir;
  for (const std::size_t Size : {0u, 5u, 3458u, 4096u, 8191u, 16384u, 16385u, 50000u}) {
    SCOPED_TRACE(Size);
    const auto Bytes = Counting(Size);
    TReadOnlyFile File;
    ASSERT_TRUE(File.Open(test::Wide(Dir.Write("f" + std::to_string(Size), Bytes))));
    const auto Offsets = std::to_array<std::int64_t>(
        {0, 1, 10, 3457, 4095, 4096, 8190, 12000, 16383, 16384,
         static_cast<std::int64_t>(Size) - 128, static_cast<std::int64_t>(Size) - 3586,
         static_cast<std::int64_t>(Size), static_cast<std::int64_t>(Size) + 5, -1});
    for (const auto Offset : Offsets) {
      for (const std::size_t Length : {1u, 10u, 128u, 3458u, 20000u}) {
        std::vector<std::uint8_t> Got(Length, 0xEE);
        const std::size_t Count = File.ReadAt(Offset, Got);
        const std::size_t Want = Offset < 0 || Offset >= static_cast<std::int64_t>(Size)
                                     ? 0
                                     : std::min(Length, Size - static_cast<std::size_t>(Offset));
        ASSERT_EQ(Count, Want) << Offset << " " << Length;
        if (Want > 0) {
          ASSERT_TRUE(std::equal(Got.begin(), Got.begin() + static_cast<std::ptrdiff_t>(Want),
                                 Bytes.begin() + Offset));
        }
      }
    }
  }
}

// A read gives what the file holds now, past the size seen at the open; the positions still
// come from that size.
TEST(ReadOnlyFile, ReadsAreNotCappedAtTheSizeSeenAtTheOpen) {
  const test::TempDir Dir;
  const auto Path = Dir.Write("grows.mp3", Counting(10));
  TReadOnlyFile File;
  ASSERT_TRUE(File.Open(test::Wide(Path)));
  const auto Grown = Counting(30000);
  Dir.Write("grows.mp3", Grown);
  EXPECT_EQ(File.Size(), 10);
  for (const std::int64_t Offset : {0, 10, 4096, 20000}) {
    SCOPED_TRACE(Offset);
    std::vector<std::uint8_t> Got(3458);
    ASSERT_EQ(File.ReadAt(Offset, Got), Got.size());
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Grown.begin() + Offset));
  }

  // A pseudo-file shows size 0 and holds bytes.
  ASSERT_TRUE(File.Open(u"/proc/self/environ"));
  EXPECT_EQ(File.Size(), 0);
  std::vector<std::uint8_t> Got(64);
  EXPECT_GT(File.ReadAt(0, Got), 0u);
}

// A file replaced under its name after the open: every read still comes from the file that was
// opened, never a mix of the two.
TEST(ReadOnlyFile, ReadsComeFromTheFileThatWasOpened) {
  const test::TempDir Dir;
  const auto Old = Counting(60000);
  const auto Path = Dir.Write("f.mp3", Old);
  TReadOnlyFile File;
  ASSERT_TRUE(File.Open(test::Wide(Path)));
  std::vector<std::uint8_t> Head(10);
  ASSERT_EQ(File.ReadAt(0, Head), Head.size());
  const auto Other = Dir.Write("other.mp3", std::vector<std::uint8_t>(60000, 0xAB));
  std::filesystem::rename(Other, Path);
  for (const std::int64_t Offset : {std::int64_t{0}, std::int64_t{30000}, std::int64_t{59872}}) {
    std::vector<std::uint8_t> Got(128);
    ASSERT_EQ(File.ReadAt(Offset, Got), Got.size());
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Old.begin() + Offset)) << Offset;
  }
}

TEST(TntFileStream, SeekAndReadOverMemory) {
  const auto Bytes = Counting(100);
  TTntFileStream Stream{ByteSpan(Bytes)};
  std::array<std::uint8_t, 8> Got{};
  EXPECT_EQ(Stream.Size(), 100);
  EXPECT_EQ(Stream.Seek(-8, TSeekOrigin::End), 92);
  EXPECT_EQ(Stream.Read(Got), 8u);
  EXPECT_EQ(Got[0], Bytes[92]);
  EXPECT_EQ(Stream.Position(), 100);
  EXPECT_EQ(Stream.Read(Got), 0u);
  EXPECT_EQ(Stream.Seek(-101, TSeekOrigin::End), -1);
  EXPECT_EQ(Stream.Position(), 100);
  EXPECT_EQ(Stream.Seek(200, TSeekOrigin::Beginning), 200);
  EXPECT_EQ(Stream.Read(Got), 0u);
  EXPECT_EQ(Stream.Seek(-150, TSeekOrigin::Current), 50);
}

} // namespace
} // namespace padprobe
