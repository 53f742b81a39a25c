#include "audio/MPEGaudio.h"

#include "tests/support/FrameFixtures.h"
#include "tests/support/TagFixtures.h"
#include "tests/support/TempDir.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using test::ByteVector;
using test::HeaderFields;
using test::Join;

// MPEG-1 Layer III, 32 kbit/s, 44100 Hz: 104-byte frames, so a signature reach of 520 bytes.
constexpr HeaderFields Slow{.BitRateIndex = 1, .Original = false};

// Frames back to back over Count bytes in all, each a header and zero bytes, or with Busy a
// byte other than zero right after the header.
ByteVector Frames(const HeaderFields& F, std::size_t Count, bool Busy = false) {
  FrameInfo Info;
  const auto Header = test::MakeHeader(F);
  UnpackHeader(Header, Info);
  const std::size_t Length = FrameLength(Info);
  ByteVector Bytes(Count, 0);
  for (std::size_t At = 0; At + 4 <= Count; At += Length) {
    test::Put(Bytes, At, Header);
    if (Busy && At + 4 < Count)
      Bytes[At + 4] = 0x5A;
  }
  return Bytes;
}

void PutText(ByteVector& Bytes, std::size_t At, std::string_view Text) {
  test::PutText(Bytes, At, Text);
}

struct Loaded {
  bool Result = false;
  TMPEGaudio Analyser;
};

std::unique_ptr<Loaded> Load(const ByteVector& File) {
  const test::TempDir Dir;
  auto L = std::make_unique<Loaded>();
  L->Result = L->Analyser.LoadFromFile(test::Wide(Dir.Write("f.mp3", File)));
  return L;
}

TEST(MPEGaudio, FilesWithoutAStreamLoadIntoTheResetState) {
  for (const auto& File : {ByteVector{0xFF, 0xFB, 0x90}, test::Audio(9000)}) {
    const auto L = Load(File);
    EXPECT_TRUE(L->Result);
    EXPECT_FALSE(L->Analyser.FirstFrame.Confirmed);
    EXPECT_EQ(L->Analyser.FileSize, 0);
    EXPECT_FALSE(L->Analyser.IsValid());
    EXPECT_EQ(L->Analyser.EncoderName(), "Unknown");
  }
  // A failed open leaves nothing of the file loaded before.
  const test::TempDir Dir;
  TMPEGaudio Analyser;
  ASSERT_TRUE(Analyser.LoadFromFile(test::Wide(Dir.Write("f.mp3", Frames({}, 3000)))));
  ASSERT_TRUE(Analyser.IsValid());
  EXPECT_FALSE(Analyser.LoadFromFile(u"/nonexistent-padprobe/x.mp3"));
  EXPECT_FALSE(Analyser.FirstFrame.Confirmed);
  EXPECT_EQ(Analyser.FileSize, 0);
  EXPECT_EQ(Analyser.EncoderName(), "Unknown");
}

TEST(MPEGaudio, AudioStartsWhereTheFirstFrameIsInTheFile) {
  struct Case {
    const char* Name;
    ByteVector File;
    std::int64_t Start;
  };
  const ByteVector Stream = Frames({}, 4170);
  const auto Cases = std::to_array<Case>({
      {"after an ID3v2 tag of 4096 bytes",
       Join({test::ID3v2Header(3, 0, {0, 0, 0x1F, 0x76}), ByteVector(4086, 0), Stream}), 4096},
      {"after 5000 bytes without a header", Join({test::Audio(5000), Stream}), 5000},
      // The frame is in a short third block: its offset is two whole blocks, not one block and
      // the short read.
      {"in a short last block", Join({test::Audio(std::size_t{2} * 3458), Frames({}, 900)}),
       std::int64_t{2} * 3458},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto L = Load(C.File);
    ASSERT_TRUE(L->Analyser.FirstFrame.Confirmed);
    EXPECT_EQ(L->Analyser.AudioStart, C.Start);
    EXPECT_EQ(L->Analyser.FirstFrame.FramePos, C.Start);
    EXPECT_EQ(L->Analyser.AudioEnd, static_cast<std::int64_t>(C.File.size()));
  }
}

// The earlier block's bytes must not stand in for the part of the buffer a short read left.
TEST(MPEGaudio, ShortReadLeavesNoStaleBytes) {
  ByteVector Second = test::Audio(3458);
  test::Put(Second, 1000, test::MakeHeader({}));
  ByteVector Third = test::Audio(600);
  test::Put(Third, 583, test::MakeHeader({})); // its successor would be at 1000
  const auto L = Load(Join({test::Audio(3458), Second, Third}));
  EXPECT_TRUE(L->Result);
  EXPECT_FALSE(L->Analyser.FirstFrame.Confirmed);
}

TEST(MPEGaudio, BitRateOfAVBRStreamRoundsHalvesToEven) {
  struct Case {
    std::uint32_t Frames, Bytes;
    std::uint16_t Rate;
  };
  // MPEG-1 Layer III at 48000 Hz: 144 samples per byte of bit rate.
  const HeaderFields At48k{.SampleRateIndex = 1};
  const auto Cases =
      std::to_array<Case>({{2, 759, 126}, {2, 765, 128}, {1000, 417000, 139}, {0, 5000, 128}});
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    ByteVector File = Frames(At48k, 2000);
    test::Put(File, 36, test::XingHeader({.Frames = C.Frames, .Bytes = C.Bytes}));
    const auto L = Load(File);
    ASSERT_TRUE(L->Analyser.VBRHeader.Present);
    EXPECT_EQ(L->Analyser.BitRate(), C.Rate);
  }
}

