#pragma once
// POSIX names are bytes: they become wide text by UTF-8 decoding in which every byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, and go back exactly.

#include "console/WideText.h"

#include <optional>
#include <string>
#include <string_view>

namespace padprobe {

[[nodiscard]] WideString WideFromNative(std::string_view Bytes);
[[nodiscard]] std::string NativeFromWide(std::u16string_view Text);
// The same into Result, whose room is kept: for a name made once a file.
void NativeFromWide(std::u16string_view Text, std::string& Result);

// The byte that the code point stands for, when it is one of the escapes: only bytes that cannot
// be part of valid UTF-8 (0x80 and up) are ever escaped.
[[nodiscard]] constexpr std::optional<char> EscapedByte(char32_t Code) {
  constexpr char32_t EscapeBase = 0xDC00;
  if (Code < EscapeBase + 0x80 || Code > EscapeBase + 0xFF)
    return std::nullopt;
  return static_cast<char>(Code - EscapeBase);
}

} // namespace padprobe
