#include "console/FileStream.h"

#include "audio/MPEGaudio.h"
#include "tests/support/CountingBytes.h"
#include "tests/support/TempDir.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

namespace fs = std::filesystem;

using test::Counting;
using test::CountingAt;

// A byte source in memory in place of a file: Bytes, or the counting pattern without end. It
// counts the requests and the bytes asked of it, and the farthest place one reached. MaxPiece
// makes it give fewer bytes than asked, as a pipe-like file system may.
struct TCountingSource {
  std::vector<std::uint8_t> Bytes;
  bool Endless = false;
  std::size_t MaxPiece = 0;
  std::size_t Requests = 0;
  std::uint64_t BytesGiven = 0;
  std::int64_t Farthest = 0;
  // Where each request started, and how many bytes it asked.
  std::vector<std::pair<std::int64_t, std::size_t>> Asked;

  TReadOnlyFile::TReadFunction Reader() {
    return [this](std::int64_t Offset, std::span<std::uint8_t> Buffer) {
      ++Requests;
      Asked.emplace_back(Offset, Buffer.size());
      Farthest = std::max(Farthest, Offset + static_cast<std::int64_t>(Buffer.size()));
      std::size_t Count = Buffer.size();
      if (MaxPiece > 0)
        Count = std::min(Count, MaxPiece);
      if (!Endless) {
        const auto Size = static_cast<std::int64_t>(Bytes.size());
        Count = Offset >= Size ? 0 : std::min(Count, static_cast<std::size_t>(Size - Offset));
      }
      for (std::size_t I = 0; I < Count; ++I) {
        const std::int64_t At = Offset + static_cast<std::int64_t>(I);
        Buffer[I] = Endless ? CountingAt(At) : Bytes[static_cast<std::size_t>(At)];
      }
      BytesGiven += Count;
      return Count;
    };
  }
};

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

  // Grown past the size read whole: the reads past it still give the new bytes, and those past
  // the bound none.
  ASSERT_TRUE(File.Open(test::Wide(Path)));
  const auto Longer = Counting(300000);
  Dir.Write("grows.mp3", Longer);
  for (const std::int64_t Offset : {0, 30000, 40000, 250000}) {
    SCOPED_TRACE(Offset);
    std::vector<std::uint8_t> Got(3458);
    ASSERT_EQ(File.ReadAt(Offset, Got), Got.size());
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Longer.begin() + Offset));
  }
  ASSERT_EQ(::truncate(Path.c_str(), TReadOnlyFile::ReadBound + 4096), 0);
  std::vector<std::uint8_t> Far(8192);
  EXPECT_EQ(File.ReadAt(TReadOnlyFile::ReadBound - 4096, Far), 4096u);
  EXPECT_EQ(File.ReadAt(TReadOnlyFile::ReadBound, Far), 0u);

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

// Reads through the cache over a source agree with its bytes, for reads at fixed places and for
// runs of blocks (the frame search's further blocks), also when the source gives short pieces.
TEST(ReadOnlyFile, CachedReadsOverASourceMatchItsBytes) {
  for (const std::size_t Size : {0u, 10u, 16385u, 32768u, 32769u, 100000u, 2000000u}) {
    for (const std::size_t Piece : {0u, 1000u, 4096u}) {
      SCOPED_TRACE(testing::Message() << Size << " in pieces of " << Piece);
      TCountingSource Source;
      Source.Bytes = Counting(Size);
      Source.MaxPiece = Piece;
      TReadOnlyFile File;
      File.OpenSource(static_cast<std::int64_t>(Size), Source.Reader());
      std::mt19937 Random(static_cast<std::uint32_t>(Size + Piece));
      const auto Whole = static_cast<std::uint32_t>(Size + 70000);
      for (int Read = 0; Read < 400; ++Read) {
        // Every tenth read starts a run of blocks; the others land anywhere.
        auto Offset = static_cast<std::int64_t>(Random() % Whole);
        const int Run = Read % 10 == 0 ? 40 : 1;
        for (int Block = 0; Block < Run; ++Block) {
          const std::size_t Length = Run > 1 ? 3458 : 1 + Random() % 40000;
          std::vector<std::uint8_t> Got(Length, 0xEE);
          const std::size_t Count = File.ReadAt(Offset, Got);
          const std::size_t Want = Offset >= static_cast<std::int64_t>(Size)
                                       ? 0
                                       : std::min(Length, Size - static_cast<std::size_t>(Offset));
          ASSERT_EQ(Count, Want) << Offset << " " << Length;
          ASSERT_TRUE(std::equal(Got.begin(), Got.begin() + static_cast<std::ptrdiff_t>(Want),
                                 Source.Bytes.begin() + Offset));
          Offset += static_cast<std::int64_t>(Length);
        }
      }
    }
  }
}

