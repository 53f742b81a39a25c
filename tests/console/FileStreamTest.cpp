#include "console/FileStream.h"

#include "tests/support/TempDir.h"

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
  for (const std::size_t Size : {0u, 5u, 3458u, 16384u, 16385u, 50000u}) {
    SCOPED_TRACE(Size);
    const auto Bytes = Counting(Size);
    TReadOnlyFile File;
    ASSERT_TRUE(File.Open(test::Wide(Dir.Write("f" + std::to_string(Size), Bytes))));
    const std::int64_t Offsets[] = {0,
                                    1,
                                    10,
                                    3457,
                                    16383,
                                    16384,
                                    static_cast<std::int64_t>(Size) - 128,
                                    static_cast<std::int64_t>(Size) - 3586,
                                    static_cast<std::int64_t>(Size),
                                    static_cast<std::int64_t>(Size) + 5,
                                    -1};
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
