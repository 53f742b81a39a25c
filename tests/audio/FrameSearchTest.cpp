// The first-frame search: candidates, confirmation, the bytes after the header and the VBR header.

#include "audio/FrameSearch.h"

#include "audio/SignatureScan.h"
#include "tests/support/FrameFixtures.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz: 2880 bytes, 2881 padded.
constexpr HeaderFields LongFrame = {
    .Version = 0, .Layer = 2, .BitRateIndex = 14, .SampleRateIndex = 2};

FrameInfo Search(ByteSpan Buffer, VBRData& Data) {
  FrameInfo Frame;
  FindFirstFrame(Buffer, Data, Frame);
  return Frame;
}

FrameInfo Search(ByteSpan Buffer) {
  VBRData Data;
  return Search(Buffer, Data);
}

VBRData EarlierResult() {
  return {.Present = true,
          .HeaderID = {'X', 'i', 'n', 'g'},
          .FrameCount = 11,
          .ByteCount = 22,
          .Quality = 33,
          .EncoderText = "LAME3.99r"};
}

void ExpectSame(const VBRData& Actual, const VBRData& Expected) {
  EXPECT_EQ(Actual.Present, Expected.Present);
  EXPECT_EQ(Actual.HeaderID, Expected.HeaderID);
  EXPECT_EQ(Actual.FrameCount, Expected.FrameCount);
  EXPECT_EQ(Actual.ByteCount, Expected.ByteCount);
  EXPECT_EQ(Actual.Quality, Expected.Quality);
  EXPECT_EQ(Actual.EncoderText, Expected.EncoderText);
}

TEST(FrameSearch, FindsAFrameConfirmedByTheNextHeader) {
  const Block Bytes = LayFrames({{0, {}}, {417, {.Padding = true}}});
  const FrameInfo Frame = Search(Bytes);
  EXPECT_TRUE(Frame.Confirmed);
  EXPECT_EQ(Frame.FramePos, 0);
  EXPECT_EQ(Frame.Length, 417);
  EXPECT_TRUE(Frame.ZeroAfterHeader);
  EXPECT_EQ(Frame.HeaderBytes, MakeHeader({}));
  EXPECT_EQ(Frame.MPEGVersion, 3);
  EXPECT_EQ(Frame.BitRateIndex, 9);
  EXPECT_FALSE(Frame.HasPadding); // the first frame's fields, not its successor's
}

