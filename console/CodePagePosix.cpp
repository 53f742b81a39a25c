// The ANSI code page is Windows-1252 here, fixed, whatever the locale.

#include "console/WideText.h"

#include <array>

namespace padprobe {
namespace {

// 0x80 to 0x9F; the five bytes that Windows-1252 leaves undefined stand for themselves.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char NarrowUnit(char16_t Unit) {
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF))
    return static_cast<char>(Unit);
  for (std::size_t I = 0; I < HighControls.size(); ++I) {
    if (HighControls[I] == Unit)
      return static_cast<char>(0x80 + I);
  }
  return '?';
}

} // namespace

WideString Widen(std::string_view Text) {
  WideString Result;
  Result.reserve(Text.size());
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    Result += (Byte >= 0x80 && Byte < 0xA0) ? HighControls[Byte - 0x80u] : char16_t{Byte};
  }
  return Result;
}

ByteString NarrowEachUnit(std::u16string_view Text) {
  ByteString Result;
  Result.reserve(Text.size());
  for (const char16_t Unit : Text)
    Result += NarrowUnit(Unit);
  return Result;
}

} // namespace padprobe
