/*
 * Runs the folder search over one folder, hands each matching file to a callback as it turns up
 * and gathers the names of the sub-folders to walk next. The shared loop drives a search to its
 * end, to an error or to the callback's stop, and both ways of listing a folder are built on it.
 * An error does not undo what was already handed out: it only marks the listing as failed.
 */
#include "console/FolderListing.h"

#include "console/FileAttributes.h"
#include "console/FileNames.h"
#include "console/FoldedMask.h"
#include "console/FolderSearch.h"

namespace padprobe {

void (*BeforeListingForTests)(const WideString& Folder) = nullptr;

namespace {

// Gives each entry of the search to Take until the search ends or Take gives false; false then.
// Failed is set when the search ends on an error.
template <typename TTake>
bool EachEntry(TOpenFolder& Folder, const WideString& NameMask, std::int32_t Mask, bool& Failed,
               TTake Take) {
  TSearchRecW Rec;
  // Declared after Rec, so it closes the search while Rec still lives, also when Take stops early
  // or throws.
  const TSearchGuard Guard(Rec);
  int Code = FindFirst(Folder, NameMask, Mask, Rec);
  while (Code == 0) {
    if (!Take(Rec))
      return false;
    Code = FindNext(Rec);
  }
  // Or-ed in, since a listing may pass the same flag to two searches: a clean second one must not
  // wipe out the first one's error.
  Failed = Failed || Code != NoMoreFiles;
  return true;
}

} // namespace

bool IsSubFolder(const WideString& Name, std::int32_t Attr) {
  return (Attr & FaDirectory) != 0 && (Attr & (FaHidden | FaSysFile)) == 0 && Name != u"." &&
         Name != u"..";
}

FolderListing ListFolder(TOpenFolder& Folder, const WideString& NameMask,
                         std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile) {
  if (BeforeListingForTests != nullptr)
    BeforeListingForTests(Folder.Name());
  FolderListing Listing;
  const auto GiveFile = [&](const TSearchRecW& Rec) { return Listing.Gave(OnFile(Rec.Name)); };
  if (Folders != nullptr && SearchMatchesFolded) {
    // One search of every entry stands for both: the folder is read once.
    const TFoldedMask Mask(NameMask);
    EachEntry(Folder, u"*", FileSearchMask | FolderSearchMask, Listing.Failed,
              [&](const TSearchRecW& Rec) {
                // A file that misses the mask gives true, so the search goes on; the mask is not
                // applied to folders.
                if ((Rec.Attr & FaDirectory) == 0)
                  return !Mask.Matches(Rec.Name) || GiveFile(Rec);
                // The joined masks let hidden and system folders through as well, so this test is
                // what keeps them out.
                if (IsSubFolder(Rec.Name, Rec.Attr))
                  Folders->push_back(Rec.Name);
                return true;
              });
    return Listing;
  }
  // A stop by the callback skips the folder search and leaves Folders as it was; an error in the
  // file search does not, as the loop then still gives true.
  if (!EachEntry(Folder, NameMask, FileSearchMask, Listing.Failed, GiveFile) || Folders == nullptr)
    return Listing;
  EachEntry(Folder, u"*", FolderSearchMask, Listing.Failed, [&](const TSearchRecW& Rec) {
    if (IsSubFolder(Rec.Name, Rec.Attr))
      Folders->push_back(Rec.Name);
    return true;
  });
  return Listing;
}

FolderListing ListFolder(const WideString& Pattern, std::vector<WideString>* Folders,
                         const std::function<bool(const WideString& Name)>& OnFile) {
  TOpenFolder Folder;
  if (Folder.Open(ExtractFilePath(Pattern)) != 0) {
    FolderListing Listing;
    Listing.Failed = true;
    return Listing;
  }
  return ListFolder(Folder, ExtractFileName(Pattern), Folders, OnFile);
}

} // namespace padprobe
