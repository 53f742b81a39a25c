#pragma once
// The walk's account of the files in flight and the bytes of their paths, which bound the
// look-ahead: each listed file's bytes by its count, and their sum as of the count of printed
// files that the walk last read. Only the walk uses it.

#include "app/FileCount.h"

#include <cstddef>
#include <vector>

namespace padprobe {

class TPathBudget {
public:
  // Files: a power of 2. A path longer than Bytes still goes, alone.
  TPathBudget(std::size_t Files, std::size_t Bytes);

  // Whether file Index, of Bytes path bytes, would overfill the look-ahead.
  [[nodiscard]] bool Full(TCount Index, std::size_t Bytes) const;
  // The files before Printed are printed: their bytes are free.
  void Forget(TCount Printed);
  // The count of printed files from which file Index fits with a quarter of the files and of the
  // bytes free, so that the walk, which waits for it, is not woken for each file printed.
  [[nodiscard]] TCount RoomFrom(TCount Index, std::size_t Bytes) const;
  void Add(TCount Index, std::size_t Bytes);

private:
  std::vector<std::size_t> PathBytes;
  std::size_t Budget;
  std::size_t InFlight = 0;
  TCount Printed = 0;
};

} // namespace padprobe
