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
// open that waits. No change is missed by a waiter: it counts itself waiting under the lock
// before it tests the state, and a closer or an attempt that ends changes the state before it
// tests for waiters, so either the waiter sees the change or the other sees the waiter and takes
// the lock, which the waiter holds until it waits.
struct TOwnFiles {
  std::atomic<std::size_t> Open = 0;
  std::atomic<std::size_t> Attempting = 0;
  std::atomic<std::uint64_t> Closes = 0;
  std::atomic<std::size_t> Waiting = 0;
  std::mutex Lock;
  std::condition_variable Changed;

  void WakeWaiters() {
    if (Waiting.load() > 0) {
      { const std::lock_guard Hold(Lock); }
      Changed.notify_all();
    }
  }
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
  Files.WakeWaiters();
}

void OpenRetrying(const std::function<TOpenOutcome()>& Attempt) {
  TOwnFiles& Files = OwnFiles();
  while (true) {
    // Counts every close, so that a close between a failed attempt and the wait is not missed.
    const std::uint64_t Seen = Files.Closes.load();
    Files.Attempting.fetch_add(1);
    TOpenOutcome Outcome = TOpenOutcome::Failed;
    try {
      Outcome = Attempt();
    } catch (...) {
      Files.Attempting.fetch_sub(1);
      Files.WakeWaiters();
      throw;
    }
    // Counted before the attempt ends, so that no waiter sees neither.
    if (Outcome == TOpenOutcome::Opened)
      Files.Open.fetch_add(1);
    Files.Attempting.fetch_sub(1);
    Files.WakeWaiters();
    if (Outcome != TOpenOutcome::OutOfDescriptors)
      return;
    std::unique_lock Hold(Files.Lock);
    Files.Waiting.fetch_add(1);
    Files.Changed.wait(Hold, [&] {
      return Files.Closes.load() != Seen ||
             (Files.Open.load() == 0 && Files.Attempting.load() == 0);
    });
    Files.Waiting.fetch_sub(1);
    if (Files.Closes.load() == Seen)
      return;
  }
}

#ifndef _WIN32
bool IsWantOfDescriptors(int Error) noexcept {
  return Error == EMFILE || Error == ENFILE;
}
#endif

} // namespace padprobe
