/*
 * Counts the seats whose current file began at least Wait ago; relaxed reads make it a momentary
 * estimate.
 */
#include "app/StorageWaits.h"

#include <algorithm>

namespace padprobe {

std::size_t TStorageWaits::Waiting(std::size_t Seats) const {
  const Clock::rep Stalled = Clock::now().time_since_epoch().count() - Wait;
  // Seats must not exceed Since.size(), or the range runs past the end.
  const auto Count = std::count_if(
      Since.begin(), Since.begin() + static_cast<std::ptrdiff_t>(Seats), [&](const TSeat& Seat) {
        const Clock::rep Began = Seat.Time.load(std::memory_order_relaxed);
        // Without the first test, an idle seat's 0 would pass as a very old start.
        return Began != 0 && Began <= Stalled;
      });
  return static_cast<std::size_t>(Count);
}

} // namespace padprobe
