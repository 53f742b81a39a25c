/*
 * Searches a folder by reading its directory entries one after another and keeping those that pass
 * both the folded pattern and the attribute mask. Starting a search stores these in the record's
 * state, and the first and later steps share one loop. The reading position belongs to the open
 * folder, not to the search, so a second search of the same folder moves the first one too.
 */
#include "console/FileAttributes.h"
#include "console/FileNames.h"
#include "console/FoldedMask.h"
#include "console/FolderSearch.h"
#include "console/NativeNames.h"
#include "console/NoMagicLinks.h"

#include <cerrno>
#include <dirent.h>

namespace padprobe {

const bool SearchMatchesFolded = true;

struct SearchState {
  std::unique_ptr<TOpenFolder> Own; // the folder a search by pattern opened
  // The folder read from: the one in Own, or the caller's, which this state does not free.
  TOpenFolder* Folder = nullptr;
  TFoldedMask Pattern;
  std::int32_t Mask = 0;
};

void SearchStateDeleter::operator()(SearchState* State) const noexcept {
  delete State;
}

namespace {

constexpr std::int32_t Skippable = FaHidden | FaSysFile | FaVolumeID | FaDirectory;

std::int32_t Attributes(int Folder, const dirent& Entry) {
  // "." and ".." count as hidden too, so a mask without the hidden bit skips them.
  std::int32_t Attr = Entry.d_name[0] == '.' ? FaHidden : 0;
  bool IsFolder = Entry.d_type == DT_DIR;
  if (Entry.d_type == DT_LNK || Entry.d_type == DT_UNKNOWN) {
    // Links are followed; one that leads nowhere, or through a magic link, is a file.
    IsFolder = IsFolderWithoutMagicLinks(Folder, Entry.d_name);
  }
  return IsFolder ? Attr | FaDirectory : Attr | FaArchive;
}

int NextMatch(TSearchRecW& Rec) {
  SearchState& State = *Rec.State;
  while (true) {
    const dirent* Entry = State.Folder->NextEntry();
    // Null means either the end or a failed read, and errno alone tells which, so no call may come
    // between.
    if (Entry == nullptr)
      return errno != 0 ? errno : NoMoreFiles;
    WideString Name = WideFromNative(Entry->d_name);
    // The name is tested first, as the attributes of a link can cost a further look at the file
    // system.
    if (!State.Pattern.Matches(Name))
      continue;
    const std::int32_t Attr = Attributes(State.Folder->Descriptor(), *Entry);
    // With only FaDirectory in Mask, a folder ".git" keeps FaHidden here and is skipped; FaArchive
    // is not in Skippable and rules nothing out.
    if ((Attr & Skippable & ~State.Mask) != 0)
      continue;
    Rec.Name = std::move(Name);
    Rec.Attr = Attr;
    return 0;
  }
}

} // namespace

int FindFirst(const WideString& Pattern, std::int32_t Mask, TSearchRecW& Rec) {
  FindClose(Rec);
  auto Folder = std::make_unique<TOpenFolder>();
  if (const int Error = Folder->Open(ExtractFilePath(Pattern)); Error != 0)
    return Error;
  // Taken before the move below, which leaves Folder null.
  TOpenFolder* Open = Folder.get();
  Rec.State.reset(
      new SearchState{std::move(Folder), Open, TFoldedMask(ExtractFileName(Pattern)), Mask});
  return NextMatch(Rec);
}

int FindFirst(TOpenFolder& Folder, const WideString& NameMask, std::int32_t Mask,
              TSearchRecW& Rec) {
  FindClose(Rec);
  if (Folder.Descriptor() < 0)
    return EBADF;
  Folder.Rewind();
  Rec.State.reset(new SearchState{nullptr, &Folder, TFoldedMask(NameMask), Mask});
  return NextMatch(Rec);
}

int FindNext(TSearchRecW& Rec) {
  if (!Rec.State)
    return EBADF;
  return NextMatch(Rec);
}

void FindClose(TSearchRecW& Rec) noexcept {
  Rec.State.reset();
}

} // namespace padprobe
