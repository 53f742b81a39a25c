#include "console/WordWait.h"

#include <condition_variable>
#include <mutex>

namespace padprobe {
namespace {

// A waiter looks at its word under the lock, and a waker takes the lock after its change: so
// either the waiter sees the change, or it waits before the waker wakes it. Every waiter is
// woken, and looks again at its own word.
struct TWaits {
  std::mutex Lock;
  std::condition_variable Changed;
};

TWaits& Waits() {
  static TWaits Shared;
  return Shared;
}

} // namespace

void WaitWhile(const std::atomic<std::uint32_t>& Word, std::uint32_t Old) noexcept {
  TWaits& Shared = Waits();
  std::unique_lock Guard(Shared.Lock);
  while (Word.load() == Old)
    Shared.Changed.wait(Guard);
}

void WakeOne(std::atomic<std::uint32_t>& Word) noexcept {
  WakeAll(Word);
}

void WakeAll(std::atomic<std::uint32_t>& /*Word*/) noexcept {
  TWaits& Shared = Waits();
  { const std::lock_guard Guard(Shared.Lock); }
  Shared.Changed.notify_all();
}

} // namespace padprobe
