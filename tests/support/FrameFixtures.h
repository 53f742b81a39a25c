#pragma once
// Byte fixtures for the frame tests: headers built from their fields, blocks with frames laid in.

#include "console/Bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace padprobe::test {

// The analyser's block: the search and the scans run over this many bytes.
inline constexpr std::size_t BlockSize = 3458;
using Block = std::array<std::uint8_t, BlockSize>;

// Header fields as stored. The defaults give FF FB 90 64: MPEG-1 Layer III, no CRC, 128 kbit/s,
// 44100 Hz, unpadded, joint stereo, mode extension 2, original; its frame is 417 bytes.
struct HeaderFields {
  std::uint8_t Version = 3;
  std::uint8_t Layer = 1;
  bool NoCRC = true;
  std::uint8_t BitRateIndex = 9;
  std::uint8_t SampleRateIndex = 0;
  bool Padding = false;
  bool Private = false;
  std::uint8_t ChannelMode = 1;
  std::uint8_t ModeExtension = 2;
  bool Copyright = false;
  bool Original = true;
  std::uint8_t Emphasis = 0;
};

constexpr std::array<std::uint8_t, 4> MakeHeader(const HeaderFields& F) {
  const auto Bit = [](bool Set, unsigned Shift) { return (Set ? 1U : 0U) << Shift; };
  const auto Field = [](std::uint8_t Value, unsigned Shift) { return unsigned{Value} << Shift; };
  return {
      0xFF,
      static_cast<std::uint8_t>(0xE0U | Field(F.Version, 3) | Field(F.Layer, 1) | Bit(F.NoCRC, 0)),
      static_cast<std::uint8_t>(Field(F.BitRateIndex, 4) | Field(F.SampleRateIndex, 2) |
                                Bit(F.Padding, 1) | Bit(F.Private, 0)),
      static_cast<std::uint8_t>(Field(F.ChannelMode, 6) | Field(F.ModeExtension, 4) |
                                Bit(F.Copyright, 3) | Bit(F.Original, 2) | Field(F.Emphasis, 0))};
}

inline void Put(std::span<std::uint8_t> Buffer, std::size_t At, ByteSpan Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), Buffer.subspan(At, Bytes.size()).begin());
}

inline void PutText(std::span<std::uint8_t> Buffer, std::size_t At, std::string_view Text) {
  Put(Buffer, At, ByteSpan(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()));
}

inline void PutBE32(std::span<std::uint8_t> Buffer, std::size_t At, std::uint32_t Value) {
  const std::array<std::uint8_t, 4> Bytes = {
      static_cast<std::uint8_t>(Value >> 24), static_cast<std::uint8_t>(Value >> 16),
      static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
  Put(Buffer, At, Bytes);
}

struct PlacedHeader {
  std::size_t At;
  HeaderFields Fields;
};

// A zero block with a header at each place; the frames' other bytes stay zero.
inline Block LayFrames(std::initializer_list<PlacedHeader> Headers) {
  Block Bytes{};
  for (const auto& Header : Headers)
    Put(Bytes, Header.At, MakeHeader(Header.Fields));
  return Bytes;
}

struct XingFields {
  std::string_view ID = "Xing";
  std::uint32_t Flags = 0xF; // frames, bytes, table of contents, quality
  std::uint32_t Frames = 0;
  std::uint32_t Bytes = 0;
  std::uint32_t Quality = 0;
  // The bytes from offset 120 on; LAME writes its nine-byte version field there.
  std::string_view EncoderText{};
};

// A Xing header with every optional field, followed by the encoder text, which is zero-filled
// to eight bytes when shorter.
inline std::vector<std::uint8_t> XingHeader(const XingFields& F) {
  std::vector<std::uint8_t> Bytes(120 + std::max<std::size_t>(8, F.EncoderText.size()));
  PutText(Bytes, 0, F.ID);
  PutBE32(Bytes, 4, F.Flags);
  PutBE32(Bytes, 8, F.Frames);
  PutBE32(Bytes, 12, F.Bytes);
  for (std::size_t I = 0; I < 100; ++I) // table of contents, rising as in a real one
    Bytes[16 + I] = static_cast<std::uint8_t>(I * 255 / 99);
  PutBE32(Bytes, 116, F.Quality);
  PutText(Bytes, 120, F.EncoderText);
  return Bytes;
}

// The first 18 bytes of a VBRI header, which are all that is read of one.
inline std::vector<std::uint8_t> VBRIHeader(std::uint16_t Quality, std::uint32_t Bytes,
                                            std::uint32_t Frames, std::string_view ID = "VBRI") {
  std::vector<std::uint8_t> Header(18);
  PutText(Header, 0, ID);
  Header[4] = 0x00; // version 1
  Header[5] = 0x01;
  Header[6] = 0x05; // delay
  Header[7] = 0x00;
  Header[8] = static_cast<std::uint8_t>(Quality >> 8);
  Header[9] = static_cast<std::uint8_t>(Quality);
  PutBE32(Header, 10, Bytes);
  PutBE32(Header, 14, Frames);
  return Header;
}

} // namespace padprobe::test
