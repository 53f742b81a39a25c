// HoldFile <file> <how> <ready> <release>: opens <file>, creates <ready>, and keeps the file open
// until <release> exists (at most a minute). <how> is "write" (write access, shared with no
// one), "write-shared" (write access, others may read and write) or "read" (read access, others
// may read). Exit code 0 when the file was held, 1 when it could not be opened, 2 on bad usage.

#include <cwchar>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

namespace {

bool Exists(const wchar_t* Name) {
  return ::GetFileAttributesW(Name) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int main() {
  int Count = 0;
  LPWSTR* Args = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (Args == nullptr || Count != 5)
    return 2;
  DWORD Access = GENERIC_READ | GENERIC_WRITE;
  DWORD Share = 0;
  if (std::wcscmp(Args[2], L"write-shared") == 0) {
    Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (std::wcscmp(Args[2], L"read") == 0) {
    Access = GENERIC_READ;
    Share = FILE_SHARE_READ;
  } else if (std::wcscmp(Args[2], L"write") != 0) {
    return 2;
  }
  const HANDLE File = ::CreateFileW(Args[1], Access, Share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return 1;
  const HANDLE Ready = ::CreateFileW(Args[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (Ready != INVALID_HANDLE_VALUE)
    ::CloseHandle(Ready);
  for (int Waited = 0; Waited < 60000 && !Exists(Args[4]); Waited += 20)
    ::Sleep(20);
  ::CloseHandle(File);
  ::LocalFree(Args);
  return 0;
}
