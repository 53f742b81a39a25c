#pragma once
// A thread with a stack of a given size: the standard thread takes the platform's default
// (8 MiB of address space on Linux), which a tight address-space limit cannot give many times.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace padprobe {

// The stack of the tool's threads: the analysis of one file takes about 50 KiB (the read windows
// and the blocks), a walk or a listing a few KiB at any depth (they keep their place on the heap).
// Sanitizers need many times more: there the platform's default stays.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t SmallStack = 0;
#else
inline constexpr std::size_t SmallStack = std::size_t{256} << 10;
#endif

// What one thread writes and others read sits on a cache line of its own, so that each write does
// not take from the readers the lines of the others.
inline constexpr std::size_t CacheLine = 64;

class TThread {
public:
  TThread() = default;
  // Joins the thread, if one runs.
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Body on a new thread with a stack of at least StackSize bytes (0: the platform's
  // default). Gives false, with no thread started, when none can start: no memory for its stack
  // or its state, or a limit on threads. Body must not throw.
  [[nodiscard]] bool Start(std::function<void()> Body, std::size_t StackSize) noexcept;
  void Join() noexcept;

  // What the platform's thread runs: the body of the TThread it was given.
  static void RunBody(void* Self) noexcept;

private:
  // The platform's part: starts a thread that calls RunBody(this), or gives false.
  bool StartNative(std::size_t StackSize) noexcept;
  void JoinNative() const noexcept;

  std::function<void()> Body;
  std::uintptr_t Handle = 0;
  bool Running = false;
};

// A seam for tests of what happens when threads cannot start: from now on the next Allowed
// starts may succeed and every later one fails as the platform's would. Negative: no limit.
void LimitThreadStartsForTesting(long Allowed) noexcept;
// The threads started so far, for tests that count them.
[[nodiscard]] long ThreadsStartedForTesting() noexcept;

} // namespace padprobe