// Files read one after another on a thread reuse the window buffers of the ones before: each
// file's reads give its own bytes and counts, never those an earlier, larger or other file left.
TEST(ReadOnlyFile, FilesReadInTurnGiveOnlyTheirOwnBytes) {
  std::mt19937 Random(20270103);
  TReadOnlyFile Reopened;
  for (int Turn = 0; Turn < 60; ++Turn) {
    SCOPED_TRACE(Turn);
    const std::size_t Size = std::array<std::size_t, 5>{100, 5000, 30000, 70000,
                                                        300000}[static_cast<std::size_t>(Turn) % 5];
    TCountingSource Source;
    Source.Bytes.resize(Size);
    for (auto& Byte : Source.Bytes)
      Byte = static_cast<std::uint8_t>(Random());
    // The same file object opened again, or a new one, as each file's analyser has.
    TReadOnlyFile Fresh;
    TReadOnlyFile& File = Turn % 2 == 0 ? Reopened : Fresh;
    File.OpenSource(static_cast<std::int64_t>(Size), Source.Reader());
    for (int Read = 0; Read < 40; ++Read) {
      const auto Offset = static_cast<std::int64_t>(Random() % (Size + 100));
      const std::size_t Length = Read % 4 == 0 ? 3458 : 1 + Random() % 600;
      std::vector<std::uint8_t> Got(Length, 0xEE);
      const std::size_t Want = Offset >= static_cast<std::int64_t>(Size)
                                   ? 0
                                   : std::min(Length, Size - static_cast<std::size_t>(Offset));
      ASSERT_EQ(File.ReadAt(Offset, Got), Want) << Offset << " " << Length;
      ASSERT_TRUE(std::equal(Got.begin(), Got.begin() + static_cast<std::ptrdiff_t>(Want),
                             Source.Bytes.begin() + Offset));
    }
  }
}

// A source that gives bytes without end is read up to the larger of the size seen at the open
// and the bound, never past it; the count of a read is clipped there.
TEST(ReadOnlyFile, ReadsStopAtTheBound) {
  constexpr std::int64_t Bound = TReadOnlyFile::ReadBound;
  struct Case {
    std::int64_t SizeAtOpen;
    std::int64_t Offset;
    std::size_t Length;
    std::size_t Want;
  };
  const auto Cases = std::to_array<Case>({
      {10, 0, 3458, 3458},
      {10, 10, 3458, 3458},
      {10, 1000000, 3458, 3458},
      {10, Bound - 100, 3458, 100},
      {10, Bound - 3458, 3458, 3458},
      {10, Bound - 1, 40000, 1},
      {10, Bound, 3458, 0},
      {10, Bound + 5, 1, 0},
      {0, Bound - 10, 20, 10},
      {Bound + 1000, Bound, 3458, 1000},
      {Bound + 1000, Bound + 1000, 3458, 0},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.SizeAtOpen << " at " << C.Offset);
    TCountingSource Source;
    Source.Endless = true;
    TReadOnlyFile File;
    File.OpenSource(C.SizeAtOpen, Source.Reader());
    std::vector<std::uint8_t> Got(C.Length, 0xEE);
    ASSERT_EQ(File.ReadAt(C.Offset, Got), C.Want);
    for (std::size_t I = 0; I < C.Want; ++I)
      ASSERT_EQ(Got[I], CountingAt(C.Offset + static_cast<std::int64_t>(I))) << I;
    EXPECT_LE(Source.Farthest, std::max(C.SizeAtOpen, Bound));
    EXPECT_EQ(File.Size(), C.SizeAtOpen);
  }
}

