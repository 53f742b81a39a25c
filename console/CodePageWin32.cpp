// The ANSI code page is the one of the current thread's locale.

#include "console/WideText.h"

#include <array>
#include <climits>
#include <windows.h>

namespace padprobe {

WideString Widen(std::string_view Text) {
  if (Text.empty() || Text.size() > INT_MAX)
    return {};
  const int Length = static_cast<int>(Text.size());
  const int Needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, Text.data(), Length, nullptr, 0);
  if (Needed <= 0)
    return {};
  std::wstring Buffer(static_cast<std::size_t>(Needed), L'\0');
  const int Made =
      ::MultiByteToWideChar(CP_THREAD_ACP, 0, Text.data(), Length, Buffer.data(), Needed);
  if (Made <= 0)
    return {};
  return WideString(reinterpret_cast<const char16_t*>(Buffer.data()),
                    static_cast<std::size_t>(Made));
}

// No best fit: a character the code page lacks becomes its default character, not a look-alike.
ByteString NarrowEachUnit(std::u16string_view Text) {
  CPINFOEXW Info{};
  const bool Known = ::GetCPInfoExW(CP_THREAD_ACP, 0, &Info) != 0;
  const char Default = Known ? static_cast<char>(Info.DefaultChar[0]) : '?';
  // UTF-8 refuses the flag; it has every character anyway.
  const DWORD Flags = Known && Info.CodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  ByteString Result;
  Result.reserve(Text.size());
  for (const char16_t Unit : Text) {
    const auto Wide = static_cast<wchar_t>(Unit);
    std::array<char, 8> Bytes{};
    const int Made = ::WideCharToMultiByte(CP_THREAD_ACP, Flags, &Wide, 1, Bytes.data(),
                                           static_cast<int>(Bytes.size()), nullptr, nullptr);
    if (Made <= 0)
      Result += Default;
    else
      Result.append(Bytes.data(), static_cast<std::size_t>(Made));
  }
  return Result;
}

} // namespace padprobe
