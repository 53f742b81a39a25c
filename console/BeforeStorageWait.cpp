#include "console/BeforeStorageWait.h"

namespace padprobe {
namespace {

thread_local TBeforeStorageWait* Current = nullptr;

} // namespace

TBeforeStorageWait::TBeforeStorageWait(bool (*BeforeWork)()) : Work(BeforeWork), Outer(Current) {
  Current = this;
}

TBeforeStorageWait::~TBeforeStorageWait() {
  Current = Outer;
}

bool TBeforeStorageWait::Pending() {
  return Current != nullptr && Current->Work != nullptr;
}

void TBeforeStorageWait::Before() {
  if (!Pending())
    return;
  // Cleared first: the work itself may open nothing, but runs once whatever it gives.
  bool (*Run)() = Current->Work;
  Current->Work = nullptr;
  (void)Run();
}

void TBeforeStorageWait::Opened() {
  if (Pending())
    Current->AtHand = true;
}

} // namespace padprobe
