/*
 * Runs the folder search over opendir and readdir, matching names and deriving attributes itself.
 * FindFirst opens the folder and stores the handle, the folded pattern and the mask in the
 * record's State; NextMatch then advances that state for both FindFirst and FindNext, and
 * FindClose or the record's destruction closes it. Two further queries tell whether a folder lies
 * on a pseudo file system and what identifies it.
 */
#include "console/FileNames.h"
#include "console/FolderSearch.h"
#include "console/NativeNames.h"
#include "console/NoMagicLinks.h"
#include "console/OpenRetry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace padprobe {

// NextMatch below matches with TFoldedMask itself, which is what this promises to ListFolder.
const bool SearchMatchesFolded = true;

struct SearchState {
  DIR* Folder = nullptr;
  TFoldedMask Pattern;
  std::int32_t Mask = 0;
};

void SearchStateDeleter::operator()(SearchState* State) const noexcept {
  if (State->Folder != nullptr)
    ::closedir(State->Folder);
  delete State;
}

namespace {

constexpr std::int32_t Skippable = FaHidden | FaSysFile | FaVolumeID | FaDirectory;

std::int32_t Attributes(DIR* Folder, const dirent& Entry) {
  std::int32_t Attr = Entry.d_name[0] == '.' ? FaHidden : 0;
  bool IsFolder = Entry.d_type == DT_DIR;
  if (Entry.d_type == DT_LNK || Entry.d_type == DT_UNKNOWN) {
    // Links are followed; one that leads nowhere, or through a magic link, is a file.
    IsFolder = IsFolderWithoutMagicLinks(::dirfd(Folder), Entry.d_name);
  }
  return IsFolder ? Attr | FaDirectory : Attr | FaArchive;
}

int NextMatch(TSearchRecW& Rec) {
  SearchState& State = *Rec.State;
  while (true) {
    // readdir gives null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* Entry = ::readdir(State.Folder);
    if (Entry == nullptr)
      return errno != 0 ? errno : NoMoreFiles;
    WideString Name = WideFromNative(Entry->d_name);
    if (!State.Pattern.Matches(Name))
      continue;
    const std::int32_t Attr = Attributes(State.Folder, *Entry);
    // With FileSearchMask (39) the bits left to exclude are 30 & ~39 = 24: a folder (16) is
    // skipped, a hidden file (34) passes.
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
  const WideString Path = ExtractFilePath(Pattern);
  // The C string would end at a zero unit and name another folder.
  if (HoldsZeroUnit(Path))
    return ENOENT;
  const std::string Folder = NativeFromWide(Path);
  // A want of descriptors is not the folder's fault: the open waits for one of the tool's own
  // files to close.
  DIR* Handle = nullptr;
  int Error = 0;
  OpenRetrying([&] {
    Handle = ::opendir(Folder.empty() ? "." : Folder.c_str());
    Error = Handle == nullptr ? errno : 0;
    if (Handle != nullptr)
      return TOpenOutcome::OpenedUncounted;
    return IsWantOfDescriptors(Error) ? TOpenOutcome::OutOfDescriptors : TOpenOutcome::Failed;
  });
  if (Handle == nullptr)
    return Error != 0 ? Error : ENOENT;
  // State owns the handle only once it is built; until then a throw must close it here.
  try {
    Rec.State.reset(new SearchState{Handle, TFoldedMask(ExtractFileName(Pattern)), Mask});
  } catch (...) {
    ::closedir(Handle);
    throw;
  }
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

bool OnPseudoFileSystem(const WideString& Folder) {
#ifdef __linux__
  // The file-system types by their magic numbers: proc, sysfs, debugfs, tracefs, securityfs,
  // cgroup, cgroup2, bpf, configfs, pstore, efivarfs, selinuxfs, fusectl, binfmt_misc, mqueue.
  static constexpr auto PseudoTypes = std::to_array<std::uint32_t>(
      {0x9fa0, 0x62656572, 0x64626720, 0x74726163, 0x73636673, 0x27e0eb, 0x63677270, 0xcafe4a11,
       0x62656570, 0x6165676c, 0xde5e81e4, 0xf97cff8c, 0x65735543, 0x42494e4d, 0x19800202});
  struct statfs Info {};
  if (HoldsZeroUnit(Folder) || ::statfs(NativeFromWide(Folder).c_str(), &Info) != 0)
    return false;
  // f_type may be signed or wider; cutting it to 32 unsigned bits lets values with the top bit
  // set, such as 0xf97cff8c, compare equal.
  const auto Type = static_cast<std::uint32_t>(Info.f_type);
  return std::find(PseudoTypes.begin(), PseudoTypes.end(), Type) != PseudoTypes.end();
#else
  (void)Folder;
  return false;
#endif
}

std::optional<FolderId> FolderIdentity(const WideString& Folder) {
  // stat follows links, so a link and its target give the same identity.
  struct stat Info {};
  if (HoldsZeroUnit(Folder) || ::stat(NativeFromWide(Folder).c_str(), &Info) != 0)
    return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino)};
}

} // namespace padprobe
