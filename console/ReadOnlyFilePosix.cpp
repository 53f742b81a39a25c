#include "console/FileNames.h"
#include "console/FileStream.h"
#include "console/NativeNames.h"
#include "console/NoMagicLinks.h"
#include "console/OpenRetry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace padprobe {

int (*RawFileOpenForTests)(const char* Path) = nullptr;

TReadOnlyFile::~TReadOnlyFile() {
  Close();
}

bool TReadOnlyFile::Open(const WideString& FileName) {
  Close();
  Failure = ENOENT;
  if (FileName.empty() || HoldsZeroUnit(FileName))
    return false;
  const std::string Native = NativeFromWide(FileName);
  // Non-blocking, so that a FIFO or a device swapped in for a file cannot hold the run; the
  // kind is checked on the open descriptor itself.
  int Fd = -1;
  OpenRetrying([&] {
    Fd = RawFileOpenForTests != nullptr ? RawFileOpenForTests(Native.c_str())
                                        : OpenWithoutMagicLinks(Native.c_str());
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

std::size_t TReadOnlyFile::PlatformRead(std::int64_t Offset, std::span<std::uint8_t> Buffer) const {
  while (true) {
    const ssize_t Got =
        ::pread(static_cast<int>(Handle), Buffer.data(), Buffer.size(), static_cast<off_t>(Offset));
    if (Got < 0 && errno == EINTR)
      continue;
    return Got > 0 ? static_cast<std::size_t>(Got) : 0;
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
