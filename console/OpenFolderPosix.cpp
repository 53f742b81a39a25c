/*
 * Keeps one directory stream per open folder and asks identity, file system and cost through its
 * descriptor, so the answers and the entries belong to the same folder. Without a stream those
 * queries give empty, false or Cheap. Listing moves the stream's single position, which Rewind
 * sets back.
 */
#include "console/FileNames.h"
#include "console/NativeNames.h"
#include "console/NoMagicLinks.h"
#include "console/OpenFolder.h"
#include "console/OpenRetry.h"
#include "console/PseudoFileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace padprobe {

struct OpenFolderState {
  DIR* Handle = nullptr;
};

void OpenFolderStateDeleter::operator()(OpenFolderState* State) const noexcept {
  if (State->Handle != nullptr)
    ::closedir(State->Handle);
  delete State;
}

int TOpenFolder::Open(const WideString& Folder) {
  // Closed before the new open, which frees its descriptor; a failed open then leaves no stream,
  // though Path holds the new name.
  State.reset();
  Path = Folder;
  // The system reads a name up to its first zero, so "a", zero, "b" would open "a".
  if (HoldsZeroUnit(Folder))
    return ENOENT;
  const std::string Native = Folder.empty() ? "." : NativeFromWide(Folder);
  // A want of descriptors is not the folder's fault: the open waits for one of the tool's own
  // files to close. The folder is not counted as one of them: the walk may hold it while it
  // waits for the readers.
  int Fd = -1;
  int Error = 0;
  OpenRetrying([&] {
    Fd = OpenFolderWithoutMagicLinks(AT_FDCWD, Native.c_str());
    Error = Fd < 0 ? errno : 0;
    if (Fd >= 0)
      return TOpenOutcome::OpenedUncounted;
    return IsWantOfDescriptors(Error) ? TOpenOutcome::OutOfDescriptors : TOpenOutcome::Failed;
  });
  if (Fd < 0)
    return Error != 0 ? Error : ENOENT;
  // On success the stream owns Fd and closedir closes it; on failure Fd must be closed here, after
  // errno is saved.
  DIR* Handle = ::fdopendir(Fd);
  if (Handle == nullptr) {
    Error = errno;
    ::close(Fd);
    return Error;
  }
  try {
    State.reset(new OpenFolderState{Handle});
  } catch (...) {
    ::closedir(Handle);
    throw;
  }
  return 0;
}

int TOpenFolder::Descriptor() const noexcept {
  return State ? ::dirfd(State->Handle) : -1;
}

std::optional<FolderId> TOpenFolder::Identity() const {
  struct stat Info {};
  if (!State || ::fstat(Descriptor(), &Info) != 0)
    return std::nullopt;
  return FolderId{static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino)};
}

bool TOpenFolder::OnPseudoFileSystem() const {
  // Qualified, since the plain name would find this member instead of the free function.
  return State && padprobe::OnPseudoFileSystem(Descriptor());
}

TRequestCost TOpenFolder::RequestCost(std::uint64_t Device) const {
  return State ? RequestCostOf(Descriptor(), Device) : TRequestCost::Cheap;
}

void TOpenFolder::Rewind() noexcept {
  if (State)
    ::rewinddir(State->Handle);
}

const ::dirent* TOpenFolder::NextEntry() noexcept {
  if (!State) {
    errno = EBADF;
    return nullptr;
  }
  // readdir gives nullptr at the end and on an error, but sets errno only on the error.
  errno = 0;
  return ::readdir(State->Handle);
}

} // namespace padprobe
