// Xing and VBRI headers: fields at fixed offsets, the encoder text, and spans too short to hold
// them.

#include "audio/VBRHeader.h"

#include "tests/support/FrameFixtures.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using namespace std::string_literals;

// Checks every field, not just Present, so a reader that fills in some values before it refuses a
// header fails here.
void ExpectEmpty(const VBRData& Data) {
  EXPECT_FALSE(Data.Present);
  EXPECT_EQ(Data.HeaderID, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(Data.FrameCount, 0);
  EXPECT_EQ(Data.ByteCount, 0);
  EXPECT_EQ(Data.Quality, 0);
  EXPECT_EQ(Data.EncoderText, "");
}

std::string IDText(const VBRData& Data) {
  return std::string(AsChars(Data.HeaderID));
}

// Copies into a buffer of exactly the given length, so that a read past it is a heap overrun.
std::vector<std::uint8_t> Exactly(const std::vector<std::uint8_t>& Bytes, std::size_t Length) {
  // Length must not exceed the size of Bytes, or the end iterator would lie outside the source.
  return {Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Length)};
}

TEST(VBRHeader, XingFieldsComeFromFixedOffsets) {
  // The filler is not zero, so a field read from a wrong offset shows up as a wrong number. The
  // header starts at 10 to show that offsets count from the given start and not from the buffer's.
  std::vector<std::uint8_t> Buffer(200, 0xEE);
  const std::size_t X = 10;
  PutText(Buffer, X, "Xing");
  PutBE32(Buffer, X + 4, 0x00000001); // flags: frames only, yet every field is read
  PutBE32(Buffer, X + 8, 0x01020304);
  PutBE32(Buffer, X + 12, 0x0A0B0C0D);
  // Only the last of these four bytes becomes the quality: 0x44.
  PutBE32(Buffer, X + 116, 0x11223344);
  // The point is the ninth byte and neither a digit nor a letter, so the text read back has eight
  // characters.
  PutText(Buffer, X + 120, "LAME3.90.");
  const VBRData Data = ReadVBRHeader(Buffer, X);
  EXPECT_TRUE(Data.Present);
  EXPECT_EQ(IDText(Data), "Xing");
  EXPECT_EQ(Data.FrameCount, 0x01020304);
  EXPECT_EQ(Data.ByteCount, 0x0A0B0C0D);
  EXPECT_EQ(Data.Quality, 0x44);
  EXPECT_EQ(Data.EncoderText, "LAME3.90");
}

