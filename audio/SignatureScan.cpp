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

// A chunk of positions is passed over at once where none of them begins "LA" or "GO": a test of
// one letter alone stopped at about one chunk in eight of a frame's bytes, and each stop cost a
// look at every position of the chunk. The compilers' vector types make each test a few
// instructions on every target they build for.
constexpr std::size_t ChunkSize = 32;
// Vectors of 16 bytes, which every x86-64 processor has.
constexpr std::size_t VectorSize = 16;
using TVector = std::uint8_t __attribute__((vector_size(VectorSize)));
using TVectorHalves = std::uint64_t __attribute__((vector_size(VectorSize)));

// Whether a position from At to At + ChunkSize - 1 holds the first two letters of either word;
// reads one byte past the chunk.
bool HoldsFirstPair(const std::uint8_t* At) {
  TVector Hits{};
  for (std::size_t Part = 0; Part < ChunkSize; Part += VectorSize) {
    TVector First;
    TVector Second;
    std::memcpy(&First, At + Part, VectorSize);
    std::memcpy(&Second, At + Part + 1, VectorSize);
    Hits |= ((First == 'L') & (Second == 'A')) | ((First == 'G') & (Second == 'O'));
  }
  const auto Halves = std::bit_cast<TVectorHalves>(Hits);
  return (Halves[0] | Halves[1]) != 0;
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
  // A chunk's test reads up to the byte after its highest position, Last + 1 at most, which lies
  // inside the buffer.
  for (std::size_t Next = Last + 1; Next > Lowest;) {
    const bool WholeChunk = Next - Lowest >= ChunkSize;
    if (WholeChunk && !HoldsFirstPair(Buffer.data() + Next - ChunkSize)) {
      Next -= ChunkSize;
      continue;
    }
    // Each position of the chunk in turn, or of what is left below the last whole one.
    const std::size_t Stop = WholeChunk ? Next - ChunkSize : Lowest;
    while (Next > Stop) {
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
  }
  return {};
}

} // namespace padprobe
