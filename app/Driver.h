#pragma once
// The whole life of a run: banner, arguments, target, walk.

#include "console/WideText.h"

#include <vector>

namespace padprobe {

// Runs the program on its arguments (element 0 the executable's path); prints everything it
// has to say and never throws.
void RunPadprobe(const std::vector<WideString>& Arguments);

// The search pattern for a target argument: expanded, and a folder, a "*" name part or a ".*"
// extension made into a pattern for ".mp3" files.
[[nodiscard]] WideString TargetPattern(const WideString& Argument);

} // namespace padprobe
