#include "console/OpenRetry.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace padprobe {
namespace {

// Opens and closes change only atomics: every reader opens and closes a file each time, and a
// lock they all took would be the run's hot spot. The lock and the condition are for the rare
// open that waits. No close is missed by a waiter: it counts itself waiting under the lock
// before it tests the closes, and a close counts itself before it tests for waiters, so either
// the waiter sees the close or the closer sees the waiter and takes the lock, which the waiter
// holds until it waits.
struct TOwnFiles {
  std::atomic<std::size_t> Open = 0;
  std::atomic<std::uint64_t> Closes = 0;
  std::atomic<std::size_t> Waiting = 0;
  std::mutex Lock;
  std::condition_variable Closed;
};

TOwnFiles& OwnFiles() {
  static TOwnFiles Files;
  return Files;
}

} // namespace

void OwnFileOpened() noexcept {
  OwnFiles().Open.fetch_add(1);
}

void OwnFileClosed() noexcept {
  TOwnFiles& Files = OwnFiles();
  Files.Open.fetch_sub(1);
  Files.Closes.fetch_add(1);
  if (Files.Waiting.load() > 0) {
    { const std::lock_guard Hold(Files.Lock); }
    Files.Closed.notify_all();
  }
}

void OpenRetrying(const std::function<TOpenOutcome()>& Attempt) {
  TOwnFiles& Files = OwnFiles();
  while (true) {
    // Counts every close, so that a close between a failed attempt and the wait is not missed.
    const std::uint64_t Seen = Files.Closes.load();
    if (Attempt() == TOpenOutcome::Done)
      return;
    std::unique_lock Hold(Files.Lock);
    Files.Waiting.fetch_add(1);
    if (Files.Open.load() == 0 && Files.Closes.load() == Seen) {
      Files.Waiting.fetch_sub(1);
      return;
    }
    Files.Closed.wait(Hold, [&] { return Files.Closes.load() != Seen; });
    Files.Waiting.fetch_sub(1);
  }
}

#ifndef _WIN32
bool IsWantOfDescriptors(int Error) noexcept {
  return Error == EMFILE || Error == ENFILE;
}
#endif

} // namespace padprobe
