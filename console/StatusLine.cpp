/*
 * Turns UTF-16 text into UTF-8 cut to a column budget: each code point is decoded, replaced if
 * unfit for a terminal, measured, and appended only while it still fits.
 */
#include "console/StatusLine.h"

#include "console/WideConsole.h"
#include "console/WideText.h"

namespace padprobe {
namespace {

// The columns a code point takes on a terminal, near enough for a line that is cut to fit.
std::size_t Columns(char32_t Code) {
  if ((Code >= 0x0300 && Code <= 0x036F) || (Code >= 0x200B && Code <= 0x200D))
    return 0;
  const bool Wide = (Code >= 0x1100 && Code <= 0x115F) || (Code >= 0x2E80 && Code <= 0xA4CF) ||
                    (Code >= 0xAC00 && Code <= 0xD7A3) || (Code >= 0xF900 && Code <= 0xFAFF) ||
                    (Code >= 0xFE30 && Code <= 0xFE4F) || (Code >= 0xFF00 && Code <= 0xFF60) ||
                    (Code >= 0xFFE0 && Code <= 0xFFE6) || (Code >= 0x1F300 && Code <= 0x1F64F) ||
                    (Code >= 0x1F900 && Code <= 0x1F9FF) || (Code >= 0x20000 && Code <= 0x3FFFD);
  return Wide ? 2 : 1;
}

} // namespace

std::string TerminalText(std::u16string_view Text, std::size_t Width) {
  std::string Out;
  std::size_t Used = 0;
  for (std::size_t I = 0; I < Text.size();) {
    char32_t Code = NextCodePoint(Text, I);
    if (IsSurrogate(Code) || IsUnsafeOnTerminal(Code))
      Code = ReplacementCharacter;
    // Measured after the replacement, so the width counted is that of the character written.
    const std::size_t Takes = Columns(Code);
    // With Width 3, a second wide character would make 4, so the text ends at 2 columns; a
    // combining mark still fits at exactly Width.
    if (Used + Takes > Width)
      break;
    Used += Takes;
    AppendUtf8(Out, Code);
  }
  return Out;
}

} // namespace padprobe