// A stream of zero bytes without end, of size 10 at the open: the frame search reads on to the
// bound and ends there, with the verdict of a file without a frame, in a few requests that grow.
TEST(ReadOnlyFile, EndlessZeroBytesGetTheirVerdictAtTheBound) {
  std::size_t Requests = 0;
  std::int64_t Farthest = 0;
  std::uint64_t Given = 0;
  TReadOnlyFile File;
  File.OpenSource(10, [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) {
    ++Requests;
    Farthest = std::max(Farthest, Offset + static_cast<std::int64_t>(Buffer.size()));
    Given += Buffer.size();
    std::fill(Buffer.begin(), Buffer.end(), std::uint8_t{0});
    return Buffer.size();
  });
  TTntFileStream Stream(File);
  TMPEGaudio Audio;
  EXPECT_TRUE(Audio.LoadFromStream(Stream));
  EXPECT_FALSE(Audio.IsValid());
  EXPECT_EQ(Farthest, TReadOnlyFile::ReadBound);
  // Each request asks twice the last, up to the run limit: no 3458-byte read of its own.
  EXPECT_LT(Requests, 10 + TReadOnlyFile::ReadBound / TReadOnlyFile::RunLimit);
  EXPECT_LT(Given, static_cast<std::uint64_t>(TReadOnlyFile::ReadBound) + 65536u);
}

