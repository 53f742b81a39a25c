// Frame headers: what is accepted, how the fields decode, and the lengths and offsets derived.

#include "audio/FrameHeader.h"

#include "tests/support/FrameFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// Does not check validity: UnpackHeader splits whatever bits it is given, so a test can also
// decode a header that IsMPEGHeader refuses. Fields that do not come from the header keep their
// defaults.
FrameInfo Decode(const std::array<std::uint8_t, 4>& Header) {
  FrameInfo Frame;
  UnpackHeader(Header, Frame);
  return Frame;
}

// The fields are packed from the high bit down. 0xFB ends in 11 01 1: version 3, layer 1, no CRC.
// 0x90 is 1001 00 0 0, and 0x64 is 01 10 0 1 00.
TEST(FrameHeader, DecodesCommonLayerIIIHeader) {
  const std::array<std::uint8_t, 4> Header = {
      0xFF, // sync
      0xFB, // sync, MPEG-1, Layer III, no CRC
      0x90, // 128 kbit/s, 44100 Hz, no padding, no private bit
      0x64, // joint stereo, mode extension 2, not copyrighted, original, no emphasis
  };
  ASSERT_TRUE(IsMPEGHeader(Header));
  const FrameInfo Frame = Decode(Header);
  EXPECT_EQ(Frame.HeaderBytes, Header);
  EXPECT_EQ(Frame.MPEGVersion, 3);
  EXPECT_EQ(Frame.Layer, LayerCode::LayerIII);
  // The bit in the header has the opposite sense: 1 means no CRC, so the set low bit of 0xFB must
  // decode to false.
  EXPECT_FALSE(Frame.CRCPresent);
  EXPECT_EQ(Frame.BitRateIndex, 9);
  EXPECT_EQ(Frame.SampleRateIndex, 0);
  EXPECT_FALSE(Frame.HasPadding);
  EXPECT_FALSE(Frame.PrivateFlag);
  EXPECT_EQ(Frame.ChannelMode, ChannelModeCode::JointStereo);
  EXPECT_EQ(Frame.ModeExtension, 2);
  EXPECT_FALSE(Frame.IsCopyrighted);
  EXPECT_TRUE(Frame.IsOriginal);
  EXPECT_EQ(Frame.Emphasis, 0);
  EXPECT_EQ(HeaderBitRate(Frame), 128);
  EXPECT_EQ(HeaderSampleRate(Frame), 44100);
  // 144 * 128000 / 44100 is 417.96, and the fraction is dropped, not rounded.
  EXPECT_EQ(FrameLength(Frame), 417);
  // Four header bytes plus the 32 bytes of side information in an MPEG-1 frame with two channels.
  EXPECT_EQ(VBRHeaderOffset(Frame), 36);
}

// Every bit the other way round from the header above, so each field is seen at both values.
TEST(FrameHeader, DecodesEveryFieldFromItsOwnBits) {
  // After the sync bits, 0xE4 leaves 00 10 0. 0x6B splits into 0110 10 1 1 and 0xBB into 10 11 1 0
  // 11, so a wrong shift or mask changes at least one of the values expected below.
  const std::array<std::uint8_t, 4> Header = {
      0xFF, // sync
      0xE4, // sync, MPEG-2.5, Layer II, CRC follows
      0x6B, // index 6, 8000 Hz, padding, private bit
      0xBB, // dual channel, mode extension 3, copyrighted, not original, CCITT J.17
  };
  const FrameInfo Frame = Decode(Header);
  EXPECT_EQ(Frame.MPEGVersion, 0);
  EXPECT_EQ(Frame.Layer, LayerCode::LayerII);
  EXPECT_TRUE(Frame.CRCPresent);
  EXPECT_EQ(Frame.BitRateIndex, 6);
  EXPECT_EQ(Frame.SampleRateIndex, 2);
  EXPECT_TRUE(Frame.HasPadding);
  EXPECT_TRUE(Frame.PrivateFlag);
  EXPECT_EQ(Frame.ChannelMode, ChannelModeCode::DualChannel);
  EXPECT_EQ(Frame.ModeExtension, 3);
  EXPECT_TRUE(Frame.IsCopyrighted);
  EXPECT_FALSE(Frame.IsOriginal);
  EXPECT_EQ(Frame.Emphasis, 3);
}

