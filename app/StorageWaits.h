#pragma once
// Which of the threads that analyse files wait for storage: each marks when it begins a file and
// when it is done, and one in a file longer than StorageWait waits so. Readers beyond the CPUs are
// called only beside those: on a warm cache more would only take turns on the CPUs.

#include "console/StorageWait.h"
#include "console/Thread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

namespace padprobe {

class TStorageWaits {
public:
  explicit TStorageWaits(std::size_t Seats) : Since(Seats) {}

  // Seat's thread begins a file.
  void Begin(std::size_t Seat) {
    Since[Seat].Time.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  // Seat's thread is done with its file: gives whether it waited for storage.
  bool End(std::size_t Seat) {
    const Clock::rep Began = Since[Seat].Time.exchange(0, std::memory_order_relaxed);
    return Clock::now().time_since_epoch().count() - Began > Wait;
  }
  // The threads of the first Seats seats that wait for storage now.
  [[nodiscard]] std::size_t Waiting(std::size_t Seats) const;

private:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::rep Wait =
      std::chrono::duration_cast<Clock::duration>(StorageWait).count();
  // Its thread writes it at each file.
  struct alignas(CacheLine) TSeat {
    std::atomic<Clock::rep> Time = 0; // when its file began; 0 while it has none
  };
  std::vector<TSeat> Since;
};

} // namespace padprobe
