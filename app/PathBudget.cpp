/*
 * Sums the path bytes in flight over a ring; the caller tries Full, then Forget, then waits for
 * RoomFrom's count before Add.
 */
#include "app/PathBudget.h"

#include <algorithm>

namespace padprobe {

TPathBudget::TPathBudget(std::size_t Files, std::size_t Bytes)
    : PathBytes(Files), Budget(std::max<std::size_t>(Bytes, 1)) {}

bool TPathBudget::Full(TCount Index, std::size_t Bytes) const {
  const TCount Files = Between(Printed, Index);
  // With nothing in flight any size fits, so an overlong path cannot wait forever.
  return Files >= PathBytes.size() || (Files > 0 && InFlight + Bytes > Budget);
}

void TPathBudget::Forget(TCount NowPrinted) {
  for (; Printed != NowPrinted; Printed = NextCount(Printed))
    InFlight -= PathBytes[Printed & (PathBytes.size() - 1)];
}

TCount TPathBudget::RoomFrom(TCount Index, std::size_t Bytes) const {
  const std::size_t Files = PathBytes.size();
  TCount From = Printed;
  std::size_t Freed = 0;
  // With 8 short paths filling 8 places, From stops at 2, leaving 6.
  while (From != Index && (Between(From, Index) > Files - Files / 4 ||
                           InFlight - Freed + Bytes > Budget - Budget / 4)) {
    Freed += PathBytes[From & (Files - 1)];
    From = NextCount(From);
  }
  return From;
}

void TPathBudget::Add(TCount Index, std::size_t Bytes) {
  // Overwrites file Index - Files, whose bytes Forget must have subtracted already.
  PathBytes[Index & (PathBytes.size() - 1)] = Bytes;
  InFlight += Bytes;
}

} // namespace padprobe
