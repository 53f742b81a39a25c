#include "console/LongPath.h"

#include <algorithm>

namespace padprobe {
namespace {

bool IsDriveLetter(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z');
}

// The steps below the root are names the system would leave as they are: "\" the only
// delimiter, no "." or "..", no empty step but a trailing "\". At least MinSteps of them.
bool HasPlainSteps(std::u16string_view Steps, std::size_t MinSteps) {
  if (Steps.find(u'/') != std::u16string_view::npos)
    return false;
  std::size_t Count = 0;
  std::size_t Start = 0;
  while (Start < Steps.size()) {
    const std::size_t End = std::min(Steps.find(u'\\', Start), Steps.size());
    const std::u16string_view Step = Steps.substr(Start, End - Start);
    if (Step.empty() || Step == u"." || Step == u"..")
      return false;
    ++Count;
    Start = End + 1;
  }
  return Count >= MinSteps;
}

} // namespace

WideString ExtendedLengthPath(std::u16string_view FullPath) {
  if (FullPath.starts_with(u"\\\\?\\") || FullPath.starts_with(u"\\\\.\\"))
    return WideString(FullPath);
  if (FullPath.size() >= 3 && IsDriveLetter(FullPath[0]) && FullPath[1] == u':' &&
      FullPath[2] == u'\\' && HasPlainSteps(FullPath.substr(3), 0))
    return u"\\\\?\\" + WideString(FullPath);
  // A share needs its server and share names.
  if (FullPath.starts_with(u"\\\\") && HasPlainSteps(FullPath.substr(2), 2))
    return u"\\\\?\\UNC\\" + WideString(FullPath.substr(2));
  return WideString(FullPath);
}

} // namespace padprobe
