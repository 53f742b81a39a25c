#pragma once
// The walk over the files that match a pattern, and with Recursive over every folder below.

#include "app/ReadAhead.h"
#include "console/WideText.h"

#include <vector>

namespace padprobe {

// Gives each matching file's full path to OnFile, pattern by pattern as one walk: the files of a
// folder before its sub-folders, each sub-folder walked whole before the next; ends early when
// OnFile gives false. Gives true when any file matched any pattern. The walk keeps its place in a
// stack of its own, so its depth costs no call stack. With Listers, as many threads list the
// sub-folders ahead of the walk, nearest first, so that several listings are in flight at once;
// the files and their order are the same.
bool WalkFolders(const std::vector<WideString>& Patterns, bool Recursive, const TFileSink& OnFile,
                 std::size_t Listers = 0);

// Prints path, verdict and a blank line for each file that matches one of the patterns, in walk
// order, with the verdict step and the files in flight given. Gives true when any file matched,
// whatever the verdicts were.
bool ProcessFolders(const std::vector<WideString>& Patterns, bool Recursive,
                    const TVerdictStep& Step, std::size_t FilesInFlight);
// The same with the tool's verdict and the files in flight that PADPROBE_READERS sets.
bool ProcessFolders(const std::vector<WideString>& Patterns, bool Recursive);
// One pattern.
bool ProcessFolder(const WideString& Pattern, bool Recursive, const TVerdictStep& Step,
                   std::size_t FilesInFlight);

} // namespace padprobe
