#include "console/BeforeStorageWait.h"
#include "console/FileNames.h"
#include "console/FileStream.h"
#include "console/LongPath.h"
#include "console/OpenRetry.h"

#include <algorithm>
#include <windows.h>

namespace padprobe {
namespace {

HANDLE AsHandle(std::intptr_t Handle) {
  return reinterpret_cast<HANDLE>(Handle);
}

// Only files on disk: a device or a pipe reached through a name (NUL, CON, \\.\pipe\...) could
// hold the run or give endless bytes; a folder is no file.
// Volume is set to the serial number of the file's volume.
bool IsDiskFile(HANDLE Handle, std::uint64_t& Volume) {
  if (::GetFileType(Handle) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION Info{};
  if (::GetFileInformationByHandle(Handle, &Info) == 0 ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  Volume = Info.dwVolumeSerialNumber;
  return true;
}

} // namespace

TReadOnlyFile::~TReadOnlyFile() {
  Close();
}

bool TReadOnlyFile::Open(const WideString& FileName) {
  Close();
  if (FileName.empty() || HoldsZeroUnit(FileName))
    return false;
  const WideString Path = ExtendedLengthPath(FileName);
  // Windows has no open or read that asks only for what is at hand: any may wait.
  TBeforeStorageWait::Before();
  // Too many open files is not the file's fault: the open waits for one of the tool's own files
  // to close and tries again.
  HANDLE File = INVALID_HANDLE_VALUE;
  OpenRetrying([&] {
    File = ::CreateFileW(reinterpret_cast<const wchar_t*>(Path.c_str()), GENERIC_READ,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (File != INVALID_HANDLE_VALUE)
      return TOpenOutcome::Opened;
    return ::GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? TOpenOutcome::OutOfDescriptors
                                                         : TOpenOutcome::Failed;
  });
  if (File == INVALID_HANDLE_VALUE)
    return false;
  Handle = reinterpret_cast<std::intptr_t>(File);
  LARGE_INTEGER Length{};
  std::uint64_t Volume = 0;
  if (!IsDiskFile(File, Volume) || !::GetFileSizeEx(File, &Length) || Length.QuadPart < 0) {
    Close();
    return false;
  }
  FileSize = Length.QuadPart;
  Cost = RequestCostOf(Handle, Volume);
  return true;
}

void TReadOnlyFile::Close() noexcept {
  if (Handle != InvalidHandle) {
    ::CloseHandle(AsHandle(Handle));
    OwnFileClosed();
  }
  Handle = InvalidHandle;
  Forget();
}

// The offset travels with each read, so no shared file pointer is moved.
// Windows has no read of what is at hand alone: the whole buffer is asked.
std::size_t TReadOnlyFile::PlatformRead(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                        std::size_t /*Enough*/) const {
  constexpr std::size_t MaxChunk = std::size_t{1} << 30;
  const auto Position = static_cast<std::uint64_t>(Offset);
  OVERLAPPED At{};
  At.Offset = static_cast<DWORD>(Position & 0xFFFFFFFFu);
  At.OffsetHigh = static_cast<DWORD>(Position >> 32);
  const auto Ask = static_cast<DWORD>(std::min(Buffer.size(), MaxChunk));
  DWORD Got = 0;
  if (!::ReadFile(AsHandle(Handle), Buffer.data(), Ask, &Got, &At))
    return 0;
  return Got;
}

// The access hint is fixed at the open.
void TReadOnlyFile::PlatformAdvise(bool /*Run*/) const {}

} // namespace padprobe
