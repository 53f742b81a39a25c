#pragma once
// The walk over the files that match a pattern, and with Recursive over every folder below.

#include "console/WideText.h"

namespace padprobe {

// Prints path, verdict and a blank line for each matching file, the files of a folder before
// its sub-folders. Gives true when any file matched, whatever the verdicts were.
bool ProcessFolder(const WideString& Pattern, bool Recursive);

} // namespace padprobe
