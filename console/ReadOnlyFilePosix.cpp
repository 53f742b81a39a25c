#include "console/BeforeStorageWait.h"
#include "console/FileNames.h"
#include "console/FileStream.h"
#include "console/NativeNames.h"
#include "console/NoMagicLinks.h"
#include "console/OpenRetry.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace padprobe {

int (*RawFileOpenForTests)(const char* Path) = nullptr;

namespace {

// Opens the file by its name, from the lookup cache alone while work waits on a wait for storage
// (and where that cannot be, after the work).
int OpenByName(const std::string& Native) {
  if (TBeforeStorageWait::Pending() && RawFileOpenForTests == nullptr) {
    const int Fd = OpenAtHandWithoutMagicLinks(Native.c_str());
    if (Fd >= 0)
      return Fd;
  }
  TBeforeStorageWait::Before();
  return RawFileOpenForTests != nullptr ? RawFileOpenForTests(Native.c_str())
                                        : OpenWithoutMagicLinks(Native.c_str());
}

// One read of what the page cache holds, without waiting for storage: the count, which falls
// short where the rest is not in memory or the file ends; -1 where none of it is, or the file
// system cannot tell (a pseudo-file among them).
ssize_t ReadAtHand(int Fd, std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  iovec Piece{Buffer.data(), Buffer.size()};
  while (true) {
    const ssize_t Got = ::preadv2(Fd, &Piece, 1, static_cast<off_t>(Offset), RWF_NOWAIT);
    if (Got >= 0 || errno != EINTR)
      return Got;
  }
}

} // namespace

TReadOnlyFile::~TReadOnlyFile() {
  Close();
}

bool TReadOnlyFile::Open(const WideString& FileName) {
  Close();
  Failure = ENOENT;
  if (FileName.empty())
    return false;
  // Kept from file to file: the name then costs no allocation. A zero unit, which no name can
  // hold, is the one thing that makes a zero byte, and a byte search finds it at once.
  thread_local std::string Native;
  NativeFromWide(FileName, Native);
  if (Native.find('\0') != std::string::npos)
    return false;
  // Non-blocking, so that a FIFO or a device swapped in for a file cannot hold the run; the
  // kind is checked on the open descriptor itself.
  int Fd = -1;
  OpenRetrying([&] {
    Fd = OpenByName(Native);
    if (Fd >= 0)
      return TOpenOutcome::Opened;
    Failure = errno;
    return IsWantOfDescriptors(errno) ? TOpenOutcome::OutOfDescriptors : TOpenOutcome::Failed;
  });
  if (Fd < 0)
    return false;
  Handle = Fd;
  struct stat Info {};
  const bool Stated = ::fstat(Fd, &Info) == 0;
  if (!Stated || !S_ISREG(Info.st_mode)) {
    Failure = Stated ? NotRegular : errno;
    Close();
    return false;
  }
  FileSize = Info.st_size;
  Cost = RequestCostOf(Fd, static_cast<std::uint64_t>(Info.st_dev));
  // Where every request is a round trip, each may wait: the work goes first.
  if (Cost == TRequestCost::Dear)
    TBeforeStorageWait::Before();
  TBeforeStorageWait::Opened();
  Failure = 0;
  // The analysis reads a few small windows: read-ahead would only fetch what is never used. A
  // file that the first read takes whole has nothing to read ahead.
  if (FileSize > WholeLimit())
    ::posix_fadvise(Fd, 0, 0, POSIX_FADV_RANDOM);
  return true;
}

void TReadOnlyFile::Close() noexcept {
  if (Handle != InvalidHandle) {
    ::close(static_cast<int>(Handle));
    OwnFileClosed();
  }
  Handle = InvalidHandle;
  Forget();
}

std::size_t TReadOnlyFile::PlatformRead(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                        std::size_t Enough) const {
  const int Fd = static_cast<int>(Handle);
  std::size_t Done = 0;
  if (TBeforeStorageWait::Pending()) {
    // At hand, every byte asked is a byte copied: only what suffices.
    const ssize_t Got = ReadAtHand(Fd, Offset, Buffer.first(std::min(Enough, Buffer.size())));
    Done = Got > 0 ? static_cast<std::size_t>(Got) : 0;
    // Short at or past the size seen at the open is the end of the file, as ReadUncached takes
    // it; a file that shows size 0 may hold bytes all the same.
    const bool AtEnd = Got >= 0 && FileSize > 0 && Offset + Got >= FileSize;
    if (Done >= Enough || AtEnd)
      return Done;
    TBeforeStorageWait::Before();
  }
  const auto Rest = Buffer.subspan(Done);
  while (true) {
    const ssize_t Got = ::pread(Fd, Rest.data(), Rest.size(),
                                static_cast<off_t>(Offset + static_cast<std::int64_t>(Done)));
    if (Got < 0 && errno == EINTR)
      continue;
    return Done + (Got > 0 ? static_cast<std::size_t>(Got) : 0);
  }
}

void TReadOnlyFile::PlatformAdvise(bool Run) const {
  // A file that the first read takes whole was left with the system's default.
  const bool Random = FileSize > WholeLimit();
  ::posix_fadvise(static_cast<int>(Handle), 0, 0,
                  Run      ? POSIX_FADV_SEQUENTIAL
                  : Random ? POSIX_FADV_RANDOM
                           : POSIX_FADV_NORMAL);
}

} // namespace padprobe
