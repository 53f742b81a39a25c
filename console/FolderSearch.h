#pragma once
// The folder search: the entries of one folder whose names match a wildcard pattern, case
// ignored, unsorted, in the platform's order.

#include "console/WideText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace padprobe {

constexpr std::int32_t FaHidden = 2;
constexpr std::int32_t FaSysFile = 4;
constexpr std::int32_t FaVolumeID = 8;
constexpr std::int32_t FaDirectory = 16;
constexpr std::int32_t FaArchive = 32;

struct TSearchState;
struct TSearchStateDeleter {
  void operator()(TSearchState* State) const noexcept;
};

struct TSearchRecW {
  WideString Name;
  std::int32_t Attr = 0;
  std::unique_ptr<TSearchState, TSearchStateDeleter> State;
};

// An entry carrying one of the bits hidden, system, volume or folder that Mask lacks is
// skipped. FindFirst and FindNext give 0 for an entry, else an error code.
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

// What tells one folder from another however it is reached, for the walk's guard against
// links that lead back into a folder being walked; empty where the platform cannot tell.
struct TFolderId {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const TFolderId&) const = default;
};
[[nodiscard]] std::optional<TFolderId> FolderIdentity(const WideString& Folder);

// A wildcard pattern, "*" any run and "?" one character, folded once for case-ignoring matches.
class TFoldedMask {
public:
  explicit TFoldedMask(std::u16string_view Pattern);
  [[nodiscard]] bool Matches(std::u16string_view Name) const;

private:
  std::vector<char32_t> Pattern;
};

[[nodiscard]] inline bool MatchesMask(std::u16string_view Name, std::u16string_view Pattern) {
  return TFoldedMask(Pattern).Matches(Name);
}

} // namespace padprobe
