#pragma once
// The program's arguments as wide text.

#include "console/WideText.h"

#include <vector>

namespace padprobe {

// Element 0 is the full path of the running executable; then the arguments, of which an empty
// one does not count. Argc and Argv are main's; the Windows build reads its own command line.
[[nodiscard]] std::vector<WideString> ProgramArguments(int Argc, char** Argv);

} // namespace padprobe
