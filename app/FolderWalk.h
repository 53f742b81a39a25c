#pragma once
// The walk over the files that match a pattern, and with Recursive over every folder below.

#include "app/ReadAhead.h"
#include "console/WideText.h"

#include <vector>

namespace padprobe {

// One target of a walk.
struct TWalkTarget {
  // The expanded pattern; with Exact, the full path of the entry.
  WideString Pattern;
  // It names one entry as it stands, which is given as it is, without a listing: its "*" and "?"
  // are ordinary characters. With Recursive, its plain name is looked for in every folder below
  // its own, letter case ignored.
  bool Exact = false;
};

// Gives each matching file's full path to OnFile, pattern by pattern as one walk: the files of a
// folder before its sub-folders, each sub-folder walked whole before the next; ends early when
// OnFile gives false. Gives true when any file matched any pattern. The walk keeps its place in a
// stack of its own, so its depth costs no call stack. With Listers, as many threads list the
// sub-folders ahead of the walk, nearest first, so that several listings are in flight at once;
// the files and their order are the same.
bool WalkFolders(const std::vector<TWalkTarget>& Targets, bool Recursive, const TFileSink& OnFile,
                 std::size_t Listers = 0);
// The same over patterns alone.
bool WalkFolders(const std::vector<WideString>& Patterns, bool Recursive, const TFileSink& OnFile,
                 std::size_t Listers = 0);

// Prints the record of each file that one of the targets takes, in walk order, with the verdict
// step and the files in flight given. Gives true when any file matched, whatever the verdicts
// were.
bool ProcessFolders(const std::vector<TWalkTarget>& Targets, bool Recursive,
                    const TVerdictStep& Step, std::size_t FilesInFlight);
// The same with the tool's verdict and the files in flight that PADPROBE_READERS sets.
bool ProcessFolders(const std::vector<TWalkTarget>& Targets, bool Recursive);
// The files in flight for the targets, Asked at most: one for a single file named as it stands,
// which nothing can go ahead of.
[[nodiscard]] std::size_t FilesInFlightFor(const std::vector<TWalkTarget>& Targets, bool Recursive,
                                           std::size_t Asked);
// One pattern.
bool ProcessFolder(const WideString& Pattern, bool Recursive, const TVerdictStep& Step,
                   std::size_t FilesInFlight);

} // namespace padprobe
