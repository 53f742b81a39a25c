/*
 * Takes element 0 from the link /proc/self/exe, or from Argv[0] when that cannot be read, and the
 * rest from Argv, all converted to wide text.
 */
#include "console/Arguments.h"
#include "console/FileNames.h"
#include "console/NativeNames.h"

#include <array>
#include <climits>
#include <unistd.h>

namespace padprobe {

const bool TakesSeveralTargets = true;

std::vector<WideString> ProgramArguments(int Argc, char** Argv) {
  std::vector<WideString> Result;
  std::array<char, PATH_MAX + 1> Self{};
  // readlink writes no terminator, so the returned length bounds the text.
  const ssize_t Length = ::readlink("/proc/self/exe", Self.data(), PATH_MAX);
  if (Length > 0) {
    Result.push_back(
        WideFromNative(std::string_view(Self.data(), static_cast<std::size_t>(Length))));
  } else {
    Result.push_back(Argc > 0 ? ExpandFileName(WideFromNative(Argv[0])) : WideString());
  }
  for (int I = 1; I < Argc; ++I) {
    if (Argv[I][0] != '\0')
      Result.push_back(WideFromNative(Argv[I]));
  }
  return Result;
}

} // namespace padprobe