TEST(FrameHeader, UnpackLeavesTheSearchFieldsAlone) {
  // Each value differs from what a cleared FrameInfo would hold, so an UnpackHeader that reset the
  // whole struct would fail here. The search can therefore set position and length independently
  // of decoding.
  FrameInfo Frame{.Confirmed = true, .FramePos = 1234, .Length = 99, .ZeroAfterHeader = true};
  UnpackHeader(MakeHeader({}), Frame);
  EXPECT_TRUE(Frame.Confirmed);
  EXPECT_EQ(Frame.FramePos, 1234);
  EXPECT_EQ(Frame.Length, 99);
  EXPECT_TRUE(Frame.ZeroAfterHeader);
}

// One header with its expected length and the factors behind it, so a failing row shows which
// factor went wrong. Bit rates are in kbit/s and lengths in bytes.
struct LengthCase {
  const char* Name;
  HeaderFields Fields;
  std::uint16_t BitRate;
  std::uint16_t SampleRate;
  // Samples per frame divided by 8: 1152 gives 144, 576 (Layer III of MPEG-2 and 2.5) gives 72,
  // and 384 (Layer I) gives 48.
  std::uint8_t Coefficient;
  std::uint8_t Padding;
  std::uint16_t Length;
};

// Layer codes: 3 Layer I, 2 Layer II, 1 Layer III. Version codes: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
TEST(FrameHeader, FrameLengthIsTruncatedCoefficientTimesRatePlusPadding) {
  const std::vector<LengthCase> Cases = {
      {"MPEG-1 III 128k 44100", {}, 128, 44100, 144, 0, 417},
      {"MPEG-1 III 128k 44100 padded", {.Padding = true}, 128, 44100, 144, 1, 418},
      {"MPEG-1 III 320k 48000",
       {.BitRateIndex = 14, .SampleRateIndex = 1},
       320,
       48000,
       144,
       0,
       960},
      {"MPEG-2 III 64k 22050", {.Version = 2, .BitRateIndex = 8}, 64, 22050, 72, 0, 208},
      {"MPEG-2.5 III 8k 8000",
       {.Version = 0, .BitRateIndex = 1, .SampleRateIndex = 2},
       8,
       8000,
       72,
       0,
       72},
      // The four-byte-slot formula would give 32 and 36.
      {"MPEG-1 I 32k 44100", {.Layer = 3, .BitRateIndex = 1}, 32, 44100, 48, 0, 34},
      {"MPEG-1 I 32k 44100 padded",
       {.Layer = 3, .BitRateIndex = 1, .Padding = true},
       32,
       44100,
       48,
       4,
       38},
      {"MPEG-1 I 448k 32000",
       {.Layer = 3, .BitRateIndex = 14, .SampleRateIndex = 2},
       448,
       32000,
       48,
       0,
       672},
      {"MPEG-2 I 32k 22050", {.Version = 2, .Layer = 3, .BitRateIndex = 1}, 32, 22050, 48, 0, 69},
      {"MPEG-2 I 256k 24000",
       {.Version = 2, .Layer = 3, .BitRateIndex = 14, .SampleRateIndex = 1},
       256,
       24000,
       48,
       0,
       512},
      {"MPEG-1 II 384k 32000 padded, the longest MPEG-1 frame",
       {.Layer = 2, .BitRateIndex = 14, .SampleRateIndex = 2, .Padding = true},
       384,
       32000,
       144,
       1,
       1729},
      {"MPEG-2 II 80k 16000",
       {.Version = 2, .Layer = 2, .BitRateIndex = 9, .SampleRateIndex = 2},
       80,
       16000,
       144,
       0,
       720},
      {"MPEG-2.5 II 160k 8000 padded",
       {.Version = 0, .Layer = 2, .BitRateIndex = 14, .SampleRateIndex = 2, .Padding = true},
       160,
       8000,
       144,
       1,
       2881},
      {"MPEG-2.5 III 160k 11025", {.Version = 0, .BitRateIndex = 14}, 160, 11025, 72, 0, 1044},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Header = MakeHeader(Case.Fields);
    // Decode would accept a bad header silently, so a mistake in a row's fields has to stop the
    // test here.
    ASSERT_TRUE(IsMPEGHeader(Header));
    const FrameInfo Frame = Decode(Header);
    EXPECT_EQ(HeaderBitRate(Frame), Case.BitRate);
    EXPECT_EQ(HeaderSampleRate(Frame), Case.SampleRate);
    EXPECT_EQ(FrameLengthCoefficient(Frame), Case.Coefficient);
    EXPECT_EQ(PaddingSize(Frame), Case.Padding);
    EXPECT_EQ(FrameLength(Frame), Case.Length);
  }
  // The reserved sample-rate code has no rate: the length is 0, not a division by zero.
  const FrameInfo Reserved = Decode(MakeHeader({.SampleRateIndex = 3}));
  // IsMPEGHeader refuses this code, but FrameLength can still be called on an unchecked header, as
  // here, so it must handle a zero rate itself.
  EXPECT_EQ(HeaderSampleRate(Reserved), 0);
  EXPECT_EQ(FrameLength(Reserved), 0);
}

