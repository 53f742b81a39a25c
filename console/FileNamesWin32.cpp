#include "console/FileNames.h"
#include "console/LongPath.h"

#include <string>
#include <windows.h>

namespace padprobe {

const char16_t PathDelimiter = u'\\';

bool IsPathDelimiter(char16_t C) {
  return C == u'\\' || C == u':';
}

namespace {

const wchar_t* AsWin32(const WideString& Name) {
  return reinterpret_cast<const wchar_t*>(Name.c_str());
}

} // namespace

// GetFullPathNameW leaves wildcards alone and resolves "." and ".." without looking at the disk.
// It takes and gives names of any length in the plain form; the buffer grows to the result.
WideString ExpandFileName(const WideString& Name) {
  if (Name.empty() || HoldsZeroUnit(Name))
    return {};
  std::wstring Buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD Length = ::GetFullPathNameW(AsWin32(Name), static_cast<DWORD>(Buffer.size()),
                                            Buffer.data(), nullptr);
    if (Length == 0)
      return {};
    if (Length < Buffer.size())
      return WideString(reinterpret_cast<const char16_t*>(Buffer.data()), Length);
    // Too small: Length is the size needed, terminator included.
    Buffer.resize(Length);
  }
}

std::vector<WideString> ExpandFileNames(const std::vector<WideString>& Names) {
  std::vector<WideString> Expanded;
  Expanded.reserve(Names.size());
  for (const auto& Name : Names)
    Expanded.push_back(ExpandFileName(Name));
  return Expanded;
}

bool DirectoryExists(const WideString& Name) {
  if (Name.empty() || HoldsZeroUnit(Name))
    return false;
  const DWORD Attributes = ::GetFileAttributesW(AsWin32(ExtendedLengthPath(Name)));
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace padprobe
