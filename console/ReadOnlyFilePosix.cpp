#include "console/FileStream.h"
#include "console/NativeNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace padprobe {

TReadOnlyFile::~TReadOnlyFile() {
  Close();
}

bool TReadOnlyFile::Open(const WideString& FileName) {
  Close();
  const std::string Native = NativeFromWide(FileName);
  // A zero byte would silently name another file.
  if (Native.empty() || Native.find('\0') != std::string::npos)
    return false;
  // Non-blocking, so that a FIFO or a device swapped in for a file cannot hold the run; the
  // kind is checked on the open descriptor itself.
  const int Fd = ::open(Native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0)
    return false;
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    ::close(Fd);
    return false;
  }
  Handle = Fd;
  FileSize = Info.st_size;
  return true;
}

void TReadOnlyFile::Close() noexcept {
  if (Handle != InvalidHandle)
    ::close(static_cast<int>(Handle));
  Handle = InvalidHandle;
  FileSize = 0;
  Head.Loaded = false;
  Tail.Loaded = false;
}

std::size_t TReadOnlyFile::ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  std::size_t Done = 0;
  while (Done < Buffer.size()) {
    const ssize_t Got =
        ::pread(static_cast<int>(Handle), Buffer.data() + Done, Buffer.size() - Done,
                static_cast<off_t>(Offset) + static_cast<off_t>(Done));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      break;
    Done += static_cast<std::size_t>(Got);
  }
  return Done;
}

} // namespace padprobe
