#include "console/OpenRetry.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace padprobe {
namespace {

// Opens and closes change only atomics, each thread its own counts: every reader opens and closes
// a file each time, and a lock or counters that they all changed would be the run's hot spot (the
// counters' cache line would pass from CPU to CPU at every open). The totals are summed only for
// the rare open that waits; the lock, the condition and the count of closes are for it too. No
// change is missed by a waiter: it counts itself waiting under the lock before it tests the
// state, and a closer or an attempt that ends changes the state before it tests for waiters, so
// either the waiter sees the change, or the other sees the waiter, counts its close and takes the
// lock, which the waiter holds until it waits. A close before the waiter counted itself is not
// counted: the waiter tries once more after it has, before it waits.
struct alignas(64) TThreadCounts {
  // Signed: a file may close on another thread than the one that opened it.
  std::atomic<std::int64_t> Open = 0;
  std::atomic<std::int64_t> Attempting = 0;
};

// Threads beyond this many share counts, which costs only speed.
constexpr std::size_t CountedThreads = 64;

struct TOwnFiles {
  std::array<TThreadCounts, CountedThreads> Counts;
  std::atomic<std::size_t> Threads = 0;
  alignas(64) std::atomic<std::size_t> Waiting = 0;
  std::uint64_t Closes = 0; // while someone waits, under the lock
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
  void WakeWaiters(bool Closed) {
    if (Waiting.load() > 0) {
      {
        const std::lock_guard Hold(Lock);
        Closes += Closed ? 1 : 0;
      }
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
  Files.Mine().Open.fetch_sub(1);
  Files.WakeWaiters(true);
}

void OpenRetrying(const std::function<TOpenOutcome()>& Attempt) {
  TOwnFiles& Files = OwnFiles();
  TThreadCounts& Mine = Files.Mine();
  // Set once this open counts itself waiting: the closes counted from then on.
  std::optional<std::uint64_t> Seen;
  while (true) {
    Mine.Attempting.fetch_add(1);
    TOpenOutcome Outcome = TOpenOutcome::Failed;
    try {
      Outcome = Attempt();
    } catch (...) {
      Mine.Attempting.fetch_sub(1);
      Files.WakeWaiters(false);
      if (Seen)
        Files.Waiting.fetch_sub(1);
      throw;
    }
    // Counted before the attempt ends, so that no waiter sees neither.
    if (Outcome == TOpenOutcome::Opened)
      Mine.Open.fetch_add(1);
    Mine.Attempting.fetch_sub(1);
    Files.WakeWaiters(false);
    if (Outcome != TOpenOutcome::OutOfDescriptors)
      break;
    std::unique_lock Hold(Files.Lock);
    if (!Seen) {
      // A close since the attempt began went uncounted: one more attempt is its due.
      Files.Waiting.fetch_add(1);
      Seen = Files.Closes;
      continue;
    }
    Files.Changed.wait(Hold, [&] { return Files.Closes != *Seen || Files.NoneHeld(); });
    if (Files.Closes == *Seen)
      break;
    Seen = Files.Closes;
  }
  if (Seen)
    Files.Waiting.fetch_sub(1);
}

#ifndef _WIN32
bool IsWantOfDescriptors(int Error) noexcept {
  return Error == EMFILE || Error == ENFILE;
}
#endif

} // namespace padprobe
