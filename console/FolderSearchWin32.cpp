/*
 * Runs the folder search on FindFirstFileW and FindNextFileW, leaving name matching to the system
 * and filtering only by attributes. FindFirst keeps the handle and the excluded bits in the
 * record's State, and both it and FindNext pass what the system delivers through Accept, which
 * skips on to the next allowed entry. FolderIdentity opens the folder for its attributes alone to
 * read what identifies it.
 */
#include "console/FileNames.h"
#include "console/FolderSearch.h"
#include "console/LongPath.h"

#include <windows.h>

namespace padprobe {

// FindFirstFileW matches short names too, and by rules of its own.
const bool SearchMatchesFolded = false;

struct SearchState {
  HANDLE Handle = INVALID_HANDLE_VALUE;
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

// The Fa constants have the values of the FILE_ATTRIBUTE bits, so no translation is needed.
std::int32_t AsAttr(DWORD Attributes) {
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
  if (HoldsZeroUnit(Pattern))
    return ERROR_INVALID_NAME;
  WIN32_FIND_DATAW Data{};
  const HANDLE Handle = ::FindFirstFileW(
      reinterpret_cast<const wchar_t*>(ExtendedLengthPath(Pattern).c_str()), &Data);
  if (Handle == INVALID_HANDLE_VALUE)
    return ErrorCode();
  // FileSearchMask (39) leaves 30 & ~39 = 24 excluded: the volume and folder bits.
  Rec.State.reset(new SearchState{Handle, Skippable & ~Mask});
  const int Result = Accept(Rec, Data);
  // A search that ends without an entry leaves no State, so a later FindNext gives
  // ERROR_INVALID_HANDLE.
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

// Volume serial and file index name one folder however it is reached, links included.
std::optional<FolderId> FolderIdentity(const WideString& Folder) {
  if (Folder.empty() || HoldsZeroUnit(Folder))
    return std::nullopt;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; the full sharing lets others
  // read, write or delete it meanwhile.
  const HANDLE Handle =
      ::CreateFileW(reinterpret_cast<const wchar_t*>(ExtendedLengthPath(Folder).c_str()),
                    FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE)
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION Info{};
  const bool Known = ::GetFileInformationByHandle(Handle, &Info) != 0;
  ::CloseHandle(Handle);
  if (!Known)
    return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return FolderId{Info.dwVolumeSerialNumber,
                  std::uint64_t{Info.nFileIndexHigh} << 32 | Info.nFileIndexLow};
}

// Windows has no kernel pseudo file systems to keep out of.
bool OnPseudoFileSystem(const WideString&) {
  return false;
}

} // namespace padprobe
