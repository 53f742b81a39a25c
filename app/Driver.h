#pragma once
// The whole life of a run: banner, arguments, target, walk.

#include "console/WideText.h"

#include <vector>

namespace padprobe {

// Runs the program on its arguments (element 0 the executable's path); prints everything it
// has to say and never throws. Gives the exit status: 0 in the default form; in the JSON form 0
// when a file was reported, 1 when no target matched a file, 2 for an argument error.
[[nodiscard]] int RunPadprobe(const std::vector<WideString>& Arguments);

// The search pattern for a target argument: expanded, and a folder, a "*" name part or a ".*"
// extension made into a pattern for ".mp3" files.
[[nodiscard]] WideString TargetPattern(const WideString& Argument);
// The same for a target already expanded, told whether it names a folder.
[[nodiscard]] WideString TargetPatternOf(const WideString& Expanded, bool IsFolder);

} // namespace padprobe