TEST(MPEGaudio, DurationDecidesValidity) {
  // 128 kbit/s: 1600 bytes of audio last exactly 0.1 s.
  for (const auto& [Size, Valid] : {std::pair{1600u, true}, std::pair{1599u, false}}) {
    const auto L = Load(Frames({}, Size));
    EXPECT_DOUBLE_EQ(L->Analyser.Duration(), Size * 8.0 / 128000);
    EXPECT_EQ(L->Analyser.IsValid(), Valid);
  }
  // A VBR count of 2^31 - 1 frames: the sample count needs 64 bits.
  ByteVector File = Frames({}, 2000);
  test::Put(File, 36, test::XingHeader({.Frames = 0x7FFFFFFF, .Bytes = 0x7FFFFFFF}));
  const auto L = Load(File);
  EXPECT_NEAR(L->Analyser.Duration(), 1152.0 * 0x7FFFFFFF / 44100, 1);
}

TEST(MPEGaudio, BitRateBoundsDecideValidity) {
  // MPEG-1 Layer III at 48000 Hz: a frame of 3 x R bytes on average is R kbit/s.
  const HeaderFields At48k{.SampleRateIndex = 1};
  for (const auto& [Rate, Valid] :
       {std::pair{7u, false}, std::pair{8u, true}, std::pair{448u, true}, std::pair{449u, false}}) {
    SCOPED_TRACE(Rate);
    ByteVector File = Frames(At48k, 2000);
    test::Put(File, 36, test::XingHeader({.Frames = 1000, .Bytes = 3000 * Rate}));
    const auto L = Load(File);
    ASSERT_EQ(L->Analyser.BitRate(), Rate);
    EXPECT_EQ(L->Analyser.IsValid(), Valid);
  }
}

