#include "audio/SignatureScan.h"

#include <algorithm>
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

// A run of ChunkSize positions is passed over at once where none of them can begin either
// word. The third and fourth letters of both words, "ME" and "GO", are each one of E, G, M and O,
// the four bytes that read 0x4F once the bits 0x0A are set: one test of two neighbouring bytes
// serves both words (2,000 warm files: 5.0 M instructions in the scan against 6.2 with a test of
// "LA" and "GO" in the same runs). The compilers' vector types make each test a few instructions
// on every target they build for.
constexpr std::size_t ChunkSize = 128;
constexpr std::uint8_t EndLettersBits = 0x0A;
constexpr std::uint8_t EndLettersValue = 0x4F;
static_assert(((std::uint8_t{'M'} | EndLettersBits) == EndLettersValue) &&
              ((std::uint8_t{'E'} | EndLettersBits) == EndLettersValue) &&
              ((std::uint8_t{'G'} | EndLettersBits) == EndLettersValue) &&
              ((std::uint8_t{'O'} | EndLettersBits) == EndLettersValue));
// Vectors of 16 bytes, which every x86-64 processor has.
constexpr std::size_t VectorSize = 16;
using TVector = std::uint8_t __attribute__((vector_size(VectorSize)));
using TVectorHalves = std::uint64_t __attribute__((vector_size(VectorSize)));

TVector EndLetterAt(const std::uint8_t* At) {
  TVector Bytes;
  std::memcpy(&Bytes, At, VectorSize);
  return (Bytes | EndLettersBits) == EndLettersValue;
}

// Whether a position from At to At + Width - 1 may begin either word: its third and fourth bytes
// are both end letters. Width is a whole number of vectors; reads up to three bytes past them.
bool MayBeginWord(const std::uint8_t* At, std::size_t Width) {
  TVector Hits{};
  for (std::size_t Part = 0; Part < Width; Part += VectorSize)
    Hits |= EndLetterAt(At + Part + 2) & EndLetterAt(At + Part + 3);
  const auto Halves = std::bit_cast<TVectorHalves>(Hits);
  return (Halves[0] | Halves[1]) != 0;
}

// What the candidate at Start gives: the signature, or empty when it begins none.
ByteString SignatureAt(ByteSpan Buffer, std::size_t Start) {
  std::uint32_t Word = 0;
  std::memcpy(&Word, Buffer.data() + Start, WordSize);
  if (Word == GogoWord)
    return "GOGO";
  if (Word != LameWord)
    return {};
  std::size_t End = Start + WordSize;
  while (End < Buffer.size() && SignatureChars[Buffer[End]])
    ++End;
  if (End - Start < ScanMargin)
    return {};
  return AsByteString(Buffer.subspan(Start, End - Start));
}

// Looks at the candidates from Next - 1 down to Stop, the nearest to the end first. Runs of Width
// positions that the test clears are passed over; a run it does not clear is tested again one
// vector at a time, and only a vector's positions are looked at one by one: most stops are at a
// "LAME" that the frames' padding holds (2,000 warm files: 5.0 M instructions in the scan against
// 7.0 with a run's positions looked at one by one).
template <std::size_t Width>
ByteString ScanDown(ByteSpan Buffer, std::size_t Stop, std::size_t Next) {
  if constexpr (Width == 1) {
    for (; Next > Stop; --Next) {
      ByteString Found = SignatureAt(Buffer, Next - 1);
      if (!Found.empty())
        return Found;
    }
    return {};
  } else {
    constexpr std::size_t Narrower = Width > VectorSize ? VectorSize : 1;
    // A test reads up to three bytes past its highest position, Last + 3 at most, which lies
    // inside the buffer. Where fewer than Width positions are left, the test covers the highest
    // run that holds them: the positions above them were looked at already.
    const std::size_t Last = Buffer.size() - ScanMargin;
    if (Last + 1 < Width)
      return ScanDown<Narrower>(Buffer, Stop, Next);
    while (Next > Stop) {
      const std::size_t Low = Next - Stop > Width ? Next - Width : Stop;
      if (MayBeginWord(Buffer.data() + std::min(Low, Last + 1 - Width), Width)) {
        ByteString Found = ScanDown<Narrower>(Buffer, Low, Next);
        if (!Found.empty())
          return Found;
      }
      Next = Low;
    }
    return {};
  }
}

} // namespace

ByteString ScanSignature(ByteSpan Buffer, std::uint16_t Reach) {
  const std::size_t Size = Buffer.size();
  if (Size < ScanMargin)
    return {};
  const std::size_t Last = Size - ScanMargin;
  const std::size_t Candidates = Reach <= Last ? std::size_t{Reach} + 1 : Last + 1;
  return ScanDown<ChunkSize>(Buffer, Last + 1 - Candidates, Last + 1);
}

} // namespace padprobe
