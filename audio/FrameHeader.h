#pragma once
// MPEG audio frame headers: the acceptance test, the decoded record and the values derived from it.

#include <array>
#include <cstdint>
#include <span>

namespace padprobe {

// The four bytes of a frame header, as they stand in the stream.
using HeaderBytesView = std::span<const std::uint8_t, 4>;

// The layer codes as stored: they run opposite to the layer number.
enum class LayerCode : std::uint8_t { Reserved, LayerIII, LayerII, LayerI };

// The channel modes as stored; Unknown stands only in the analyser's reset state.
enum class ChannelModeCode : std::uint8_t { Stereo, JointStereo, DualChannel, Mono, Unknown };

// The first frame of a stream. Codes are kept as stored: version 0 MPEG-2.5, 1 reserved,
// 2 MPEG-2, 3 MPEG-1.
struct FrameInfo {
  bool Confirmed = false;
  std::int64_t FramePos = 0; // in the buffer, then in the file: 64-bit, like every position
  std::uint16_t Length = 0;
  bool ZeroAfterHeader = false;
  std::array<std::uint8_t, 4> HeaderBytes{};
  std::uint8_t MPEGVersion = 0;
  LayerCode Layer = LayerCode::Reserved;
  bool CRCPresent = false;
  std::uint16_t BitRateIndex = 0;
  std::uint16_t SampleRateIndex = 0;
  bool HasPadding = false;
  bool PrivateFlag = false;
  ChannelModeCode ChannelMode = ChannelModeCode::Stereo;
  std::uint8_t ModeExtension = 0;
  bool IsCopyrighted = false;
  bool IsOriginal = false;
  std::uint8_t Emphasis = 0;
};

// Sync, no reserved version, layer, sample rate or emphasis, and neither free format nor bit-rate
// index 15. Nothing else is checked: no CRC, no combination of fields.
[[nodiscard]] bool IsMPEGHeader(HeaderBytesView Header);

// Decodes any four bytes into HeaderBytes and the fields from MPEGVersion to Emphasis; Confirmed,
// FramePos, Length and ZeroAfterHeader are left as they were.
void UnpackHeader(HeaderBytesView Header, FrameInfo& Frame);

// The derived values below are meant for a header that passed IsMPEGHeader.

// kbit/s.
[[nodiscard]] std::uint16_t HeaderBitRate(const FrameInfo& Frame);
// Hz.
[[nodiscard]] std::uint16_t HeaderSampleRate(const FrameInfo& Frame);
// Bytes per frame for 1 bit/s at 1 Hz; eight times it is the number of samples per frame.
[[nodiscard]] std::uint8_t FrameLengthCoefficient(const FrameInfo& Frame);
// 4 for Layer I, 1 otherwise, when the padding bit is set.
[[nodiscard]] std::uint8_t PaddingSize(const FrameInfo& Frame);
// Coefficient x bit rate / sample rate, truncated, plus the padding; Layer I too, not in slots.
// Gives 0 for a sample rate of 0.
[[nodiscard]] std::uint16_t FrameLength(const FrameInfo& Frame);
// Distance from the first header byte to a Xing or VBRI header; a CRC is not counted.
[[nodiscard]] std::uint8_t VBRHeaderOffset(const FrameInfo& Frame);

} // namespace padprobe
