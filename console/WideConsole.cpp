/*
 * Free print functions forward to the one shared writer, StdOut, and a formatted line is built
 * whole before the platform's WriteLine sends it. WriteLine applies the unsafe-character test, and
 * only for a terminal.
 */
#include "console/WideConsole.h"

namespace padprobe {

std::unique_ptr<TWideStdOut> StdOut;

bool TWideStdOut::WriteFormatLine(std::u16string_view Pattern,
                                  std::initializer_list<std::string_view> Args) {
  return WriteLine(WideFormat(Pattern, Args));
}

bool PrintLine(std::u16string_view Text) {
  return StdOut && StdOut->WriteLine(Text);
}

bool PrintFormatLine(std::u16string_view Pattern, std::initializer_list<std::string_view> Args) {
  return StdOut && StdOut->WriteFormatLine(Pattern, Args);
}

bool OutputClosed() {
  // False also while StdOut is empty, so a missing writer does not count as a closed output.
  return StdOut && StdOut->SinkGone;
}

void PrintError(const std::exception& Error) {
  // The message goes in as an argument, so a percent sign in it prints as it stands.
  PrintFormatLine(u"ERROR: %s", {Error.what()});
}

bool IsUnsafeOnTerminal(char32_t Code) {
  const bool IsControl = Code < 0x20 || (Code >= 0x7F && Code <= 0x9F);
  const bool IsSeparator = Code == 0x2028 || Code == 0x2029;
  const bool IsBidiControl = Code == 0x061C || Code == 0x200E || Code == 0x200F ||
                             (Code >= 0x202A && Code <= 0x202E) ||
                             (Code >= 0x2066 && Code <= 0x2069);
  return IsControl || IsSeparator || IsBidiControl;
}

} // namespace padprobe