TEST(MPEGaudio, EncoderFromHeadersAndTexts) {
  struct Case {
    const char* Name;
    ByteVector File;
    std::string Encoder;
  };
  const auto WithText = [](HeaderFields F, std::string_view Text) {
    ByteVector File = Frames(F, 3000);
    PutText(File, 2990, Text); // inside the first scan's reach
    return File;
  };
  const auto WithHeader = [](ByteSpan Header, std::string_view Text = {}) {
    ByteVector File = Frames({}, 3000);
    test::Put(File, 36, Header);
    PutText(File, 2990, Text);
    return File;
  };
  const auto XingText = [](std::string_view Text) {
    return test::XingHeader({.Frames = 20, .Bytes = 8340, .EncoderText = Text});
  };
  const auto Cases = std::to_array<Case>({
      {"zero bytes after an original header", Frames({}, 3000), "Xing"},
      {"plain joint stereo", Frames(Slow, 3000), "FhG"},
      {"stereo at 160 kbit/s or less", Frames({.ChannelMode = 0, .Original = false}, 3000),
       "Blade"},
      {"Layer II", Frames({.Layer = 2, .Original = false}, 3000), "QDesign"},
      {"dual channel with CRC", Frames({.NoCRC = false, .ChannelMode = 2}, 3000), "Shine"},
      {"original with CRC", Frames({.NoCRC = false}, 3000, true), "LAME"},
      {"copyrighted original", Frames({.Copyright = true}, 3000, true), "Xing"},
      {"copyrighted original with CRC", Frames({.NoCRC = false, .Copyright = true}, 3000, true),
       "LAME"},
      {"copyrighted, not original", Frames({.Copyright = true, .Original = false}, 3000, true),
       "FhG"},
      {"original, not copyrighted", Frames({}, 3000, true), "FhG"},
      // The Xing rules come before those of Blade and of LAME.
      {"zero bytes after an original header with CRC", Frames({.NoCRC = false}, 3000), "Xing"},
      {"copyrighted original stereo", Frames({.ChannelMode = 0, .Copyright = true}, 3000, true),
       "Xing"},
      {"signature in the padding", WithText(Slow, "LAME3.96"), "LAME 3.96"},
      {"signature that has its own space", WithText(Slow, "LAME 3.96"), "LAME  3.96"},
      {"GOGO in the padding", WithText(Slow, "GOGO"), "GoGo"},
      {"Xing with an empty text", WithHeader(XingText("")), "Xing"},
      {"Xing with LAME's nine-byte text", WithHeader(XingText("LAME3.100")), "LAME 3.100"},
      {"Xing with GOGO's text", WithHeader(XingText("GOGO")), "GoGo"},
      {"Xing with MPGE's text", WithHeader(XingText("MPGE")), "GoGo"},
      {"Xing with LAME's text and GOGO in the padding", WithHeader(XingText("LAME3.90"), "GOGO"),
       "GOGO"},
      {"Xing with GOGO's text and LAME in the padding", WithHeader(XingText("GOGO"), "LAME3.96"),
       "LAME 3.96"},
      {"VBRI", WithHeader(test::VBRIHeader(80, 8340, 20)), "FhG"},
      {"VBRI with LAME in the padding", WithHeader(test::VBRIHeader(80, 8340, 20), "LAME3.96"),
       "LAME 3.96"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto L = Load(C.File);
    ASSERT_TRUE(L->Analyser.FirstFrame.Confirmed);
    EXPECT_EQ(L->Analyser.EncoderName(), C.Encoder);
  }
}

// The tail block ends in front of the APE tag and the ID3v1 tag: with 104-byte frames its scan
// reaches only 528 bytes back from there.
TEST(MPEGaudio, TailBlockEndsInFrontOfTheTrailingTags) {
  ByteVector Audio = Frames(Slow, 4160);
  PutText(Audio, 4150, "LAME3.97");
  const ByteVector APE = Join({ByteVector(1968, 0), test::APEFooter(2000, 2000, 0)});
  const ByteVector ID3v1 = test::ID3v1Tag({.Title = "Tail"});
  struct Case {
    const char* Name;
    ByteVector File;
    std::string Encoder;
  };
  const auto Cases = std::to_array<Case>({
      {"APE and ID3v1", Join({Audio, APE, ID3v1}), "LAME 3.97"},
      {"ID3v1 alone", Join({Audio, ID3v1}), "LAME 3.97"},
      {"neither", Audio, "LAME 3.97"},
      // 128 bytes only are stepped over for the ID3v1 tag, so the text is out of reach here.
      {"Lyrics3 and ID3v1",
       Join({Audio, test::Lyrics3Tag({{"IND", "00"}, {"LYR", std::string(600, 'a')}}), ID3v1}),
       "FhG"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto L = Load(C.File);
    EXPECT_EQ(L->Analyser.EncoderName(), C.Encoder);
  }
  // A file too short for a whole tail block: the scan finds nothing new.
  ByteVector Short = Frames(Slow, 3000);
  PutText(Short, 2000, "LAME3.97");
  EXPECT_EQ(Load(Short)->Analyser.EncoderName(), "FhG");
}

} // namespace
} // namespace padprobe

namespace padprobe {
namespace {

// The analysis over bytes in memory is the analysis over the file: every real fixture gives the
// same results both ways, also cut short at a few lengths.
TEST(MPEGaudio, StreamInMemoryGivesWhatTheFileGives) {
  const test::TempDir Dir;
  for (const auto& Entry :
       std::filesystem::directory_iterator(std::filesystem::path(PADPROBE_TEST_DATA) / "e2e")) {
    if (Entry.path().extension() != ".mp3")
      continue;
    const auto Whole = test::ReadAll(Entry.path());
    for (const std::size_t Length : {Whole.size(), Whole.size() / 2, std::size_t{4000}}) {
      SCOPED_TRACE(Entry.path().filename().string() + " " + std::to_string(Length));
      const ByteVector Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(Length, Whole.size())));
      TTntFileStream Stream{ByteSpan(Bytes)};
      TMPEGaudio Memory;
      const bool Loaded = Memory.LoadFromStream(Stream);
      const auto File = Load(Bytes);
      EXPECT_EQ(Loaded, File->Result);
      EXPECT_EQ(Memory.IsValid(), File->Analyser.IsValid());
      EXPECT_EQ(Memory.EncoderName(), File->Analyser.EncoderName());
      EXPECT_EQ(Memory.BitRate(), File->Analyser.BitRate());
      EXPECT_EQ(Memory.Duration(), File->Analyser.Duration());
      EXPECT_EQ(Memory.AudioStart, File->Analyser.AudioStart);
      EXPECT_EQ(Memory.AudioEnd, File->Analyser.AudioEnd);
    }
  }
}

} // namespace
} // namespace padprobe
