#include "audio/FrameSearch.h"

#include <algorithm>

namespace padprobe {
namespace {

// The last 1728 bytes never begin a candidate, so everything read for a candidate's own frame
// (its header, the six bytes after it, a VBR header) lies inside the buffer. A frame that begins
// there is not found in this buffer.
constexpr std::size_t TailRoom = 1728;
constexpr std::size_t HeaderSize = 4;
constexpr std::size_t ZeroRunLength = 6;

HeaderBytesView HeaderAt(ByteSpan Buffer, std::size_t Index) {
  return Buffer.subspan(Index).first<HeaderSize>();
}

} // namespace

bool IsMPEGHeaderAt(ByteSpan Buffer, std::size_t Index) {
  return HasBytes(Buffer, Index, HeaderSize) && IsMPEGHeader(HeaderAt(Buffer, Index));
}

bool IsZeroAfterHeader(ByteSpan Buffer, std::size_t Index) {
  if (!HasBytes(Buffer, Index, ZeroRunLength))
    return false;
  const auto Run = Buffer.subspan(Index, ZeroRunLength);
  return std::all_of(Run.begin(), Run.end(), [](std::uint8_t Byte) { return Byte == 0; });
}

void FindFirstFrame(ByteSpan Buffer, VBRData& Data, FrameInfo& Frame) {
  Frame = FrameInfo{};
  if (Buffer.size() <= TailRoom)
    return;
  const std::size_t Candidates = Buffer.size() - TailRoom;
  for (std::size_t P = 0; P < Candidates; ++P) {
    const HeaderBytesView Header = HeaderAt(Buffer, P);
    if (!IsMPEGHeader(Header))
      continue;
    UnpackHeader(Header, Frame);
    const std::uint16_t Length = FrameLength(Frame);
    if (!IsMPEGHeaderAt(Buffer, P + Length))
      continue;
    Frame.Confirmed = true;
    Frame.FramePos = static_cast<std::int64_t>(P);
    Frame.Length = Length;
    Frame.ZeroAfterHeader = IsZeroAfterHeader(Buffer, P + HeaderSize);
    Data = ReadVBRHeader(Buffer, P + VBRHeaderOffset(Frame));
    return;
  }
}

} // namespace padprobe
