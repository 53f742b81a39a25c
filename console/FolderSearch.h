#pragma once
// The folder search: the entries of one folder whose names match a wildcard pattern, case
// ignored, unsorted, in the platform's order.

#include "console/WideText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace padprobe {

constexpr std::int32_t FaReadOnly = 1;
constexpr std::int32_t FaHidden = 2;
constexpr std::int32_t FaSysFile = 4;
constexpr std::int32_t FaVolumeID = 8;
constexpr std::int32_t FaDirectory = 16;
constexpr std::int32_t FaArchive = 32;

// Files, hidden and system ones included, and no folders.
constexpr std::int32_t FileSearchMask = FaReadOnly | FaHidden | FaSysFile | FaArchive;
// Folders and files, neither hidden nor system.
constexpr std::int32_t FolderSearchMask = FaDirectory;

struct SearchState;
struct SearchStateDeleter {
  void operator()(SearchState* State) const noexcept;
};

struct TSearchRecW {
  WideString Name;
  std::int32_t Attr = 0;
  std::unique_ptr<SearchState, SearchStateDeleter> State;
};

// True where the search matches names as TFoldedMask does, so that one search of "*" can stand
// for the file search and the folder search; false where the platform's own matching decides.
extern const bool SearchMatchesFolded;

// The error code of a search that has no more entries (Windows's ERROR_NO_MORE_FILES).
constexpr int NoMoreFiles = 18;

// An entry carrying one of the bits hidden, system, volume or folder that Mask lacks is
// skipped. FindFirst and FindNext give 0 for an entry, else an error code: NoMoreFiles when a
// search has no more entries.
[[nodiscard]] int FindFirst(const WideString& Pattern, std::int32_t Mask, TSearchRecW& Rec);
[[nodiscard]] int FindNext(TSearchRecW& Rec);
// May follow a failed FindFirst, and may be repeated.
void FindClose(TSearchRecW& Rec) noexcept;

// Closes the search on every way out of a scope.
class TSearchGuard {
public:
  explicit TSearchGuard(TSearchRecW& SearchRec) : Rec(SearchRec) {}
  ~TSearchGuard() { FindClose(Rec); }
  TSearchGuard(const TSearchGuard&) = delete;
  TSearchGuard& operator=(const TSearchGuard&) = delete;

private:
  TSearchRecW& Rec;
};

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

// The files and the sub-folders of one folder, as the search of the files that match Pattern
// with the file mask (hidden and system files included, no folders) and, when Folders is given,
// the search of "*" with the folder mask (the entries that are neither hidden nor system) would
// give them, in the same order. Each file's name goes to OnFile as it is found, until OnFile
// gives false; the names of the sub-folders, "." and ".." left out, are added to Folders. Where
// the search matches names as TFoldedMask does, the folder is read once for both.
FolderListing ListFolder(const WideString& Pattern, std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile);

// True for a folder entry the walk goes down into: a folder, neither hidden nor system, and
// neither "." nor "..".
[[nodiscard]] bool IsSubFolder(const WideString& Name, std::int32_t Attr);

// True when the folder lies on a kernel pseudo file system (proc, sysfs and the like), which
// holds no audio and may lead back into the whole tree; a walk does not go down into one.
[[nodiscard]] bool OnPseudoFileSystem(const WideString& Folder);

// What tells one folder from another however it is reached, for the walk's guard against
// links that lead back into a folder being walked; empty where the platform cannot tell.
struct FolderId {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const FolderId&) const = default;
};
[[nodiscard]] std::optional<FolderId> FolderIdentity(const WideString& Folder);

// The name's code points, each case-folded: two names match a plain pattern alike when these are
// equal.
[[nodiscard]] std::u32string FoldedName(std::u16string_view Name);

// A wildcard pattern, "*" any run and "?" one character, folded once for case-ignoring matches.
class TFoldedMask {
public:
  explicit TFoldedMask(std::u16string_view Mask);
  [[nodiscard]] bool Matches(std::u16string_view Name) const;

private:
  std::u32string Pattern;
};

} // namespace padprobe
