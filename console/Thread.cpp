#include "console/Thread.h"

#include <atomic>

namespace padprobe {
namespace {

std::atomic<long> StartsAllowed = -1;
std::atomic<long> Started = 0;

// True when the seam lets this start go on; a negative allowance lets every start go on.
bool StartAllowed() noexcept {
  long Left = StartsAllowed.load();
  while (Left >= 0) {
    if (Left == 0)
      return false;
    if (StartsAllowed.compare_exchange_weak(Left, Left - 1))
      return true;
  }
  return true;
}

} // namespace

void LimitThreadStartsForTesting(long Allowed) noexcept {
  StartsAllowed.store(Allowed < 0 ? -1 : Allowed);
}

long ThreadsStartedForTesting() noexcept {
  return Started.load();
}

TThread::~TThread() {
  Join();
}

bool TThread::Start(std::function<void()> NewBody, std::size_t StackSize) noexcept {
  if (Running || !StartAllowed())
    return false;
  // Moving a std::function does not allocate.
  Body = std::move(NewBody);
  Running = StartNative(StackSize);
  if (Running) {
    Started.fetch_add(1, std::memory_order_relaxed);
  } else {
    Body = nullptr;
  }
  return Running;
}

void TThread::Join() noexcept {
  if (!Running)
    return;
  JoinNative();
  Running = false;
  Body = nullptr;
}

void TThread::RunBody(void* Self) noexcept {
  static_cast<TThread*>(Self)->Body();
}

} // namespace padprobe
