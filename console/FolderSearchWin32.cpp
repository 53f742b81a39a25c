/*
 * Runs the search through the Windows find functions, which match the names themselves, and adds
 * the filter on attributes. A search by pattern opens the handle and stores it in the record's
 * state; its first entry and each later one then pass through the same filter, and dropping the
 * state closes the handle. A search in an open folder uses that folder's name only and becomes a
 * search by pattern.
 */
#include "console/FileAttributes.h"
#include "console/FileNames.h"
#include "console/FolderSearch.h"
#include "console/LongPath.h"

#include <windows.h>

namespace padprobe {

// FindFirstFileW matches short names too, and by rules of its own.
const bool SearchMatchesFolded = false;

struct SearchState {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  // The skippable bits the caller's mask lacks: a mask of FaHidden and FaSysFile leaves FaVolumeID
  // and FaDirectory here.
  std::int32_t ExcludeAttr = 0;
};

void SearchStateDeleter::operator()(SearchState* State) const noexcept {
  if (State->Handle != INVALID_HANDLE_VALUE)
    ::FindClose(State->Handle);
  delete State;
}

namespace {

constexpr std::int32_t Skippable = FaHidden | FaSysFile | FaVolumeID | FaDirectory;
static_assert(NoMoreFiles == ERROR_NO_MORE_FILES);

std::int32_t AsAttr(DWORD Attributes) {
  // The bits are kept as they are, so the Fa constants must have the values Windows uses.
  return static_cast<std::int32_t>(Attributes);
}

int ErrorCode() {
  return static_cast<int>(::GetLastError());
}

// Takes the entry in Data, or the next one that carries none of the excluded bits.
int Accept(TSearchRecW& Rec, WIN32_FIND_DATAW& Data) {
  SearchState& State = *Rec.State;
  while ((AsAttr(Data.dwFileAttributes) & State.ExcludeAttr) != 0) {
    if (!::FindNextFileW(State.Handle, &Data))
      return ErrorCode();
  }
  Rec.Name = reinterpret_cast<const char16_t*>(Data.cFileName);
  Rec.Attr = AsAttr(Data.dwFileAttributes);
  return 0;
}

} // namespace

int FindFirst(const WideString& Pattern, std::int32_t Mask, TSearchRecW& Rec) {
  FindClose(Rec);
  // The path is passed as a zero-terminated string, so a zero inside it would cut it short and
  // search another place.
  if (HoldsZeroUnit(Pattern))
    return ERROR_INVALID_NAME;
  WIN32_FIND_DATAW Data{};
  const HANDLE Handle = ::FindFirstFileW(
      reinterpret_cast<const wchar_t*>(ExtendedLengthPath(Pattern).c_str()), &Data);
  // A pattern that matches no name ends here with Windows's file-not-found code; NoMoreFiles comes
  // when names matched but the filter dropped them all.
  if (Handle == INVALID_HANDLE_VALUE)
    return ErrorCode();
  Rec.State.reset(new SearchState{Handle, Skippable & ~Mask});
  const int Result = Accept(Rec, Data);
  // With the state gone, a later FindNext gives ERROR_INVALID_HANDLE.
  if (Result != 0)
    FindClose(Rec);
  return Result;
}

int FindNext(TSearchRecW& Rec) {
  if (!Rec.State)
    return ERROR_INVALID_HANDLE;
  WIN32_FIND_DATAW Data{};
  if (!::FindNextFileW(Rec.State->Handle, &Data))
    return ErrorCode();
  return Accept(Rec, Data);
}

void FindClose(TSearchRecW& Rec) noexcept {
  Rec.State.reset();
}

int FindFirst(TOpenFolder& Folder, const WideString& NameMask, std::int32_t Mask,
              TSearchRecW& Rec) {
  const WideString& Dir = Folder.Name();
  // With an empty folder name the mask stands alone, and Windows looks in the current directory.
  return FindFirst(Dir.empty() ? NameMask : IncludeTrailingPathDelimiter(Dir) + NameMask, Mask,
                   Rec);
}

} // namespace padprobe
