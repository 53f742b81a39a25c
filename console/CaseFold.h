#pragma once
// Simple Unicode case folding, for the case-ignoring name match of the folder search.

namespace padprobe {

// Beyond ASCII: a look-up in the folding table.
[[nodiscard]] char32_t FoldBeyondAscii(char32_t Code);

// Inline for ASCII, which most names are made of, and which folds only A to Z.
[[nodiscard]] inline char32_t FoldCase(char32_t Code) {
  if (Code < 0x80)
    return Code >= U'A' && Code <= U'Z' ? Code + (U'a' - U'A') : Code;
  return FoldBeyondAscii(Code);
}

} // namespace padprobe
