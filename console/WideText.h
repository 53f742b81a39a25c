#pragma once
// Wide (UTF-16) text and its conversions to and from 8-bit text.

#include "console/Bytes.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace padprobe {

using WideString = std::u16string;

// 8-bit text to wide through the ANSI code page (Windows-1252 on POSIX, the thread's on Windows).
[[nodiscard]] WideString Widen(std::string_view Text);

// Each UTF-16 code unit converted by itself into the ANSI code page; a character the code page
// lacks becomes its default character.
[[nodiscard]] ByteString NarrowEachUnit(std::u16string_view Text);

// Replaces each "%s" of the pattern, in order, by the next argument widened; "%%" gives "%".
// Arguments are never read as patterns.
[[nodiscard]] WideString WideFormat(std::u16string_view Pattern,
                                    std::initializer_list<std::string_view> Args);

// Every path and line of a run passes through these two a unit at a time: they are inline, and
// take ASCII first.

// The code point at Text[I], a surrogate pair joined; advances I past it. A lone surrogate
// comes back as itself.
[[nodiscard]] inline char32_t NextCodePoint(std::u16string_view Text, std::size_t& I) {
  char32_t Code = Text[I++];
  if (Code >= 0xD800 && Code <= 0xDBFF && I < Text.size() && Text[I] >= 0xDC00 && Text[I] <= 0xDFFF)
    Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[I++] - 0xDC00u);
  return Code;
}
[[nodiscard]] constexpr bool IsSurrogate(char32_t Code) {
  return Code >= 0xD800 && Code <= 0xDFFF;
}
// Code as UTF-8, at the end of Out; the second is for code points from U+0080 on.
void AppendMultiByteUtf8(std::string& Out, char32_t Code);
inline void AppendUtf8(std::string& Out, char32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else {
    AppendMultiByteUtf8(Out, Code);
  }
}

} // namespace padprobe
