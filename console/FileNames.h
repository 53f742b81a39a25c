#pragma once
// File-name rules and the folder test. The delimiter is the platform's ("/" here, "\" and ":"
// on Windows).

#include "console/WideText.h"

#include <vector>

namespace padprobe {

extern const char16_t PathDelimiter;
// The characters that end the path part of a name: the delimiter, and ":" on Windows.
[[nodiscard]] bool IsPathDelimiter(char16_t C);
[[nodiscard]] WideString IncludeTrailingPathDelimiter(const WideString& Name);
// Up to and including the last delimiter.
[[nodiscard]] WideString ExtractFilePath(const WideString& Name);
// What follows the last delimiter.
[[nodiscard]] WideString ExtractFileName(const WideString& Name);
// From the last "." of the name part to its end; empty when the name part has no ".".
[[nodiscard]] WideString ExtractFileExt(const WideString& Name);
[[nodiscard]] WideString ChangeFileExt(const WideString& Name, const WideString& Extension);

// The absolute form, relative to the current folder, "." and ".." resolved without looking at
// the disk, wildcards untouched. Throws std::system_error when the current folder has no name.
[[nodiscard]] WideString ExpandFileName(const WideString& Name);
// Each name expanded as ExpandFileName does, the current folder asked for once at most.
[[nodiscard]] std::vector<WideString> ExpandFileNames(const std::vector<WideString>& Names);
// The name exists and is a folder (links followed).
[[nodiscard]] bool DirectoryExists(const WideString& Name);
// The name holds a wildcard character, "*" or "?".
[[nodiscard]] bool HoldsWildcard(std::u16string_view Name);
// The folder test for a name that may be a pattern: a name part holding "*" or "?" is a pattern,
// never a folder, although POSIX names may hold those characters.
[[nodiscard]] bool NamesFolder(const WideString& Name);

// A zero code unit would end the name early at the system's file calls and so name another file:
// a name holding one names nothing.
[[nodiscard]] bool HoldsZeroUnit(std::u16string_view Name);

} // namespace padprobe
