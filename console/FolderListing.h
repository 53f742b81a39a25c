#pragma once
// The listing of one folder for the walk: its matching files and its sub-folders, as the file
// search and the folder search would give them.

#include "console/OpenFolder.h"
#include "console/WideText.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace padprobe {

// What one listing of a folder found.
struct FolderListing {
  bool Matched = false; // a file matched, as a search with the file mask would have found
  bool Stopped = false; // the callee asked to stop
  // A search ended on an error, not at its last entry: what was found may not be all there is.
  // (On Windows a file search that matches nothing ends so too.)
  bool Failed = false;

  // Counts a file given to the callee, which gave GoOn; gives GoOn.
  bool Gave(bool GoOn) {
    Matched = true;
    Stopped = !GoOn;
    return GoOn;
  }
};

// The files and the sub-folders of the open folder Folder, as the search of the files that match
// NameMask with the file mask (hidden and system files included, no folders) and, when Folders
// is given, the search of "*" with the folder mask (the entries that are neither hidden nor
// system) would give them, in the same order. Each file's name goes to OnFile as it is found,
// until OnFile gives false; the names of the sub-folders, "." and ".." left out, are added to
// Folders. Where the search matches names as TFoldedMask does, the folder is read once for both.
FolderListing ListFolder(TOpenFolder& Folder, const WideString& NameMask,
                         std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile);
// The same for the folder of Pattern, opened here, and the names that match its name part.
FolderListing ListFolder(const WideString& Pattern, std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile);

// True for a folder entry the walk goes down into: a folder, neither hidden nor system, and
// neither "." nor "..".
[[nodiscard]] bool IsSubFolder(const WideString& Name, std::int32_t Attr);

// Called with the folder's name once it is open and before it is listed, in place of nothing
// when set: tests change the tree there.
extern void (*BeforeListingForTests)(const WideString& Folder);

} // namespace padprobe
