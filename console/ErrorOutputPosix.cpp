#include "console/ErrorOutput.h"

#include <fcntl.h>
#include <unistd.h>

namespace padprobe {

std::unique_ptr<TWideStdOut> MakeStdErr() {
  if (::fcntl(STDERR_FILENO, F_GETFD) < 0)
    return nullptr;
  // The writer takes standard output; it is pointed at standard error before its first line.
  auto Writer = std::make_unique<TWideStdOut>();
  Writer->Handle = STDERR_FILENO;
  Writer->ToConsole = ::isatty(STDERR_FILENO) == 1;
  return Writer;
}

} // namespace padprobe
