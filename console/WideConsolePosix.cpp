#include "console/WideConsole.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace padprobe {
namespace {

// What a terminal shows: UTF-8, with U+FFFD for each lone surrogate, which UTF-8 cannot hold, and
// for each character a terminal must not get.
std::string TerminalText(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + 2);
  for (std::size_t I = 0; I < Text.size();) {
    char32_t Code = NextCodePoint(Text, I);
    if (IsSurrogate(Code) || IsUnsafeOnTerminal(Code))
      Code = ReplacementCharacter;
    AppendUtf8(Out, Code);
  }
  Out += "\r\n";
  return Out;
}

std::string RawUtf16LE(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size() * 2 + 4);
  for (const char16_t Unit : Text) {
    Out += static_cast<char>(Unit & 0xFF);
    Out += static_cast<char>(Unit >> 8);
  }
  Out.append("\r\0\n\0", 4);
  return Out;
}

} // namespace

TWideStdOut::TWideStdOut() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) < 0)
    throw std::system_error(errno, std::generic_category());
  // A reader that went away, or a file-size limit, makes a write fail; neither may end the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  Handle = STDOUT_FILENO;
  ToConsole = ::isatty(STDOUT_FILENO) == 1;
}

TWideStdOut::~TWideStdOut() {
  ::close(static_cast<int>(Handle));
}

bool TWideStdOut::WriteLine(std::u16string_view Text) {
  const std::string Bytes = ToConsole ? TerminalText(Text) : RawUtf16LE(Text);
  std::size_t Written = 0;
  while (Written < Bytes.size()) {
    const ssize_t Got =
        ::write(static_cast<int>(Handle), Bytes.data() + Written, Bytes.size() - Written);
    if (Got < 0 && errno == EINTR)
      continue;
    // Standard output may have been handed over in non-blocking mode: wait until it takes more.
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd Wait{static_cast<int>(Handle), POLLOUT, 0};
      if (::poll(&Wait, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    if (Got < 0 && errno == EPIPE)
      ReaderGone = true;
    if (Got <= 0)
      return false;
    Written += static_cast<std::size_t>(Got);
  }
  return true;
}

} // namespace padprobe
