#pragma once
// The program's arguments as wide text.

#include "console/WideText.h"

#include <vector>

namespace padprobe {

// Element 0 is the full path of the running executable; then the arguments, of which an empty
// one does not count. Argc and Argv are main's; the Windows build reads its own command line.
[[nodiscard]] std::vector<WideString> ProgramArguments(int Argc, char** Argv);

// True where the shell expands wildcards before the program starts, so that a pattern arrives as
// one argument per file and every argument after "--recursive" is a target; false where the
// program gets one target and expands its wildcards itself.
extern const bool TakesSeveralTargets;

} // namespace padprobe
