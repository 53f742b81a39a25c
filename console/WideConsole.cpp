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
  return StdOut && StdOut->ReaderGone;
}

void PrintError(const std::exception& Error) {
  PrintFormatLine(u"ERROR: %s", {Error.what()});
}

} // namespace padprobe
