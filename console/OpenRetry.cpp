#include "console/OpenRetry.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace padprobe {
namespace {

struct TOwnFiles {
  std::mutex Lock;
  std::condition_variable Closed;
  std::size_t Open = 0;
  // Counts every close, so that a close between a failed attempt and the wait is not missed.
  std::uint64_t Closes = 0;
  std::size_t Waiting = 0;
};

TOwnFiles& OwnFiles() {
  static TOwnFiles Files;
  return Files;
}

} // namespace

void OwnFileOpened() noexcept {
  TOwnFiles& Files = OwnFiles();
  const std::lock_guard Hold(Files.Lock);
  ++Files.Open;
}

void OwnFileClosed() noexcept {
  TOwnFiles& Files = OwnFiles();
  bool Wake = false;
  {
    const std::lock_guard Hold(Files.Lock);
    --Files.Open;
    ++Files.Closes;
    Wake = Files.Waiting > 0;
  }
  if (Wake)
    Files.Closed.notify_all();
}

void OpenRetrying(const std::function<TOpenOutcome()>& Attempt) {
  TOwnFiles& Files = OwnFiles();
  while (true) {
    std::uint64_t Seen = 0;
    {
      const std::lock_guard Hold(Files.Lock);
      Seen = Files.Closes;
    }
    if (Attempt() == TOpenOutcome::Done)
      return;
    std::unique_lock Hold(Files.Lock);
    if (Files.Open == 0 && Files.Closes == Seen)
      return;
    ++Files.Waiting;
    Files.Closed.wait(Hold, [&] { return Files.Closes != Seen; });
    --Files.Waiting;
  }
}

} // namespace padprobe
