/*
 * A thread-local pointer ties the object in scope to the static calls made on the same thread, so
 * neither side has to hand it to the other.
 */
#include "console/BeforeStorageWait.h"

#include <cassert>

namespace padprobe {
namespace {

thread_local TBeforeStorageWait* Current = nullptr;

} // namespace

TBeforeStorageWait::TBeforeStorageWait(bool (*BeforeWork)()) : Work(BeforeWork) {
  assert(Current == nullptr);
  Current = this;
}

TBeforeStorageWait::~TBeforeStorageWait() {
  Current = nullptr;
}

bool TBeforeStorageWait::Pending() {
  return Current != nullptr && Current->Work != nullptr;
}

void TBeforeStorageWait::Before() {
  if (!Pending())
    return;
  // Cleared first, so that it runs once whatever it gives.
  bool (*Run)() = Current->Work;
  // From here Pending gives false, so file calls the work itself makes cannot start it again.
  Current->Work = nullptr;
  (void)Run();
}

void TBeforeStorageWait::Opened() {
  if (Pending())
    Current->AtHand = true;
}

} // namespace padprobe
