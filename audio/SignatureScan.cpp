#include "audio/SignatureScan.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::size_t WordSize = 4;
constexpr std::size_t MinimumVersionChars = 4;
// A candidate ends no later than four bytes before the end, so four version bytes follow it.
constexpr std::size_t ScanMargin = WordSize + MinimumVersionChars;

// The four letters as one machine word in the platform's byte order, so that each candidate is
// one comparison: the scan looks at thousands of them in every file.
constexpr std::uint32_t AsWord(std::string_view Letters) {
  return std::bit_cast<std::uint32_t>(
      std::array<char, WordSize>{Letters[0], Letters[1], Letters[2], Letters[3]});
}
constexpr std::uint32_t LameWord = AsWord("LAME");
constexpr std::uint32_t GogoWord = AsWord("GOGO");

// Sixteen positions are passed over at once where none of them holds the first letter of either
// word: most bytes of a frame are neither, and the scan is the largest cost of a warm file. The
// compilers' vector types make each test a few instructions on every target they build for.
constexpr std::size_t ChunkSize = 16;
using TChunk = std::uint8_t __attribute__((vector_size(ChunkSize)));
using TChunkHalves = std::uint64_t __attribute__((vector_size(ChunkSize)));

bool HoldsFirstLetter(const std::uint8_t* At) {
  TChunk Chunk;
  std::memcpy(&Chunk, At, ChunkSize);
  const auto Hits = std::bit_cast<TChunkHalves>((Chunk == 'L') | (Chunk == 'G'));
  return (Hits[0] | Hits[1]) != 0;
}

} // namespace

ByteString ScanSignature(ByteSpan Buffer, std::uint16_t Reach) {
  const std::size_t Size = Buffer.size();
  if (Size < ScanMargin)
    return {};
  const std::size_t Last = Size - ScanMargin;
  const std::size_t Candidates = Reach <= Last ? std::size_t{Reach} + 1 : Last + 1;
  // The candidates are Lowest to Last, looked at from Last down; Next is one above the next one.
  const std::size_t Lowest = Last + 1 - Candidates;
  for (std::size_t Next = Last + 1; Next > Lowest;) {
    while (Next - Lowest >= ChunkSize) {
      if (HoldsFirstLetter(Buffer.data() + Next - ChunkSize))
        break;
      Next -= ChunkSize;
    }
    if (Next == Lowest)
      break;
    const std::size_t Start = --Next;
    std::uint32_t Word = 0;
    std::memcpy(&Word, Buffer.data() + Start, WordSize);
    if (Word == LameWord) {
      std::size_t End = Start + WordSize;
      while (End < Size && SignatureChars[Buffer[End]])
        ++End;
      if (End - Start >= ScanMargin)
        return AsByteString(Buffer.subspan(Start, End - Start));
    } else if (Word == GogoWord) {
      return "GOGO";
    }
  }
  return {};
}

} // namespace padprobe
