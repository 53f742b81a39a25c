#pragma once
// A pattern of bytes that tells where a byte came from, for tests of reads: no two positions
// close to each other hold the same byte, and it has no period a window could hide.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace padprobe::test {

// The byte of the pattern at any position.
inline std::uint8_t CountingAt(std::int64_t At) {
  return static_cast<std::uint8_t>(At * 7 + At / 251);
}

// The pattern's first Size bytes.
inline std::vector<std::uint8_t> Counting(std::size_t Size) {
  std::vector<std::uint8_t> Bytes(Size);
  for (std::size_t I = 0; I < Size; ++I)
    Bytes[I] = CountingAt(static_cast<std::int64_t>(I));
  return Bytes;
}

} // namespace padprobe::test
