#include "console/OpenRetry.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace padprobe {
namespace {

// Opens and closes change only atomics, each thread its own counts but for the count of closes:
// every reader opens and closes a file each time, and a lock or counters that they all changed
// would be the run's hot spot (the counters' cache line would pass from CPU to CPU at every
// open). The totals are summed only for the rare open that waits; the lock and the condition are
// for it too. No change is missed by a waiter: it counts itself waiting under the lock before it
// tests the state, and a closer or an attempt that ends changes the state before it tests for
// waiters, so either the waiter sees the change or the other sees the waiter and takes the lock,
// which the waiter holds until it waits.
struct alignas(64) TThreadCounts {
  // Signed: a file may close on another thread than the one that opened it.
  std::atomic<std::int64_t> Open = 0;
  std::atomic<std::int64_t> Attempting = 0;
};

// Threads beyond this many share counts, which costs only speed.
constexpr std::size_t CountedThreads = 64;

struct TOwnFiles {
  std::array<TThreadCounts, CountedThreads> Counts;
  // One count for all: an open reads it before each attempt, and a sum over the threads there
  // would read every thread's line.
  alignas(64) std::atomic<std::uint64_t> Closes = 0;
  std::atomic<std::size_t> Threads = 0;
  alignas(64) std::atomic<std::size_t> Waiting = 0;
  std::mutex Lock;
  std::condition_variable Changed;

  TThreadCounts& Mine() {
    thread_local TThreadCounts& Own = Counts[Threads.fetch_add(1) % CountedThreads];
    return Own;
  }
  // Whether none of the tool's files is open or being opened. The attempts are read first: an
  // attempt counts its file open before it ends, so one seen ended has its file seen open.
  [[nodiscard]] bool NoneHeld() const {
    std::int64_t Attempts = 0;
    for (const auto& Thread : Counts)
      Attempts += Thread.Attempting.load();
    std::int64_t Files = 0;
    for (const auto& Thread : Counts)
      Files += Thread.Open.load();
    return Attempts == 0 && Files == 0;
  }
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
  OwnFiles().Mine().Open.fetch_add(1);
}

void OwnFileClosed() noexcept {
  TOwnFiles& Files = OwnFiles();
  TThreadCounts& Mine = Files.Mine();
  Mine.Open.fetch_sub(1);
  Files.Closes.fetch_add(1);
  Files.WakeWaiters();
}

void OpenRetrying(const std::function<TOpenOutcome()>& Attempt) {
  TOwnFiles& Files = OwnFiles();
  TThreadCounts& Mine = Files.Mine();
  while (true) {
    // Counts every close, so that a close between a failed attempt and the wait is not missed.
    const std::uint64_t Seen = Files.Closes.load();
    Mine.Attempting.fetch_add(1);
    TOpenOutcome Outcome = TOpenOutcome::Failed;
    try {
      Outcome = Attempt();
    } catch (...) {
      Mine.Attempting.fetch_sub(1);
      Files.WakeWaiters();
      throw;
    }
    // Counted before the attempt ends, so that no waiter sees neither.
    if (Outcome == TOpenOutcome::Opened)
      Mine.Open.fetch_add(1);
    Mine.Attempting.fetch_sub(1);
    Files.WakeWaiters();
    if (Outcome != TOpenOutcome::OutOfDescriptors)
      return;
    std::unique_lock Hold(Files.Lock);
    Files.Waiting.fetch_add(1);
    Files.Changed.wait(Hold, [&] { return Files.Closes.load() != Seen || Files.NoneHeld(); });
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
