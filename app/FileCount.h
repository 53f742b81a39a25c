#pragma once
// Counts of files since the start of a run, modulo 2^31: only their differences, a few thousand
// at most, are ever used, so that each fits a 32-bit word that the system can wait on directly,
// with a bit to spare for a flag.

#include <cstdint>

namespace padprobe {

using TCount = std::uint32_t;
inline constexpr TCount FlagBit = TCount{1} << 31;
inline constexpr TCount NoFile = ~TCount{0}; // a word with the flag: never a count
inline constexpr TCount CountOf(TCount Word) {
  return Word & ~FlagBit;
}
inline constexpr TCount NextCount(TCount Count) {
  return (Count + 1) & ~FlagBit;
}
// Files from From up to To.
inline constexpr TCount Between(TCount From, TCount To) {
  return (To - From) & ~FlagBit;
}

} // namespace padprobe
