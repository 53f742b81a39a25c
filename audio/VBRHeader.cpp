#include "audio/VBRHeader.h"

#include <string_view>

namespace padprobe {
namespace {

// Xing, counted from its identifier.
constexpr std::size_t XingFrames = 8;
constexpr std::size_t XingBytes = 12;
constexpr std::size_t XingQuality = 119; // last byte of a big-endian 32-bit field at 116
constexpr std::size_t XingEncoder = 120;
constexpr std::size_t XingEncoderLength = 8;
constexpr std::size_t XingSize = XingEncoder + XingEncoderLength;

// VBRI, counted from its identifier.
constexpr std::size_t VBRIQuality = 9; // second byte of a big-endian 16-bit field at 8
constexpr std::size_t VBRIBytes = 10;
constexpr std::size_t VBRIFrames = 14;
constexpr std::size_t VBRISize = VBRIFrames + 4;

constexpr std::array<std::uint8_t, 4> XingID = {'X', 'i', 'n', 'g'};
constexpr std::array<std::uint8_t, 4> VBRIID = {'V', 'B', 'R', 'I'};

constexpr bool IsDigitOrLetter(std::uint8_t Byte) {
  return (Byte >= '0' && Byte <= '9') || (Byte >= 'A' && Byte <= 'Z') ||
         (Byte >= 'a' && Byte <= 'z');
}

std::int32_t ReadBE32Pattern(const std::uint8_t* P) {
  return static_cast<std::int32_t>(ReadBE32(P));
}

} // namespace

VBRData ReadVBRHeader(ByteSpan Buffer, std::size_t X) {
  if (!HasBytes(Buffer, X, 4))
    return {};
  const std::string_view ID = AsChars(Buffer.subspan(X, 4));
  if (ID == AsChars(XingID))
    return ReadXingHeader(Buffer, X);
  if (ID == AsChars(VBRIID))
    return ReadVBRIHeader(Buffer, X);
  return {};
}

VBRData ReadXingHeader(ByteSpan Buffer, std::size_t X) {
  VBRData Data;
  if (!HasBytes(Buffer, X, XingSize))
    return Data;
  const std::uint8_t* P = Buffer.data() + X;
  Data.Present = true;
  Data.HeaderID = XingID;
  Data.FrameCount = ReadBE32Pattern(P + XingFrames);
  Data.ByteCount = ReadBE32Pattern(P + XingBytes);
  Data.Quality = P[XingQuality];
  // LAME's version field is nine bytes ("LAME3.100", "LAME3.99r"); eight would cut the last
  // character off. A ninth byte past the buffer is simply not there.
  std::size_t Length = XingEncoderLength;
  if (HasBytes(Buffer, X + XingSize, 1) && IsDigitOrLetter(P[XingSize]))
    ++Length;
  Data.EncoderText = AsByteString(Buffer.subspan(X + XingEncoder, Length));
  return Data;
}

VBRData ReadVBRIHeader(ByteSpan Buffer, std::size_t X) {
  VBRData Data;
  if (!HasBytes(Buffer, X, VBRISize))
    return Data;
  const std::uint8_t* P = Buffer.data() + X;
  Data.Present = true;
  Data.HeaderID = VBRIID;
  Data.Quality = P[VBRIQuality];
  Data.ByteCount = ReadBE32Pattern(P + VBRIBytes);
  Data.FrameCount = ReadBE32Pattern(P + VBRIFrames);
  return Data;
}

} // namespace padprobe