// What the whole analysis asks of the storage: a small file in one request, a larger one in the
// windows it needs, and a scan through a file without audio in requests that double up to the
// run limit.
TEST(ReadOnlyFile, RequestsGrowWithTheRun) {
  struct Case {
    const char* Name;
    std::size_t Size;
    bool Random;
    std::size_t MaxRequests; // before the run reaches its limit
  };
  const auto Cases = std::to_array<Case>({
      {"10 KB of zeros", 10000, false, 1},
      {"32 KiB of zeros", 32768, false, 1},
      {"100 KB of zeros", 100000, false, 6},
      {"2 MB of zeros", 2000000, false, 8},
      {"2 MB of random bytes", 2000000, true, 8},
      {"20 MB of zeros", 20000000, false, 8},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCountingSource Source;
    Source.Bytes.assign(C.Size, 0);
    if (C.Random) {
      std::mt19937 Random(7);
      for (auto& Byte : Source.Bytes)
        Byte = static_cast<std::uint8_t>(Random());
    }
    TReadOnlyFile File;
    File.OpenSource(static_cast<std::int64_t>(C.Size), Source.Reader());
    TTntFileStream Stream(File);
    TMPEGaudio Audio;
    EXPECT_TRUE(Audio.LoadFromStream(Stream));
    // Past the run limit, a request per limit's worth of bytes.
    EXPECT_LE(Source.Requests, C.MaxRequests + C.Size / TReadOnlyFile::RunLimit);
    // No byte is asked twice but for the page a window shares with the next.
    EXPECT_LE(Source.BytesGiven, C.Size + std::size_t{16} * 4096);
  }
}

// A LAME file behind an ID3v2 tag of Padding bytes of padding and Gap zero bytes, with Filler
// zero bytes after its audio: a file of any size whose analysis reads the tag, the first frame and
// the trailing tags. A Title of more than 0 letters ('a' to 'z' over and over) opens the padding.
std::vector<std::uint8_t> TaggedLameFile(std::size_t Padding, std::size_t Filler,
                                         std::size_t Gap = 0, std::size_t Title = 0) {
  const auto Audio = test::ReadAll(fs::path(PADPROBE_TEST_DATA) / "e2e" / "lame_apev2.mp3");
  std::vector<std::uint8_t> Bytes = {'I', 'D', '3', 3, 0, 0};
  for (const int Shift : {21, 14, 7, 0}) // the tag's size, 7 bits a byte
    Bytes.push_back(static_cast<std::uint8_t>((Padding >> Shift) & 0x7F));
  const std::size_t TagStart = Bytes.size();
  Bytes.resize(Bytes.size() + Padding + Gap);
  if (Title > 0) {
    std::vector<std::uint8_t> Frame = {'T', 'I', 'T', '2'};
    for (const int Shift : {24, 16, 8, 0}) // the body: its encoding byte and the letters
      Frame.push_back(static_cast<std::uint8_t>(((Title + 1) >> Shift) & 0xFF));
    Frame.insert(Frame.end(), {0, 0, 0});
    for (std::size_t I = 0; I < Title; ++I)
      Frame.push_back(static_cast<std::uint8_t>('a' + I % 26));
    std::copy(Frame.begin(), Frame.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(TagStart));
  }
  // The APE tag and its footer stay last, as the file has them, behind the filler.
  constexpr std::size_t AudioEnd = 9194;
  Bytes.insert(Bytes.end(), Audio.begin(), Audio.begin() + AudioEnd);
  Bytes.resize(Bytes.size() + Filler);
  Bytes.insert(Bytes.end(), Audio.begin() + AudioEnd, Audio.end());
  return Bytes;
}

// What the whole analysis asks where a request is dear and where it is cheap: on a network or
// FUSE file system a file of up to 128 KiB in one request, a larger one in a head that holds a
// tag without a picture and the first frame and a tail that holds the trailing tags, and no more
// bytes than those; on a local disk the small windows that read the least, the tail's one request
// holding the trailing tags and the last block in front of them. Windows start where their first
// read does, not at a page: warm, every byte asked is a byte copied.
TEST(ReadOnlyFile, RequestsAreShapedByWhatTheyCost) {
  struct Case {
    const char* Name;
    std::size_t Padding;
    std::size_t Filler;
    TRequestCost Cost;
    std::size_t Requests;
    std::uint64_t MaxBytes; // 0: read whole
    std::size_t Gap = 0;
  };
  constexpr std::uint64_t KiB = 1024;
  const auto Cases = std::to_array<Case>({
      {"9 KB, dear", 0, 0, TRequestCost::Dear, 1, 0},
      {"9 KB, cheap", 0, 0, TRequestCost::Cheap, 1, 0},
      {"70 KB behind a tag of 20 KB, dear", 20000, 40000, TRequestCost::Dear, 1, 0},
      {"70 KB behind a tag of 20 KB, cheap", 20000, 40000, TRequestCost::Cheap, 3, 20 * KiB},
      {"128 KiB, dear", 20000, TReadOnlyFile::DearWholeSize - 20000 - 9334 - 10, TRequestCost::Dear,
       1, 0},
      // The head holds the tag and the first frame; the tail the APE tag and the ID3v1 tag.
      {"1 MB behind a tag of 10 KB, dear", 10000, 1000000, TRequestCost::Dear, 2, 20 * KiB},
      {"1 MB behind a tag of 10 KB, cheap", 10000, 1000000, TRequestCost::Cheap, 3, 20 * KiB},
      // Behind a larger tag the first frame costs a request of its own, and a local load.
      {"1 MB behind a tag of 40 KB, dear", 40000, 1000000, TRequestCost::Dear, 3, 36 * KiB},
      // Behind a larger tag and the bytes of a block, the frame in the next block comes with the
      // first request behind the tag.
      {"1 MB behind a tag of 40 KB and 3 KB, dear", 40000, 1000000, TRequestCost::Dear, 3, 36 * KiB,
       3000},
      {"1 MB behind a tag of 40 KB and 3 KB, cheap", 40000, 1000000, TRequestCost::Cheap, 3,
       20 * KiB, 3000},
      {"1 MB behind a tag of 40 KB, cheap", 40000, 1000000, TRequestCost::Cheap, 3, 20 * KiB},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCountingSource Source;
    Source.Bytes = TaggedLameFile(C.Padding, C.Filler, C.Gap);
    TReadOnlyFile File;
    File.OpenSource(static_cast<std::int64_t>(Source.Bytes.size()), Source.Reader(), C.Cost);
    TTntFileStream Stream(File);
    TMPEGaudio Audio;
    ASSERT_TRUE(Audio.LoadFromStream(Stream));
    EXPECT_EQ(Source.Requests, C.Requests);
    if (C.MaxBytes > 0) {
      EXPECT_LE(Source.BytesGiven, C.MaxBytes);
    } else if (C.Cost == TRequestCost::Dear) {
      // A dear whole read asks no buffer much larger than the file.
      EXPECT_LE(Source.Farthest,
                static_cast<std::int64_t>(Source.Bytes.size()) + std::int64_t{2} * 4096);
    }
  }
}

// Analyses the source's bytes through a file over it, on storage whose requests cost Cost and
// whose bytes may be at hand; gives what it found (the encoder, the signature, the ID3v2 title),
// empty where it found no audio. The file is closed on return, so its start teaches the thread.
ByteString FoundThrough(TCountingSource& Source, TRequestCost Cost, bool AtHand) {
  TReadOnlyFile File;
  File.OpenSource(static_cast<std::int64_t>(Source.Bytes.size()), Source.Reader(), Cost, AtHand);
  TTntFileStream Stream(File);
  TMPEGaudio Audio;
  if (!Audio.LoadFromStream(Stream) || !Audio.IsValid())
    return {};
  return Audio.EncoderName() + "/" + Audio.SignatureText + "/" + Audio.ID3v2Reader.Title;
}

// Where the bytes are at hand, the load at a file's start asks only what the reads at the start
// of the thread's last file reached: behind a tag that ends far on (a picture), a few hundred
// bytes rather than the whole head load. A file whose start needs more goes on by the head load
// in one more request, and teaches the next file. Storage that is not at hand, or dear, gets the
// whole head load; every verdict is the same.
TEST(ReadOnlyFile, AtHandTheStartAsksWhatTheLastFileReached) {
  const auto FarTag = TaggedLameFile(40000, 1000000);
  const auto Letters = ByteString("abcdefghijklmnopqrstuvwxyz");
  // A title longer than what the last file's start needed: the reads run on past the load.
  const auto NearTag = TaggedLameFile(2000, 1000000, 0, 1500);
  struct Step {
    const char* Name;
    const std::vector<std::uint8_t>* Bytes;
    bool AtHand;
    TRequestCost Cost;
    std::size_t MinFirst; // the first request's size at the start, at least and at most
    std::size_t MaxFirst;
    std::size_t StartRequests; // requests in the first head load's bytes
  };
  constexpr auto Head = static_cast<std::size_t>(8192);
  const auto Steps = std::to_array<Step>({
      // Whole loads, as the verdicts to match.
      {"near tag, not at hand", &NearTag, false, TRequestCost::Cheap, Head, Head, 1},
      // Teaches the thread what a far tag's start needs: its header and the padding's first
      // frame header.
      {"far tag", &FarTag, true, TRequestCost::Cheap, 1, Head, 1},
      {"far tag again", &FarTag, true, TRequestCost::Cheap, 20, 512, 1},
      {"far tag, not at hand", &FarTag, false, TRequestCost::Cheap, Head, Head, 1},
      {"far tag, dear", &FarTag, true, TRequestCost::Dear, TReadOnlyFile::DearHeadLoad,
       TReadOnlyFile::DearHeadLoad, 1},
      // The dear file taught nothing: the cheap one after it still asks little, and needs more.
      {"near tag", &NearTag, true, TRequestCost::Cheap, 20, 512, 2},
      // It taught the tag and the first block behind it.
      {"near tag again", &NearTag, true, TRequestCost::Cheap, 2010 + 3458, 6144, 1},
  });
  ByteString FarReference;
  ByteString NearReference;
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Name);
    TCountingSource Source;
    Source.Bytes = *S.Bytes;
    const ByteString Found = FoundThrough(Source, S.Cost, S.AtHand);
    ASSERT_FALSE(Found.empty());
    ByteString& Reference = S.Bytes == &FarTag ? FarReference : NearReference;
    if (Reference.empty())
      Reference = Found;
    EXPECT_EQ(Found, Reference);
    EXPECT_EQ(Found.find(Letters) != ByteString::npos, S.Bytes == &NearTag);
    ASSERT_FALSE(Source.Asked.empty());
    EXPECT_EQ(Source.Asked.front().first, 0);
    EXPECT_GE(Source.Asked.front().second, S.MinFirst);
    EXPECT_LE(Source.Asked.front().second, S.MaxFirst);
    const auto InHead = std::count_if(Source.Asked.begin(), Source.Asked.end(), [](auto A) {
      return A.first < static_cast<std::int64_t>(Head);
    });
    EXPECT_EQ(static_cast<std::size_t>(InHead), S.StartRequests);
  }
}

