#include "console/FileNames.h"
#include "console/LongPath.h"
#include "console/OpenFolder.h"

#include <windows.h>

namespace padprobe {

// Nothing is held: the search opens the folder by its name, and Windows has no links that name
// what a process holds.
struct OpenFolderState {};

void OpenFolderStateDeleter::operator()(OpenFolderState* State) const noexcept {
  delete State;
}

int TOpenFolder::Open(const WideString& Folder) {
  Path = Folder;
  return HoldsZeroUnit(Folder) ? ERROR_INVALID_NAME : 0;
}

namespace {

// The folder itself, for what is asked of it; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenForAttributes(const WideString& Path) {
  if (Path.empty() || HoldsZeroUnit(Path))
    return INVALID_HANDLE_VALUE;
  return ::CreateFileW(reinterpret_cast<const wchar_t*>(ExtendedLengthPath(Path).c_str()),
                       FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

// Volume serial and file index name one folder however it is reached, links included.
std::optional<FolderId> TOpenFolder::Identity() const {
  const HANDLE Handle = OpenForAttributes(Path);
  if (Handle == INVALID_HANDLE_VALUE)
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION Info{};
  const bool Known = ::GetFileInformationByHandle(Handle, &Info) != 0;
  ::CloseHandle(Handle);
  if (!Known)
    return std::nullopt;
  return FolderId{Info.dwVolumeSerialNumber,
                  std::uint64_t{Info.nFileIndexHigh} << 32 | Info.nFileIndexLow};
}

// Windows has no kernel pseudo file systems to keep out of.
bool TOpenFolder::OnPseudoFileSystem() const {
  return false;
}

TRequestCost TOpenFolder::RequestCost(std::uint64_t Device) const {
  if (const auto Known = KeptRequestCost(Device))
    return *Known;
  const HANDLE Handle = OpenForAttributes(Path);
  if (Handle == INVALID_HANDLE_VALUE)
    return TRequestCost::Cheap;
  const TRequestCost Cost = RequestCostOf(reinterpret_cast<std::intptr_t>(Handle), Device);
  ::CloseHandle(Handle);
  return Cost;
}

} // namespace padprobe
