/*
 * Fills line patterns with widened arguments in a single pass, and encodes code points beyond
 * ASCII as UTF-8.
 */
#include "console/WideText.h"

namespace padprobe {

WideString WideFormat(std::u16string_view Pattern, std::initializer_list<std::string_view> Args) {
  WideString Result;
  Result.reserve(Pattern.size());
  const auto* Next = Args.begin();
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    if (Pattern[I] == u'%' && I + 1 < Pattern.size()) {
      if (Pattern[I + 1] == u's') {
        // With no argument left, "%s" gives nothing; arguments left over are ignored.
        if (Next != Args.end())
          Result += Widen(*Next++);
        ++I;
        continue;
      }
      if (Pattern[I + 1] == u'%') {
        Result += u'%';
        ++I;
        continue;
      }
    }
    // A "%" at the end or before any other character stays as it is.
    Result += Pattern[I];
  }
  return Result;
}

void AppendMultiByteUtf8(std::string& Out, char32_t Code) {
  if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    // U+20AC gives E2 82 AC: its top 4 bits, then 6 and 6.
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

} // namespace padprobe
