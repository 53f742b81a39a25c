#include "audio/SignatureScan.h"

#include <cstddef>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::size_t WordSize = 4;
constexpr std::size_t MinimumVersionChars = 4;
// A candidate ends no later than four bytes before the end, so four version bytes follow it.
constexpr std::size_t ScanMargin = WordSize + MinimumVersionChars;

} // namespace

ByteString ScanSignature(ByteSpan Buffer, std::uint16_t Reach) {
  const std::size_t Size = Buffer.size();
  if (Size < ScanMargin)
    return {};
  const std::size_t Last = Size - ScanMargin;
  const std::size_t Candidates = Reach <= Last ? std::size_t{Reach} + 1 : Last + 1;
  for (std::size_t I = 0; I < Candidates; ++I) {
    const std::size_t Start = Last - I;
    const std::string_view Word = AsChars(Buffer.subspan(Start, WordSize));
    if (Word == "LAME") {
      std::size_t End = Start + WordSize;
      while (End < Size && SignatureChars[Buffer[End]])
        ++End;
      if (End - Start >= ScanMargin)
        return AsByteString(Buffer.subspan(Start, End - Start));
    } else if (Word == "GOGO") {
      return ByteString(Word);
    }
  }
  return {};
}

} // namespace padprobe
