#include "console/Arguments.h"
#include "console/FileNames.h"
#include "console/NativeNames.h"

#include <climits>
#include <unistd.h>

namespace padprobe {

std::vector<WideString> ProgramArguments(int Argc, char** Argv) {
  std::vector<WideString> Result;
  char Self[PATH_MAX + 1];
  const ssize_t Length = ::readlink("/proc/self/exe", Self, PATH_MAX);
  if (Length > 0)
    Result.push_back(WideFromNative(std::string_view(Self, static_cast<std::size_t>(Length))));
  else
    Result.push_back(Argc > 0 ? ExpandFileName(WideFromNative(Argv[0])) : WideString());
  for (int I = 1; I < Argc; ++I) {
    if (Argv[I][0] != '\0')
      Result.push_back(WideFromNative(Argv[I]));
  }
  return Result;
}

} // namespace padprobe
