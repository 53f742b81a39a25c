/*
 * Cuts names apart by text search alone; only NamesFolder goes on to ask the disk. Path, name and
 * extension all rest on the two start indexes below, so path plus name gives the whole name back.
 */
#include "console/FileNames.h"

namespace padprobe {
namespace {

// Index just past the last delimiter, 0 when there is none.
std::size_t NameStart(const WideString& Name) {
  for (std::size_t I = Name.size(); I > 0; --I) {
    if (IsPathDelimiter(Name[I - 1]))
      return I;
  }
  return 0;
}

std::size_t ExtensionStart(const WideString& Name) {
  const std::size_t Start = NameStart(Name);
  const std::size_t Dot = Name.rfind(u'.');
  // A dot in a folder's name does not count: in "a.b/c" on POSIX the dot is at 1 and the name
  // starts at 4, so the extension starts at 5, the end.
  return Dot != WideString::npos && Dot >= Start ? Dot : Name.size();
}

} // namespace

WideString IncludeTrailingPathDelimiter(const WideString& Name) {
  if (!Name.empty() && Name.back() == PathDelimiter)
    return Name;
  return Name + PathDelimiter;
}

WideString ExtractFilePath(const WideString& Name) {
  return Name.substr(0, NameStart(Name));
}

WideString ExtractFileName(const WideString& Name) {
  return Name.substr(NameStart(Name));
}

WideString ExtractFileExt(const WideString& Name) {
  return Name.substr(ExtensionStart(Name));
}

WideString ChangeFileExt(const WideString& Name, const WideString& Extension) {
  return Name.substr(0, ExtensionStart(Name)) + Extension;
}

bool HoldsZeroUnit(std::u16string_view Name) {
  return Name.find(u'\0') != std::u16string_view::npos;
}

bool HoldsWildcard(std::u16string_view Name) {
  return Name.find_first_of(u"*?") != std::u16string_view::npos;
}

bool NamesFolder(const WideString& Name) {
  return !HoldsWildcard(ExtractFileName(Name)) && DirectoryExists(Name);
}

} // namespace padprobe