// A tag tells where it ends: at hand, the load in front of that place (the frame header behind a
// picture) asks through the block behind the tag and no further, and the block needs no request
// of its own; from storage, and where requests are dear, the whole head load.
TEST(ReadOnlyFile, AtHandTheLoadInFrontOfATagsEndAsksThroughItsFirstBlock) {
  constexpr std::size_t Padding = 32000;
  constexpr std::size_t Title = 30000; // the picture's stand-in
  const auto Bytes = TaggedLameFile(Padding, 1000000, 0, Title);
  constexpr auto TagEnd = static_cast<std::int64_t>(10 + Padding);
  constexpr auto BehindTitle = static_cast<std::int64_t>(10 + 10 + Title + 1);
  constexpr auto Through =
      static_cast<std::size_t>(TagEnd - BehindTitle) + TReadOnlyFile::BlockBehindTag;
  struct Case {
    const char* Name;
    bool AtHand;
    TRequestCost Cost;
    std::size_t Asked; // by the load at the frame header behind the title
  };
  const auto Cases = std::to_array<Case>({
      {"at hand", true, TRequestCost::Cheap, Through},
      {"not at hand", false, TRequestCost::Cheap, 8192},
      {"dear", true, TRequestCost::Dear, TReadOnlyFile::DearHeadLoad},
  });
  ByteString Reference;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCountingSource Source;
    Source.Bytes = Bytes;
    const ByteString Found = FoundThrough(Source, C.Cost, C.AtHand);
    ASSERT_FALSE(Found.empty());
    if (Reference.empty())
      Reference = Found;
    EXPECT_EQ(Found, Reference);
    std::vector<std::pair<std::int64_t, std::size_t>> Behind;
    std::copy_if(Source.Asked.begin(), Source.Asked.end(), std::back_inserter(Behind),
                 [&](auto A) { return A.first >= BehindTitle && A.first < TagEnd + 65536; });
    ASSERT_EQ(Behind.size(), 1u);
    EXPECT_EQ(Behind.front().first, BehindTitle);
    EXPECT_EQ(Behind.front().second, C.Asked);
  }
}

