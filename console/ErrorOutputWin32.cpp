#include "console/ErrorOutput.h"

#include <windows.h>

namespace padprobe {

std::unique_ptr<TWideStdOut> MakeStdErr() {
  const HANDLE Error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (Error == INVALID_HANDLE_VALUE || Error == nullptr)
    return nullptr;
  // The writer takes standard output; it is pointed at standard error before its first line.
  auto Writer = std::make_unique<TWideStdOut>();
  Writer->Handle = reinterpret_cast<std::intptr_t>(Error);
  DWORD Mode = 0;
  Writer->ToConsole =
      (::GetFileType(Error) & FILE_TYPE_CHAR) != 0 && ::GetConsoleMode(Error, &Mode);
  return Writer;
}

} // namespace padprobe
