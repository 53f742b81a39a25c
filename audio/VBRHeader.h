#pragma once
// The Xing and VBRI headers that may stand in the first frame of a stream.

#include "console/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace padprobe {

struct VBRData {
  bool Present = false;
  // "Xing" or "VBRI"; four zero bytes when none.
  std::array<std::uint8_t, 4> HeaderID{};
  // Both stored big-endian and taken as 32-bit patterns: 2^31 and above come out negative.
  std::int32_t FrameCount = 0;
  std::int32_t ByteCount = 0;
  std::uint8_t Quality = 0;
  // The encoder's version field of a Xing header; empty for VBRI and when nothing was found.
  ByteString EncoderText;
};

// The Xing or VBRI header that begins at X, told apart by its case-sensitive identifier; empty
// for any other bytes and when the identifier does not fit in the buffer.
[[nodiscard]] VBRData ReadVBRHeader(ByteSpan Buffer, std::size_t X);

// Read at the offsets of a header that has every optional field, whatever its flags say.
// EncoderText is the eight bytes at X + 120 as they stand, zero bytes included, and a ninth
// when it is a digit or letter, as in "LAME3.100". Empty when the 128 bytes do not fit.
[[nodiscard]] VBRData ReadXingHeader(ByteSpan Buffer, std::size_t X);

// Empty when the 18 bytes do not fit.
[[nodiscard]] VBRData ReadVBRIHeader(ByteSpan Buffer, std::size_t X);

} // namespace padprobe