// The open asks the file system what a request costs: a file that a network or FUSE file system
// holds is read whole at its first read, so a change to its tail made after that read is not
// seen; on a local one the tail is a request of its own, which sees it.
TEST(ReadOnlyFile, OpenTellsDearFileSystemsByTheirType) {
  struct Case {
    const char* Name;
    std::int64_t Type;
    bool Whole;
  };
  const auto Cases = std::to_array<Case>({
      {"ext4", 0xEF53, false},
      {"tmpfs", 0x01021994, false},
      {"fuse", 0x65735546, true},
      {"nfs", 0x6969, true},
      {"cifs", 0xFF534D42, true},
      {"smb2", 0xFE534D42, true},
      {"9p", 0x01021997, true},
      {"ceph", 0x00C36400, true},
  });
  static std::int64_t Told = 0;
  FileSystemTypeForTests = [](int) { return Told; };
  const test::TempDir Dir;
  constexpr std::size_t Size = 100000;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Told = C.Type;
    const auto Path = Dir.Write("f.mp3", std::vector<std::uint8_t>(Size, 1));
    TReadOnlyFile File;
    ASSERT_TRUE(File.Open(test::Wide(Path)));
    std::array<std::uint8_t, 10> Head{};
    ASSERT_EQ(File.ReadAt(0, Head), Head.size());
    {
      std::fstream Change(Path, std::ios::in | std::ios::out | std::ios::binary);
      Change.seekp(static_cast<std::streamoff>(Size - 128));
      Change.put(2);
    }
    std::array<std::uint8_t, 128> Tail{};
    ASSERT_EQ(File.ReadAt(Size - 128, Tail), Tail.size());
    EXPECT_EQ(Tail[0], C.Whole ? 1 : 2);
  }
  FileSystemTypeForTests = nullptr;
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
