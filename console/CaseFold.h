#pragma once
// Simple Unicode case folding, for the case-ignoring name match of the folder search.

namespace padprobe {

[[nodiscard]] char32_t FoldCase(char32_t Code);

} // namespace padprobe
