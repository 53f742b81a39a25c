/*
 * Gathers redirected lines in one buffer and passes them to the platform's WriteBytes as blocks of
 * whole lines, while a console gets each line at once. The free functions go through StdOut, which
 * may be empty. Once a write sets SinkGone, later redirected lines are refused before they are
 * gathered.
 */
#include "console/WideConsole.h"

namespace padprobe {

std::unique_ptr<TWideStdOut> StdOut;

bool TWideStdOut::WriteLine(std::u16string_view Text) {
  if (ToConsole)
    return WriteToConsole(Text);
  if (SinkGone)
    return false;
  const std::size_t Before = Gathered.size();
  AppendRedirected(Text, Gathered);
  if (Gathered.size() <= GatherLimit)
    return true;
  // The lines before this one go first, so that no write passes the limit unless a line does.
  bool Written = true;
  // With 65000 bytes gathered and a line of 1000 more, the 65000 go out and the 1000 stay.
  if (Before > 0) {
    Written = WriteBytes(std::string_view(Gathered).substr(0, Before));
    Gathered.erase(0, Before);
  }
  if (SinkGone) {
    Gathered.clear();
    return false;
  }
  // Only a line that is over the limit by itself gets here; Flush stands first so that it runs
  // even after a short write.
  if (Gathered.size() > GatherLimit)
    Written = Flush() && Written;
  return Written;
}

bool TWideStdOut::Flush() {
  if (Gathered.empty())
    return true;
  const bool Written = WriteBytes(Gathered);
  // Cleared after a short write too, so no bytes go out twice.
  Gathered.clear();
  return Written;
}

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

bool FlushLines() {
  // Without StdOut nothing is waiting, which counts as success.
  return !StdOut || StdOut->Flush();
}

bool OutputClosed() {
  return StdOut && StdOut->SinkGone;
}

void PrintError(const std::exception& Error) {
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
