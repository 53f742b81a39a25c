#include "console/FileNames.h"
#include "console/FolderSearch.h"

namespace padprobe {
namespace {

// Gives each entry of the search to Take until the search ends or Take gives false; false then.
// Failed is set when the search ends on an error.
template <typename TTake>
bool EachEntry(const WideString& Pattern, std::int32_t Mask, bool& Failed, TTake Take) {
  TSearchRecW Rec;
  const TSearchGuard Guard(Rec);
  int Code = FindFirst(Pattern, Mask, Rec);
  while (Code == 0) {
    if (!Take(Rec))
      return false;
    Code = FindNext(Rec);
  }
  Failed = Failed || Code != NoMoreFiles;
  return true;
}

} // namespace

bool IsSubFolder(const WideString& Name, std::int32_t Attr) {
  return (Attr & FaDirectory) != 0 && (Attr & (FaHidden | FaSysFile)) == 0 && Name != u"." &&
         Name != u"..";
}

FolderListing ListFolder(const WideString& Pattern, std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile) {
  FolderListing Listing;
  const auto GiveFile = [&](const TSearchRecW& Rec) { return Listing.Gave(OnFile(Rec.Name)); };
  const WideString AllEntries = IncludeTrailingPathDelimiter(ExtractFilePath(Pattern)) + u"*";
  if (Folders != nullptr && SearchMatchesFolded) {
    // One search of every entry stands for both: the folder is read once.
    const TFoldedMask Mask(ExtractFileName(Pattern));
    EachEntry(AllEntries, FileSearchMask | FolderSearchMask, Listing.Failed,
              [&](const TSearchRecW& Rec) {
                if ((Rec.Attr & FaDirectory) == 0)
                  return !Mask.Matches(Rec.Name) || GiveFile(Rec);
                if (IsSubFolder(Rec.Name, Rec.Attr))
                  Folders->push_back(Rec.Name);
                return true;
              });
    return Listing;
  }
  if (!EachEntry(Pattern, FileSearchMask, Listing.Failed, GiveFile) || Folders == nullptr)
    return Listing;
  EachEntry(AllEntries, FolderSearchMask, Listing.Failed, [&](const TSearchRecW& Rec) {
    if (IsSubFolder(Rec.Name, Rec.Attr))
      Folders->push_back(Rec.Name);
    return true;
  });
  return Listing;
}

} // namespace padprobe
