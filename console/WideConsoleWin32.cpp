#include "console/WideConsole.h"

#include <cstring>
#include <string>
#include <system_error>
#include <windows.h>

namespace padprobe {
namespace {

constexpr std::u16string_view LineEnd = u"\r\n";

HANDLE AsHandle(std::intptr_t Handle) {
  return reinterpret_cast<HANDLE>(Handle);
}

} // namespace

TWideStdOut::TWideStdOut() {
  const HANDLE Output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Output == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
  Handle = reinterpret_cast<std::intptr_t>(Output);
  // A pipe (type 3) also has the bit of a character device; only a console takes a console mode.
  DWORD Mode = 0;
  ToConsole = (::GetFileType(Output) & FILE_TYPE_CHAR) != 0 && ::GetConsoleMode(Output, &Mode);
}

TWideStdOut::~TWideStdOut() {
  Flush();
  ::CloseHandle(AsHandle(Handle));
}

bool TWideStdOut::WriteToConsole(std::u16string_view Text) {
  std::u16string Line;
  Line.reserve(Text.size() + LineEnd.size());
  // Unit by unit: no character a console must not get is a surrogate, so pairs pass whole.
  for (const char16_t Unit : Text)
    Line += IsUnsafeOnTerminal(Unit) ? ReplacementCharacter : Unit;
  Line += LineEnd;
  const auto Count = static_cast<DWORD>(Line.size());
  DWORD Written = 0;
  ::WriteConsoleW(AsHandle(Handle), Line.data(), Count, &Written, nullptr);
  return Written == Count;
}

void TWideStdOut::AppendRedirected(std::u16string_view Text, std::string& Out) {
  // Raw UTF-16LE: the units in memory order, which is little-endian here.
  const auto Append = [&Out](std::u16string_view Units) {
    const std::size_t At = Out.size();
    Out.resize(At + Units.size() * sizeof(char16_t));
    std::memcpy(Out.data() + At, Units.data(), Units.size() * sizeof(char16_t));
  };
  Append(Text);
  Append(LineEnd);
}

bool TWideStdOut::WriteBytes(std::string_view Bytes) {
  const auto Count = static_cast<DWORD>(Bytes.size());
  DWORD Written = 0;
  if (!::WriteFile(AsHandle(Handle), Bytes.data(), Count, &Written, nullptr)) {
    const DWORD Error = ::GetLastError();
    if (Error == ERROR_BROKEN_PIPE || Error == ERROR_NO_DATA || Error == ERROR_DISK_FULL ||
        Error == ERROR_HANDLE_DISK_FULL)
      SinkGone = true;
  }
  return Written == Count;
}

} // namespace padprobe
