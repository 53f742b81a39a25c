#pragma once
// The folder search: the entries of one folder whose names match a wildcard pattern, case
// ignored, unsorted, in the platform's order, and the guard that closes a search.

#include "console/OpenFolder.h"
#include "console/WideText.h"

#include <cstdint>
#include <memory>

namespace padprobe {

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
// search has no more entries. The folder is opened as TOpenFolder opens it.
[[nodiscard]] int FindFirst(const WideString& Pattern, std::int32_t Mask, TSearchRecW& Rec);
// The same in a folder already open, which must outlive the search, for the names that match
// NameMask; each search of it begins at its first entry.
[[nodiscard]] int FindFirst(TOpenFolder& Folder, const WideString& NameMask, std::int32_t Mask,
                            TSearchRecW& Rec);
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

} // namespace padprobe
