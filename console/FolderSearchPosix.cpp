#include "console/FileNames.h"
#include "console/FolderSearch.h"
#include "console/NativeNames.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace padprobe {

struct TSearchState {
  DIR* Folder = nullptr;
  TFoldedMask Pattern;
  std::int32_t Mask = 0;
};

void TSearchStateDeleter::operator()(TSearchState* State) const noexcept {
  if (State->Folder != nullptr)
    ::closedir(State->Folder);
  delete State;
}

namespace {

constexpr int NoMoreFiles = 18;

std::int32_t Attributes(DIR* Folder, const dirent& Entry) {
  std::int32_t Attr = Entry.d_name[0] == '.' ? FaHidden : 0;
  bool IsFolder = Entry.d_type == DT_DIR;
  if (Entry.d_type == DT_LNK || Entry.d_type == DT_UNKNOWN) {
    // Links are followed; one that leads nowhere is a file.
    struct stat Info {};
    IsFolder = ::fstatat(::dirfd(Folder), Entry.d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
  }
  return IsFolder ? Attr | FaDirectory : Attr | FaArchive;
}

int NextMatch(TSearchRecW& Rec) {
  TSearchState& State = *Rec.State;
  constexpr std::int32_t Skippable = FaHidden | FaSysFile | FaVolumeID | FaDirectory;
  while (true) {
    errno = 0;
    const dirent* Entry = ::readdir(State.Folder);
    if (Entry == nullptr)
      return errno != 0 ? errno : NoMoreFiles;
    WideString Name = WideFromNative(Entry->d_name);
    if (!State.Pattern.Matches(Name))
      continue;
    const std::int32_t Attr = Attributes(State.Folder, *Entry);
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
  const std::string Folder = NativeFromWide(ExtractFilePath(Pattern));
  if (Folder.find('\0') != std::string::npos)
    return ENOENT;
  DIR* Handle = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (Handle == nullptr)
    return errno != 0 ? errno : ENOENT;
  Rec.State.reset(new TSearchState{Handle, TFoldedMask(ExtractFileName(Pattern)), Mask});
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

std::optional<TFolderId> FolderIdentity(const WideString& Folder) {
  const std::string Native = NativeFromWide(Folder);
  struct stat Info {};
  if (Native.find('\0') != std::string::npos || ::stat(Native.c_str(), &Info) != 0)
    return std::nullopt;
  return TFolderId{static_cast<std::uint64_t>(Info.st_dev),
                   static_cast<std::uint64_t>(Info.st_ino)};
}

} // namespace padprobe
