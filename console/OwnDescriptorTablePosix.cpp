#include "console/OwnDescriptorTable.h"

#include <linux/close_range.h>
#include <unistd.h>

namespace padprobe {
namespace {

thread_local bool OwnTable = false;

} // namespace

void TakeOwnDescriptorTable() noexcept {
#if !defined(__SANITIZE_THREAD__)
  // The table is a copy of the process's, so every descriptor above the standard streams is
  // closed in it (only the copy: the walk's open folders stay open in the shared one). The
  // thread sanitizer keys its model of descriptors by number alone: the same number open in two
  // tables at once would look like a race to it, so there the table stays shared.
  OwnTable = ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
#endif
}

bool HasOwnDescriptorTable() noexcept {
  return OwnTable;
}

} // namespace padprobe
