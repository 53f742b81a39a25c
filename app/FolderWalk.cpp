#include "app/FolderWalk.h"

#include "app/FileVerdict.h"
#include "console/FileNames.h"
#include "console/FolderSearch.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <vector>

namespace padprobe {
namespace {

constexpr std::int32_t FileMask = 39;
constexpr std::int32_t FolderMask = 16;

bool ProcessFiles(const WideString& Pattern, const WideString& Dir) {
  TSearchRecW Rec;
  const TSearchGuard Guard(Rec);
  if (FindFirst(Pattern, FileMask, Rec) != 0)
    return false;
  do {
    const WideString Path = Dir + Rec.Name;
    PrintLine(Path);
    try {
      ProcessFile(Path);
    } catch (const std::exception& Error) {
      PrintError(Error);
    }
    PrintLine(u"");
  } while (FindNext(Rec) == 0);
  return true;
}

// The sub-folders are listed whole before any is entered, so that a deep tree does not hold one
// open search per level.
std::vector<WideString> SubFolders(const WideString& Dir) {
  std::vector<WideString> Names;
  TSearchRecW Rec;
  const TSearchGuard Guard(Rec);
  if (FindFirst(Dir + u"*", FolderMask, Rec) != 0)
    return Names;
  do {
    if (Rec.Name != u"." && Rec.Name != u".." && (Rec.Attr & FaDirectory) != 0)
      Names.push_back(Rec.Name);
  } while (FindNext(Rec) == 0);
  return Names;
}

bool Walk(const WideString& Pattern, bool Recursive, std::vector<TFolderId>& Ancestors) {
  WideString P = ExpandFileName(Pattern);
  if (NamesFolder(P))
    P = IncludeTrailingPathDelimiter(P) + u"*";
  const WideString Dir = IncludeTrailingPathDelimiter(ExtractFilePath(P));
  const WideString Name = ExtractFileName(P);

  // A folder link that leads back into a folder being walked is not entered again.
  const auto Id = FolderIdentity(Dir);
  if (Id && std::find(Ancestors.begin(), Ancestors.end(), *Id) != Ancestors.end())
    return false;

  bool Found = ProcessFiles(P, Dir);
  if (Recursive) {
    if (Id)
      Ancestors.push_back(*Id);
    for (const auto& Sub : SubFolders(Dir)) {
      if (Walk(IncludeTrailingPathDelimiter(Dir + Sub) + Name, Recursive, Ancestors))
        Found = true;
    }
    if (Id)
      Ancestors.pop_back();
  }
  return Found;
}

} // namespace

bool ProcessFolder(const WideString& Pattern, bool Recursive) {
  std::vector<TFolderId> Ancestors;
  return Walk(Pattern, Recursive, Ancestors);
}

} // namespace padprobe
