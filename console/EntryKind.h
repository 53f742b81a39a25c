#pragma once
// What the targets of a run name as they stand, all checked before any is walked.

#include "console/WideText.h"

#include <vector>

namespace padprobe {

enum class TEntryKind {
  Missing, // nothing by that name: the name is a pattern
  Folder,  // a folder, links followed
  Entry,   // an entry that is no folder (a file, a dangling link, a FIFO ...), taken as it stands
};

// The kind of each of the expanded names, in their order. Where names are bytes and the shell
// expands wildcards, one lstat a name (and a stat for a link), many at once on several threads,
// so that a slow share is waited on for many names together; elsewhere names that are no
// folders are patterns, and no name is an Entry.
[[nodiscard]] std::vector<TEntryKind> EntryKinds(const std::vector<WideString>& Names);

} // namespace padprobe