TEST(VBRHeader, NumbersAreThirtyTwoBitPatterns) {
  // The counts keep their bits and are read as signed: 0xFFFFFFFF becomes -1. Quality keeps its
  // low byte only, so 0xFFFFFF9C becomes 0x9C.
  const auto Xing = XingHeader({.Frames = 0x80000000, .Bytes = 0xFFFFFFFF, .Quality = 0xFFFFFF9C});
  const VBRData FromXing = ReadXingHeader(Xing, 0);
  EXPECT_EQ(FromXing.FrameCount, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(FromXing.ByteCount, -1);
  EXPECT_EQ(FromXing.Quality, 0x9C);

  // The arguments are quality, bytes and frames, in the order of the VBRI fields. Quality has two
  // bytes here, and again only the low one counts: 0xAB9C gives 0x9C.
  const auto VBRI = VBRIHeader(0xAB9C, 0xFFFFFFFE, 0x80000001);
  const VBRData FromVBRI = ReadVBRIHeader(VBRI, 0);
  EXPECT_EQ(FromVBRI.ByteCount, -2);
  EXPECT_EQ(FromVBRI.FrameCount, std::numeric_limits<std::int32_t>::min() + 1);
  EXPECT_EQ(FromVBRI.Quality, 0x9C);
}

TEST(VBRHeader, VBRIFieldsComeFromFixedOffsets) {
  std::vector<std::uint8_t> Buffer(40, 0xEE);
  const std::size_t X = 13;
  PutText(Buffer, X, "VBRI");
  Buffer[X + 8] = 0x00;
  Buffer[X + 9] = 0x4B; // quality 75
  // Bytes come before frames here, the reverse of the Xing order, so a mix-up would swap 123456
  // and 789.
  PutBE32(Buffer, X + 10, 123456);
  PutBE32(Buffer, X + 14, 789);
  const VBRData Data = ReadVBRHeader(Buffer, X);
  EXPECT_TRUE(Data.Present);
  EXPECT_EQ(IDText(Data), "VBRI");
  EXPECT_EQ(Data.Quality, 75);
  EXPECT_EQ(Data.ByteCount, 123456);
  EXPECT_EQ(Data.FrameCount, 789);
  EXPECT_EQ(Data.EncoderText, "");
}

TEST(VBRHeader, OnlyTheExactIdentifiersAreHeaders) {
  // Everything but the identifier is a complete header, in both layouts, so the refusal can come
  // only from these four letters.
  const auto Cases = std::to_array<const char*>({"xing", "XING", "xIng", "vbri", "Vbri", "Info"});
  for (const char* ID : Cases) {
    SCOPED_TRACE(ID);
    ExpectEmpty(ReadVBRHeader(XingHeader({.ID = ID, .Frames = 5, .EncoderText = "LAME3.100"}), 0));
    ExpectEmpty(ReadVBRHeader(VBRIHeader(1, 2, 3, ID), 0));
  }
}

// LAME's version field is nine bytes; the ninth counts when it is a digit or a letter.
TEST(VBRHeader, XingEncoderTextIsEightBytesAndANinthAlphanumeric) {
  struct Case {
    const char* Name;
    std::string Stored; // from offset 120
    std::string Expected;
  };
  // The characters / : @ [ ` and { are the ASCII neighbours of the ranges 0-9, A-Z and a-z, and
  // catch a bound that is off by one. The "7" after a zero byte is added separately because "\07"
  // in a literal would be one octal escape. Zero bytes and blanks within the first eight are kept
  // as they are.
  const std::vector<Case> Cases = {
      {"LAME 3.100", "LAME3.100"s, "LAME3.100"s},
      {"LAME 3.99r", "LAME3.99r"s, "LAME3.99r"s},
      {"blank after eight", "LAME3.97 "s, "LAME3.97"s},
      {"point after eight", "LAME3.90."s, "LAME3.90"s},
      {"zero after eight", "LAME3.96\0"s, "LAME3.96"s},
      {"ninth 0", "LAME3.10"s + "0", "LAME3.100"s},
      {"ninth 9", "LAME3.10"s + "9", "LAME3.109"s},
      {"ninth A", "GOGO1.0 A"s, "GOGO1.0 A"s},
      {"ninth Z", "GOGO1.0 Z"s, "GOGO1.0 Z"s},
      {"ninth a", "LAME3.99a"s, "LAME3.99a"s},
      {"ninth z", "LAME3.99z"s, "LAME3.99z"s},
      {"ninth /", "LAME3.99/"s, "LAME3.99"s},
      {"ninth :", "LAME3.99:"s, "LAME3.99"s},
      {"ninth @", "LAME3.99@"s, "LAME3.99"s},
      {"ninth [", "LAME3.99["s, "LAME3.99"s},
      {"ninth `", "LAME3.99`"s, "LAME3.99"s},
      {"ninth {", "LAME3.99{"s, "LAME3.99"s},
      {"ninth -", "LAME3.99-"s, "LAME3.99"s},
      {"ninth above 7F", "LAME3.99\xB9"s, "LAME3.99"s},
      {"zero bytes are kept", "LAME\0\0\0\0\0"s, "LAME\0\0\0\0"s},
      {"eight zero bytes", std::string(9, '\0'), std::string(8, '\0')},
      {"zero inside, digit ninth", "LAME3.9\0"s + "7", "LAME3.9\0"s + "7"},
      {"no trimming", "  LAME  \x01"s, "  LAME  "s},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A letter after the stored text shows that a tenth byte is never taken.
    const auto Xing = XingHeader({.EncoderText = C.Stored + "X"});
    const VBRData Data = ReadVBRHeader(Xing, 0);
    EXPECT_TRUE(Data.Present);
    EXPECT_EQ(Data.EncoderText, C.Expected);
  }
}

TEST(VBRHeader, NinthByteOutsideTheSpanIsNotThere) {
  const auto Xing = XingHeader({.EncoderText = "LAME3.100"});
  // The text starts at 120, so 128 bytes hold its first eight and end just before the ninth. The
  // header still counts as present and only the last "0" is lost.
  const auto Short = Exactly(Xing, 128);
  EXPECT_EQ(ReadXingHeader(Short, 0).EncoderText, "LAME3.10");
  EXPECT_EQ(ReadXingHeader(Xing, 0).EncoderText, "LAME3.100");
}

TEST(VBRHeader, HeaderThatDoesNotFitIsNotPresent) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Whole;
    std::size_t Needed;
  };
  // Needed is the end of the last required field: 120 + 8 for the Xing text, and 14 + 4 for the
  // VBRI frame count. Every length from zero up is tried, so the change must come at exactly that
  // size.
  const auto Cases = std::to_array<Case>({
      {"Xing", XingHeader({.Frames = 7, .Bytes = 9, .EncoderText = "LAME3.100"}), 128},
      {"VBRI", VBRIHeader(1, 9, 7), 18},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (std::size_t Length = 0; Length <= C.Whole.size(); ++Length) {
      SCOPED_TRACE(Length);
      const auto Bytes = Exactly(C.Whole, Length);
      const VBRData Data = ReadVBRHeader(Bytes, 0);
      if (Length < C.Needed) {
        ExpectEmpty(Data);
      } else {
        EXPECT_TRUE(Data.Present);
        EXPECT_EQ(Data.FrameCount, 7);
      }
    }
  }
}

TEST(VBRHeader, ReadersCalledDirectlyStayInsideTheSpan) {
  const auto Xing = XingHeader({.Frames = 7, .EncoderText = "LAME3.100"});
  const auto VBRI = VBRIHeader(1, 9, 7);
  // Each span is one byte short of what its header needs. The readers must check this themselves,
  // since here ReadVBRHeader does not stand in front of them.
  ExpectEmpty(ReadXingHeader(Exactly(Xing, 127), 0));
  ExpectEmpty(ReadVBRIHeader(Exactly(VBRI, 17), 0));
  // A start at or past the end.
  ExpectEmpty(ReadXingHeader(Xing, Xing.size()));
  ExpectEmpty(ReadVBRIHeader(VBRI, VBRI.size() + 1));
  // Adding the 18 bytes of a VBRI header to this start would wrap around to 17 and seem to fit.
  ExpectEmpty(ReadVBRHeader(VBRI, std::numeric_limits<std::size_t>::max()));
  ExpectEmpty(ReadVBRHeader({}, 0));
}

} // namespace
} // namespace padprobe::test
