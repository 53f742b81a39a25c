#include "console/NativeNames.h"
#include "console/StopSignals.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace padprobe {
namespace {

// A line as it is written, with its LF, appended to Out. A terminal gets UTF-8 with U+FFFD for
// each lone surrogate, which UTF-8 cannot hold, and for each character a terminal must not get.
// A file or a pipe gets UTF-8 with a name's stray bytes written back as those very bytes, so a
// printed path is the name byte for byte and grep, sort and editors read the lines as they are;
// any other lone surrogate, which stands for no byte, is U+FFFD.
void AppendLine(std::u16string_view Text, bool ToTerminal, std::string& Out) {
  const auto IsUnsafe = [](char16_t Unit) { return IsUnsafeOnTerminal(Unit); };
  // Most lines: a unit to a byte, into room that only grows, in the one pass that tells whether
  // every unit was ASCII; the rest are taken back and written code point by code point.
  const std::size_t At = Out.size();
  Out.resize(At + Text.size() + 1);
  char* To = Out.data() + At;
  unsigned Bits = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    Bits |= Text[I];
    To[I] = static_cast<char>(Text[I]);
  }
  if (Bits < 0x80 && (!ToTerminal || std::none_of(Text.begin(), Text.end(), IsUnsafe))) {
    To[Text.size()] = '\n';
    return;
  }
  Out.resize(At);
  for (std::size_t I = 0; I < Text.size();) {
    char32_t Code = NextCodePoint(Text, I);
    if (const auto Byte = EscapedByte(Code); Byte && !ToTerminal) {
      Out += *Byte;
      continue;
    }
    if (IsSurrogate(Code) || (ToTerminal && IsUnsafeOnTerminal(Code)))
      Code = ReplacementCharacter;
    AppendUtf8(Out, Code);
  }
  Out += '\n';
}

// A write that fails so, and will fail again: no one reads the output any more (a pipe whose
// reader left), or the disk or the file-size limit takes no more.
bool SinkFailsForGood(int Error) {
  return Error == EPIPE || Error == ENOSPC || Error == EIO || Error == EFBIG || Error == EDQUOT;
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
  // A terminal's line is short and lost with the terminal anyway; a file keeps a cut line.
  if (!ToConsole)
    HoldStopSignalsWhileWriting();
}

TWideStdOut::~TWideStdOut() {
  Flush();
  if (!ToConsole)
    LetStopSignalsGo();
  ::close(static_cast<int>(Handle));
}

bool TWideStdOut::WriteToConsole(std::u16string_view Text) {
  // Kept from line to line: a line then costs no allocation.
  thread_local std::string Buffer;
  Buffer.clear();
  AppendLine(Text, true, Buffer);
  return WriteBytes(Buffer);
}

void TWideStdOut::AppendRedirected(std::u16string_view Text, std::string& Out) {
  AppendLine(Text, false, Out);
}

bool TWideStdOut::WriteBytes(std::string_view Bytes) {
  const TWholeLinesWrite Guard;
  std::size_t Written = 0;
  while (Written < Bytes.size()) {
    // A stop signal that came while the write was under way ends the run once the line it
    // cut is whole: only that line is written on.
    std::size_t End = Bytes.size();
    if (TWholeLinesWrite::Signalled()) {
      if (Written == 0 || Bytes[Written - 1] == '\n')
        TWholeLinesWrite::StopIfSignalled();
      End = std::min(Bytes.find('\n', Written), Bytes.size() - 1) + 1;
    }
    const ssize_t Got = ::write(static_cast<int>(Handle), Bytes.data() + Written, End - Written);
    if (Got < 0) {
      const int Error = errno;
      if (Error == EINTR)
        continue;
      // Standard output may have been handed over in non-blocking mode: wait until it takes
      // more. A wait that fails tells nothing of the output: it is not taken as gone.
      if (Error == EAGAIN || Error == EWOULDBLOCK) {
        pollfd Wait{static_cast<int>(Handle), POLLOUT, 0};
        if (::poll(&Wait, 1, -1) >= 0 || errno == EINTR)
          continue;
        return false;
      }
      if (SinkFailsForGood(Error))
        SinkGone = true;
      return false;
    }
    if (Got == 0)
      return false;
    Written += static_cast<std::size_t>(Got);
  }
  return true;
}

} // namespace padprobe
