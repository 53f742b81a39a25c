#pragma once
// Text helpers shared by the tag readers: trimming and the integer text rule.

#include <cstdint>
#include <optional>
#include <string_view>

namespace padprobe {

// Views into Text: the readers copy a trimmed text once, into the field that keeps it.
// Without the leading and trailing bytes of value 32 or below (blanks, zero and control bytes).
[[nodiscard]] std::string_view Trim(std::string_view Text);
// Without the trailing bytes of value 32 or below.
[[nodiscard]] std::string_view TrimEnd(std::string_view Text);

// The text up to its first zero byte read as a signed 32-bit integer: leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Gives
// nothing for any other byte, an empty text, a bare prefix or a value out of range.
[[nodiscard]] std::optional<std::int32_t> ParseInteger(std::string_view Text);

} // namespace padprobe
