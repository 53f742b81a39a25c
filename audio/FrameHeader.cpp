/*
 * Turns the four bytes of an MPEG audio frame header into a FrameInfo and works out rates, frame
 * length and VBR header offset from it. The acceptance test comes first, because unpacking takes
 * any bytes without checking them. The derived values then work from the codes in the record, not
 * from the raw bytes, mostly by table lookup, and the frame length combines several of them.
 * Nothing is kept between calls; the tables are constant.
 */
#include "audio/FrameHeader.h"

namespace padprobe {
namespace {

constexpr std::uint8_t MPEG1 = 3;

// AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM
// A sync, B version, C layer, D protection (0: CRC follows), E bit-rate index,
// F sample-rate index, G padding, H private, I channel mode, J mode extension,
// K copyright, L original, M emphasis.
constexpr std::uint8_t Bits(std::uint8_t Byte, unsigned Shift, unsigned Mask) {
  // For example, the byte 0xFB shifted by 3 is 0x1F, and the mask 0x3 leaves 3, the MPEG-1 code.
  return static_cast<std::uint8_t>((unsigned{Byte} >> Shift) & Mask);
}
constexpr std::uint8_t VersionCode(HeaderBytesView H) {
  return Bits(H[1], 3, 0x3);
}
constexpr LayerCode LayerOf(HeaderBytesView H) {
  return static_cast<LayerCode>(Bits(H[1], 1, 0x3));
}
constexpr bool ProtectionBit(HeaderBytesView H) {
  return Bits(H[1], 0, 0x1) != 0;
}
constexpr std::uint8_t BitRateIndexOf(HeaderBytesView H) {
  return Bits(H[2], 4, 0xF);
}
constexpr std::uint8_t SampleRateIndexOf(HeaderBytesView H) {
  return Bits(H[2], 2, 0x3);
}
constexpr bool PaddingBit(HeaderBytesView H) {
  return Bits(H[2], 1, 0x1) != 0;
}
constexpr bool PrivateBit(HeaderBytesView H) {
  return Bits(H[2], 0, 0x1) != 0;
}
constexpr ChannelModeCode ChannelModeOf(HeaderBytesView H) {
  // Two bits give 0 to 3, so Unknown (4) never comes out of a header.
  return static_cast<ChannelModeCode>(Bits(H[3], 6, 0x3));
}
constexpr std::uint8_t ModeExtensionOf(HeaderBytesView H) {
  return Bits(H[3], 4, 0x3);
}
constexpr bool CopyrightBit(HeaderBytesView H) {
  return Bits(H[3], 3, 0x1) != 0;
}
constexpr bool OriginalBit(HeaderBytesView H) {
  return Bits(H[3], 2, 0x1) != 0;
}
constexpr std::uint8_t EmphasisOf(HeaderBytesView H) {
  return Bits(H[3], 0, 0x3);
}

using RateRow = std::array<std::uint16_t, 16>;
// Stands for a reserved version or layer, so such a lookup gives 0 kbit/s.
constexpr RateRow NoRates{};
constexpr RateRow V1L1 = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
constexpr RateRow V1L2 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr RateRow V1L3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr RateRow V2L1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr RateRow V2L23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// kbit/s by [version code][layer code][bit-rate index]; MPEG-2.5 shares the MPEG-2 rows.
constexpr std::array<std::array<RateRow, 4>, 4> BitRates = {{
    {NoRates, V2L23, V2L23, V2L1}, // MPEG-2.5: reserved, III, II, I
    {NoRates, NoRates, NoRates, NoRates},
    {NoRates, V2L23, V2L23, V2L1}, // MPEG-2
    {NoRates, V1L3, V1L2, V1L1},   // MPEG-1
}};

// Hz by [version code][sample-rate index].
constexpr std::array<std::array<std::uint16_t, 4>, 4> SampleRates = {{
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
}};

// By [version code][layer code]; the layer codes run reserved, III, II, I.
constexpr std::array<std::array<std::uint8_t, 4>, 4> Coefficients = {{
    {72, 72, 144, 48},
    {72, 72, 144, 48},
    {72, 72, 144, 48},
    {144, 144, 144, 48},
}};

// By [channel mode is mono].
constexpr std::array<std::uint8_t, 2> VBROffsetsMPEG1 = {36, 21};
constexpr std::array<std::uint8_t, 2> VBROffsetsOther = {21, 13};

// The codes index the tables; a hand-made record may hold anything.
constexpr std::size_t TwoBitIndex(unsigned Code) {
  // Keeps the index inside the four entries: a code of 5 wraps to 1.
  return Code & 0x3U;
}
constexpr std::size_t TwoBitIndex(LayerCode Code) {
  return TwoBitIndex(static_cast<unsigned>(Code));
}

} // namespace

bool IsMPEGHeader(HeaderBytesView Header) {
  // The sync is eleven set bits: the whole first byte and the top three of the second. Index 0 has
  // to be refused because its rate of 0 gives a frame length of 0 without padding, and
  // FindFirstFrame would then confirm a header by itself. FF FB 90 00 passes: MPEG-1 Layer III,
  // 128 kbit/s, 44100 Hz.
  return Header[0] == 0xFF && (Header[1] & 0xE0) == 0xE0 && VersionCode(Header) != 1 &&
         LayerOf(Header) != LayerCode::Reserved && BitRateIndexOf(Header) != 15 &&
         BitRateIndexOf(Header) != 0 && SampleRateIndexOf(Header) != 3 && EmphasisOf(Header) != 2;
}

void UnpackHeader(HeaderBytesView Header, FrameInfo& Frame) {
  // FindFirstFrame unpacks one candidate after another into the same record, so each field set
  // here is overwritten on every call.
  Frame.HeaderBytes = {Header[0], Header[1], Header[2], Header[3]};
  Frame.MPEGVersion = VersionCode(Header);
  Frame.Layer = LayerOf(Header);
  Frame.CRCPresent = !ProtectionBit(Header);
  Frame.BitRateIndex = BitRateIndexOf(Header);
  Frame.SampleRateIndex = SampleRateIndexOf(Header);
  Frame.HasPadding = PaddingBit(Header);
  Frame.PrivateFlag = PrivateBit(Header);
  Frame.ChannelMode = ChannelModeOf(Header);
  Frame.ModeExtension = ModeExtensionOf(Header);
  Frame.IsCopyrighted = CopyrightBit(Header);
  Frame.IsOriginal = OriginalBit(Header);
  Frame.Emphasis = EmphasisOf(Header);
}

std::uint16_t HeaderBitRate(const FrameInfo& Frame) {
  return BitRates[TwoBitIndex(Frame.MPEGVersion)][TwoBitIndex(Frame.Layer)]
                 [Frame.BitRateIndex & 0xFU];
}

std::uint16_t HeaderSampleRate(const FrameInfo& Frame) {
  return SampleRates[TwoBitIndex(Frame.MPEGVersion)][TwoBitIndex(Frame.SampleRateIndex)];
}

std::uint8_t FrameLengthCoefficient(const FrameInfo& Frame) {
  // MPEG-1 Layer III gives 144, for 1152 samples; MPEG-2 Layer III gives 72, for 576.
  return Coefficients[TwoBitIndex(Frame.MPEGVersion)][TwoBitIndex(Frame.Layer)];
}

std::uint8_t PaddingSize(const FrameInfo& Frame) {
  if (!Frame.HasPadding)
    return 0;
  return Frame.Layer == LayerCode::LayerI ? 4 : 1;
}

std::uint16_t FrameLength(const FrameInfo& Frame) {
  const std::uint32_t SampleRate = HeaderSampleRate(Frame);
  // A reserved version or sample-rate index 3 looks up 0, which must not reach the division.
  if (SampleRate == 0)
    return 0;
  // Widened to 32 bits: 144 * 128 * 1000 is already 18432000.
  const std::uint32_t Product =
      std::uint32_t{FrameLengthCoefficient(Frame)} * HeaderBitRate(Frame) * 1000;
  // At 44100 Hz that product gives 417, or 418 with padding. The tables allow at most 2881, so the
  // cast loses nothing.
  return static_cast<std::uint16_t>(Product / SampleRate + PaddingSize(Frame));
}

std::uint8_t VBRHeaderOffset(const FrameInfo& Frame) {
  const auto& Offsets = Frame.MPEGVersion == MPEG1 ? VBROffsetsMPEG1 : VBROffsetsOther;
  // Every mode but mono takes the first entry: MPEG-1 joint stereo gives 36, MPEG-2 mono 13.
  return Offsets[Frame.ChannelMode == ChannelModeCode::Mono ? 1 : 0];
}

} // namespace padprobe
