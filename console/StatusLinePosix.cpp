#include "console/StatusLine.h"

#include <cerrno>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace padprobe {
namespace {

bool Shown = false;

void WriteAll(const std::string& Bytes) {
  std::size_t Written = 0;
  while (Written < Bytes.size()) {
    const ssize_t Got = ::write(STDERR_FILENO, Bytes.data() + Written, Bytes.size() - Written);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      return;
    Written += static_cast<std::size_t>(Got);
  }
}

} // namespace

bool StatusLineWanted() {
  return ::isatty(STDERR_FILENO) == 1 && ::isatty(STDOUT_FILENO) != 1;
}

void ShowStatusLine(std::u16string_view Text) {
  winsize Size{};
  std::size_t Width = 80;
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
    Width = Size.ws_col;
  // One column short of the width: a terminal that wraps at the last column would move the
  // cursor to the next line, and the next status line would not be written over this one.
  std::string Bytes(1, '\r');
  Bytes.append(TerminalText(Text, Width - 1)).append("\x1b[K");
  WriteAll(Bytes);
  Shown = true;
}

void EraseStatusLine() {
  if (Shown)
    WriteAll("\r\x1b[K");
  Shown = false;
}

} // namespace padprobe
