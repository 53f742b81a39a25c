#include "console/OwnDescriptorTable.h"

namespace padprobe {

void TakeOwnDescriptorTable() noexcept {
  // A thread cannot have a handle table of its own here: it goes on sharing the process's.
}

bool HasOwnDescriptorTable() noexcept {
  return false;
}

} // namespace padprobe
