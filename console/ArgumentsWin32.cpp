#include "console/Arguments.h"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

namespace padprobe {

const bool TakesSeveralTargets = false;
namespace {

WideString AsWideString(const wchar_t* Text) {
  return WideString(reinterpret_cast<const char16_t*>(Text));
}

// The path may be longer than MAX_PATH; a full buffer means it was cut short.
WideString ExecutablePath() {
  std::wstring Buffer(MAX_PATH, L'\0');
  while (Buffer.size() <= 32768) {
    const DWORD Length =
        ::GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0)
      return {};
    if (Length < Buffer.size())
      return WideString(reinterpret_cast<const char16_t*>(Buffer.data()), Length);
    Buffer.resize(Buffer.size() * 2);
  }
  return {};
}

} // namespace

// main's arguments are in the ANSI code page, which cannot hold every name; the wide command
// line can.
std::vector<WideString> ProgramArguments(int /*Argc*/, char** /*Argv*/) {
  std::vector<WideString> Result;
  Result.push_back(ExecutablePath());
  int Count = 0;
  LPWSTR* List = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (List == nullptr)
    return Result;
  // An argument of only two double quotes comes out empty and does not count.
  for (int I = 1; I < Count; ++I) {
    if (List[I][0] != L'\0')
      Result.push_back(AsWideString(List[I]));
  }
  ::LocalFree(List);
  return Result;
}

} // namespace padprobe