// The rates of every bit-rate index, as the MPEG standard lists them; MPEG-2.5 uses MPEG-2's.
TEST(FrameHeader, BitRateTablesAreTheStandardOnes) {
  using Rates = std::array<std::uint16_t, 16>;
  struct Case {
    const char* Name;
    // The version codes that share this table; each is run against the same expected rates.
    std::vector<std::uint8_t> Versions;
    std::uint8_t Layer;
    Rates Expected; // index 0 and 15 are never decoded: the header is rejected
  };
  const std::vector<Case> Cases = {
      {"MPEG-1 Layer I",
       {3},
       3,
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
      {"MPEG-1 Layer II",
       {3},
       2,
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}},
      {"MPEG-1 Layer III",
       {3},
       1,
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      {"MPEG-2 and 2.5 Layer I",
       {2, 0},
       3,
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
      {"MPEG-2 and 2.5 Layer II",
       {2, 0},
       2,
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
      {"MPEG-2 and 2.5 Layer III",
       {2, 0},
       1,
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
  };
  for (const auto& C : Cases) {
    for (const std::uint8_t Version : C.Versions) {
      for (std::uint8_t Index = 1; Index < 15; ++Index) {
        // The comparison alone would print two rates; the trace tells which of the 126
        // combinations of table, version and index failed.
        SCOPED_TRACE(std::string(C.Name) + ", version code " + std::to_string(Version) +
                     ", index " + std::to_string(Index));
        const FrameInfo Frame =
            Decode(MakeHeader({.Version = Version, .Layer = C.Layer, .BitRateIndex = Index}));
        EXPECT_EQ(HeaderBitRate(Frame), C.Expected[Index]);
      }
    }
  }
}

// MPEG-2 halves the MPEG-1 rates and MPEG-2.5 halves them again, as in 44100, 22050, 11025. The
// order follows the header code and is not ascending.
TEST(FrameHeader, SampleRateTablesAreTheStandardOnes) {
  struct Case {
    std::uint8_t Version;
    // Three entries, since code 3 is reserved; the loop below must stop before it.
    std::array<std::uint16_t, 3> Expected;
  };
  const auto Cases = std::to_array<Case>({
      {3, {44100, 48000, 32000}},
      {2, {22050, 24000, 16000}},
      {0, {11025, 12000, 8000}},
  });
  for (const auto& C : Cases) {
    for (std::uint8_t Index = 0; Index < 3; ++Index) {
      SCOPED_TRACE("version code " + std::to_string(C.Version) + ", index " +
                   std::to_string(Index));
      const FrameInfo Frame = Decode(MakeHeader({.Version = C.Version, .SampleRateIndex = Index}));
      EXPECT_EQ(HeaderSampleRate(Frame), C.Expected[Index]);
    }
  }
}

// The offset is the four header bytes plus the side information: 32 bytes for MPEG-1 with two
// channels, 17 for MPEG-1 mono or the later versions with two channels, and 9 for those in mono.
// That gives 36, 21 and 13.
TEST(FrameHeader, VBRHeaderOffsetDependsOnVersionAndMono) {
  struct Case {
    const char* Name;
    std::uint8_t Version;
    // Only code 3 is mono; stereo, joint stereo and dual channel share an offset.
    std::uint8_t ChannelMode;
    std::uint8_t Offset;
  };
  const auto Cases = std::to_array<Case>({
      {"MPEG-1 stereo", 3, 0, 36},
      {"MPEG-1 joint stereo", 3, 1, 36},
      {"MPEG-1 dual channel", 3, 2, 36},
      {"MPEG-1 mono", 3, 3, 21},
      {"MPEG-2 stereo", 2, 0, 21},
      {"MPEG-2 dual channel", 2, 2, 21},
      {"MPEG-2 mono", 2, 3, 13},
      {"MPEG-2.5 joint stereo", 0, 1, 21},
      {"MPEG-2.5 mono", 0, 3, 13},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // With a CRC: it lies inside the side information's offset, not on top of it.
    const FrameInfo Frame =
        Decode(MakeHeader({.Version = C.Version, .NoCRC = false, .ChannelMode = C.ChannelMode}));
    // The first test expects the same 36 for MPEG-1 without a CRC, so the two CRC bytes must not
    // move the offset to 38.
    EXPECT_EQ(VBRHeaderOffset(Frame), C.Offset);
  }
}

TEST(FrameHeader, RejectsEachReservedOrUnusableCode) {
  struct Case {
    const char* Name;
    std::array<std::uint8_t, 4> Header;
  };
  const auto Valid = MakeHeader({});
  // Works on a copy, so Valid stays intact for the later rows and for the assertion that it is
  // accepted.
  auto WithByte = [&Valid](std::size_t Index, std::uint8_t Value) {
    auto Header = Valid;
    Header[Index] = Value;
    return Header;
  };
  // Each row spoils one thing. 0xDB, for example, still carries version 3 and layer 1 and lacks
  // only a sync bit. Free format is a legal coding, but it names no bit rate, so no frame length
  // could be computed from the header.
  const auto Cases = std::to_array<Case>({
      {"first byte not FF", WithByte(0, 0xFE)},
      {"second byte below E0", WithByte(1, 0xDB)},
      {"version code 1", MakeHeader({.Version = 1})},
      {"layer code 0", MakeHeader({.Layer = 0})},
      {"bit-rate index 15", MakeHeader({.BitRateIndex = 15})},
      {"free format", MakeHeader({.BitRateIndex = 0})},
      {"sample-rate index 3", MakeHeader({.SampleRateIndex = 3})},
      {"emphasis 2", MakeHeader({.Emphasis = 2})},
  });
  // If the base header were itself refused, the rows below would pass without proving anything.
  ASSERT_TRUE(IsMPEGHeader(Valid));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FALSE(IsMPEGHeader(C.Header));
  }
}

// IsMPEGHeader judges each field by itself. The standard keeps 32 kbit/s in MPEG-1 Layer II for
// mono and 384 for two channels, yet both rows must pass, so a stricter check across fields would
// break this test.
TEST(FrameHeader, AcceptsCombinationsTheStandardForbids) {
  struct Case {
    const char* Name;
    HeaderFields Fields;
  };
  const auto Cases = std::to_array<Case>({
      {"MPEG-1 Layer II 32 kbit/s stereo", {.Layer = 2, .BitRateIndex = 1, .ChannelMode = 0}},
      {"MPEG-1 Layer II 384 kbit/s mono", {.Layer = 2, .BitRateIndex = 14, .ChannelMode = 3}},
      {"mode extension on a stereo frame", {.ChannelMode = 0, .ModeExtension = 3}},
      {"CRC present, every flag set",
       {.NoCRC = false, .Padding = true, .Private = true, .Copyright = true}},
      {"emphasis 50/15", {.Emphasis = 1}},
      {"emphasis CCITT J.17", {.Emphasis = 3}},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_TRUE(IsMPEGHeader(MakeHeader(C.Fields)));
  }
}

} // namespace
} // namespace padprobe::test