TEST(FrameSearch, SecondHeaderNeedsOnlyToBeValid) {
  struct Case {
    const char* Name;
    HeaderFields Second;
    bool Confirmed;
  };
  const auto Cases = std::to_array<Case>({
      {"same kind", {}, true},
      {"another version, layer, rate and mode",
       {.Version = 0,
        .Layer = 2,
        .NoCRC = false,
        .BitRateIndex = 3,
        .SampleRateIndex = 1,
        .ChannelMode = 3},
       true},
      {"free format", {.BitRateIndex = 0}, false},
      {"reserved layer", {.Layer = 0}, false},
      {"reserved emphasis", {.Emphasis = 2}, false},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Block Bytes = LayFrames({{0, {}}, {417, C.Second}});
    EXPECT_EQ(Search(Bytes).Confirmed, C.Confirmed);
  }
}

TEST(FrameSearch, CandidatesEndAt1729InABlock) {
  struct Case {
    const char* Name;
    std::size_t At;
    bool Found;
  };
  const auto Cases = std::to_array<Case>({
      {"first position", 0, true},
      {"last candidate", 1729, true},
      {"one past the last candidate", 1730, false},
      {"well inside the tail", 2000, false},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The frame and its successor lie wholly inside the block in every case.
    const Block Bytes = LayFrames({{C.At, {}}, {C.At + 417, {}}});
    const FrameInfo Frame = Search(Bytes);
    EXPECT_EQ(Frame.Confirmed, C.Found);
    EXPECT_EQ(Frame.FramePos, C.Found ? static_cast<std::int32_t>(C.At) : 0);
  }
}

TEST(FrameSearch, SuccessorMustFitWhollyInTheBuffer) {
  struct Case {
    const char* Name;
    std::size_t At;
    bool Confirmed;
  };
  // The successor begins at At + 2880, its last byte at At + 2883; the block's last is 3457.
  const auto Cases = std::to_array<Case>({
      {"successor ends on the last byte", 574, true},
      {"successor's last byte past the end", 575, false},
      {"successor's first byte is the last", 577, false},
      {"successor beyond the buffer", 1000, false},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Block Bytes = LayFrames({{C.At, LongFrame}});
    // As much of the successor's header as fits.
    const auto Next = MakeHeader({});
    for (std::size_t I = 0; I < 4 && C.At + 2880 + I < Bytes.size(); ++I)
      Bytes[C.At + 2880 + I] = Next[I];
    const FrameInfo Frame = Search(Bytes);
    EXPECT_EQ(Frame.Confirmed, C.Confirmed);
    EXPECT_EQ(Frame.Length, C.Confirmed ? 2880 : 0);
  }
}

TEST(FrameSearch, PassedOverCandidateResumesOneByteOn) {
  struct Case {
    const char* Name;
    std::size_t Inner; // a confirmed frame inside the first, unconfirmed one
  };
  const auto Cases = std::to_array<Case>({
      {"right after the header", 4},
      {"one byte after the header", 5},
      {"in the middle of the frame", 200},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Nothing at 417, so the header at 0 is not confirmed.
    const Block Bytes = LayFrames({{0, {}}, {C.Inner, {}}, {C.Inner + 417, {}}});
    const FrameInfo Frame = Search(Bytes);
    EXPECT_TRUE(Frame.Confirmed);
    EXPECT_EQ(Frame.FramePos, static_cast<std::int32_t>(C.Inner));
  }
}

TEST(FrameSearch, ZeroAfterHeaderLooksAtTheSixBytesAfterIt) {
  for (std::size_t Offset = 4; Offset <= 10; ++Offset) {
    SCOPED_TRACE(Offset);
    Block Bytes = LayFrames({{100, {}}, {517, {}}});
    Bytes[100 + Offset] = 0x01;
    const FrameInfo Frame = Search(Bytes);
    ASSERT_TRUE(Frame.Confirmed);
    EXPECT_EQ(Frame.ZeroAfterHeader, Offset == 10);
  }
}

TEST(FrameSearch, ReadsTheXingHeaderAtTheFrameOffset) {
  // Written byte by byte: MPEG-1 stereo frame at 0, so the header begins at 36.
  Block Bytes = LayFrames({{0, {}}, {417, {}}});
  PutText(Bytes, 36, "Xing");
  PutBE32(Bytes, 40, 0x00000001); // flags: frames only
  PutBE32(Bytes, 44, 1000);       // frames, bytes 44 to 47
  PutBE32(Bytes, 48, 417000);     // bytes, 48 to 51
  Bytes[155] = 57;                // last byte of the quality field
  PutText(Bytes, 156, "LAME3.100");
  VBRData Data;
  const FrameInfo Frame = Search(Bytes, Data);
  ASSERT_TRUE(Frame.Confirmed);
  EXPECT_TRUE(Data.Present);
  EXPECT_EQ(AsChars(Data.HeaderID), "Xing");
  EXPECT_EQ(Data.FrameCount, 1000);
  EXPECT_EQ(Data.ByteCount, 417000);
  EXPECT_EQ(Data.Quality, 57);
  EXPECT_EQ(Data.EncoderText, "LAME3.100");
}

TEST(FrameSearch, VBRHeaderIsLookedForOnlyAtTheFrameOffset) {
  struct Case {
    const char* Name;
    HeaderFields Fields;
    std::size_t Offset; // where the VBRI header is written, from the frame start
    bool Found;
  };
  const auto Cases = std::to_array<Case>({
      {"MPEG-1 stereo at 36", {.ChannelMode = 0}, 36, true},
      {"MPEG-1 mono at 21", {.ChannelMode = 3}, 21, true},
      {"MPEG-1 mono at 36", {.ChannelMode = 3}, 36, false},
      {"MPEG-2 joint stereo at 21", {.Version = 2}, 21, true},
      {"MPEG-2 joint stereo at 36", {.Version = 2}, 36, false},
      {"MPEG-2 mono at 13", {.Version = 2, .ChannelMode = 3}, 13, true},
      {"MPEG-2.5 mono at 13", {.Version = 0, .ChannelMode = 3}, 13, true},
      {"MPEG-2.5 mono at 36", {.Version = 0, .ChannelMode = 3}, 36, false},
      {"MPEG-1 stereo with CRC at 38", {.NoCRC = false, .ChannelMode = 0}, 38, false},
  });
  const std::size_t At = 300;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Block Bytes = LayFrames({{At, C.Fields}});
    FrameInfo Probe;
    UnpackHeader(MakeHeader(C.Fields), Probe);
    Put(Bytes, At + FrameLength(Probe), MakeHeader(C.Fields));
    Put(Bytes, At + C.Offset, VBRIHeader(80, 5000, 12));
    VBRData Data = EarlierResult();
    const FrameInfo Frame = Search(Bytes, Data);
    ASSERT_TRUE(Frame.Confirmed);
    EXPECT_EQ(Data.Present, C.Found);
    if (C.Found) {
      EXPECT_EQ(AsChars(Data.HeaderID), "VBRI");
      EXPECT_EQ(Data.FrameCount, 12);
      EXPECT_EQ(Data.ByteCount, 5000);
      EXPECT_EQ(Data.Quality, 80);
      EXPECT_EQ(Data.EncoderText, "");
    }
  }
}

TEST(FrameSearch, ConfirmedFrameReplacesTheCallersVBRData) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> AtOffset;
  };
  const auto Cases = std::to_array<Case>({
      {"no identifier", {}},
      {"identifier in another case", XingHeader({.ID = "XING", .Frames = 5})},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Block Bytes = LayFrames({{0, {}}, {417, {}}});
    if (!C.AtOffset.empty())
      Put(Bytes, 36, C.AtOffset);
    VBRData Data = EarlierResult();
    ASSERT_TRUE(Search(Bytes, Data).Confirmed);
    ExpectSame(Data, VBRData{});
  }
}

TEST(FrameSearch, NoConfirmedFrameLeavesTheCallersVBRData) {
  // A lone header with a Xing header in its frame: not confirmed, so not read.
  Block Bytes = LayFrames({{0, {}}});
  Put(Bytes, 36, XingHeader({.Frames = 5, .EncoderText = "LAME3.100"}));
  VBRData Data = EarlierResult();
  FrameInfo Frame{.Confirmed = true, .FramePos = 77, .Length = 88, .ZeroAfterHeader = true};
  FindFirstFrame(Bytes, Data, Frame);
  EXPECT_FALSE(Frame.Confirmed);
  EXPECT_EQ(Frame.FramePos, 0);
  EXPECT_EQ(Frame.Length, 0);
  EXPECT_FALSE(Frame.ZeroAfterHeader);
  ExpectSame(Data, EarlierResult());
}

TEST(FrameSearch, ShortBuffersHoldNoCandidate) {
  // Two confirmed frames at 0 and 417 as far as the buffer holds them; the buffer is exactly
  // this long, so a read past it is a heap overrun.
  const Block Whole = LayFrames({{0, {}}, {417, {}}, {834, {}}});
  for (const std::size_t Length :
       std::to_array<std::size_t>({0, 1, 3, 4, 10, 421, 1000, 1727, 1728, 1729, 1730})) {
    SCOPED_TRACE(Length);
    const std::vector<std::uint8_t> Bytes(Whole.begin(),
                                          Whole.begin() + static_cast<std::ptrdiff_t>(Length));
    VBRData Data = EarlierResult();
    const FrameInfo Frame = Search(Bytes, Data);
    EXPECT_EQ(Frame.Confirmed, Length >= 1729);
    if (Length < 1729)
      ExpectSame(Data, EarlierResult());
  }
}

TEST(FrameSearch, ProbesGiveFalseOutsideTheBuffer) {
  const Block Bytes = LayFrames({{3454, {}}});
  EXPECT_TRUE(IsMPEGHeaderAt(Bytes, 3454));
  EXPECT_FALSE(IsMPEGHeaderAt(Bytes, 3455));
  EXPECT_FALSE(IsMPEGHeaderAt(Bytes, 5000));
  EXPECT_TRUE(IsZeroAfterHeader(Bytes, 0));
  const std::vector<std::uint8_t> Zeros(6);
  EXPECT_TRUE(IsZeroAfterHeader(Zeros, 0));
  EXPECT_FALSE(IsZeroAfterHeader(Zeros, 1));
}

// A block as the analyser reads it: 3458 bytes from the start of the audio, zero-filled.
Block FirstBlockOf(const std::filesystem::path& Path) {
  const std::vector<std::uint8_t> File = ReadAll(Path);
  Block Bytes{};
  std::copy_n(File.begin(), std::min(File.size(), Bytes.size()), Bytes.begin());
  return Bytes;
}

// Real LAME 3.100 output, one file for each VBR header offset. LAME's CBR files carry an "Info"
// header, which is not a VBR header; the padding of later frames holds "LAME3.100" and "U"
// filler. The last file is shorter than a block.
TEST(FirstBlock, LAMEFilesGiveTheirFrameAndVersion) {
  struct Case {
    const char* File;
    std::uint16_t Length;
    bool XingPresent;
    std::int32_t FrameCount;
    std::int32_t ByteCount;
    std::uint8_t Quality;
    std::string EncoderText;
    std::string Signature;
  };
  const auto Cases = std::to_array<Case>({
      {"lame_cbr128_js_44k.mp3", 417, false, 0, 0, 0, "", "LAME3.100"},
      {"lame_vbr_v4_mono_44k.mp3", 417, true, 21, 5837, 60, "LAME3.100", ""},
      {"lame_vbr_v5_mono_8k.mp3", 288, true, 16, 3456, 80, "LAME3.100", "LAME3.100"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const Block Bytes = FirstBlockOf(std::filesystem::path(PADPROBE_TEST_DATA) / "e2e" / C.File);
    VBRData Data;
    const FrameInfo Frame = Search(Bytes, Data);
    ASSERT_TRUE(Frame.Confirmed);
    EXPECT_EQ(Frame.FramePos, 0);
    EXPECT_EQ(Frame.Length, C.Length);
    EXPECT_EQ(Data.Present, C.XingPresent);
    EXPECT_EQ(Data.FrameCount, C.FrameCount);
    EXPECT_EQ(Data.ByteCount, C.ByteCount);
    EXPECT_EQ(Data.Quality, C.Quality);
    EXPECT_EQ(Data.EncoderText, C.EncoderText);
    EXPECT_EQ(ScanSignature(Bytes, static_cast<std::uint16_t>(5 * Frame.Length)), C.Signature);
  }
}

} // namespace
} // namespace padprobe::test
