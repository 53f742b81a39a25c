#include "console/OpenRetry.h"

#include "console/OwnDescriptorTable.h"
#include "console/WordWait.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace padprobe {
namespace {

// The files of the process's shared descriptor table that the tool holds, or is opening, and how
// often one was closed: a thread with a table of its own counts none, since nothing it opens or
// closes there frees or takes a descriptor of the shared one. Changes moves at every close and
// at the end of every attempt, and a waiting open waits on it with std::atomic::wait: it counts
// itself waiting before it looks at the counts, and whoever changes them moves Changes before it
// looks for waiters, so either the waiter sees the change or the changer sees the waiter.
struct TOwnFiles {
  std::atomic<std::int64_t> Held = 0;
  std::atomic<std::uint32_t> Closes = 0;
  std::atomic<std::uint32_t> Changes = 0;
  std::atomic<std::uint32_t> Waiting = 0;

  void Changed() {
    Changes.fetch_add(1);
    if (Waiting.load() > 0)
      WakeAll(Changes);
  }
};

TOwnFiles& OwnFiles() {
  static TOwnFiles Files;
  return Files;
}

} // namespace

void OwnFileOpened() noexcept {
  if (!HasOwnDescriptorTable())
    OwnFiles().Held.fetch_add(1);
}

void OwnFileClosed() noexcept {
  if (HasOwnDescriptorTable())
    return;
  TOwnFiles& Files = OwnFiles();
  // Counted closed before it no longer counts held: a waiter that sees none held then sees the
  // close too, and tries again rather than fail.
  Files.Closes.fetch_add(1);
  Files.Held.fetch_sub(1);
  Files.Changed();
}

void OpenRetrying(TOpenAttempt Attempt) {
  // In a table of its own the thread holds nothing but this open's descriptors: no other close
  // can free one there.
  if (HasOwnDescriptorTable()) {
    (void)Attempt();
    return;
  }
  TOwnFiles& Files = OwnFiles();
  while (true) {
    // Counts every close, so that a close between a failed attempt and the wait is not missed.
    const std::uint32_t Seen = Files.Closes.load();
    Files.Held.fetch_add(1); // the attempt's passing descriptors
    TOpenOutcome Outcome = TOpenOutcome::Failed;
    try {
      Outcome = Attempt();
    } catch (...) {
      Files.Held.fetch_sub(1);
      Files.Changed();
      throw;
    }
    // Counted before the attempt ends, so that no waiter sees neither.
    if (Outcome == TOpenOutcome::Opened)
      Files.Held.fetch_add(1);
    Files.Held.fetch_sub(1);
    Files.Changed();
    if (Outcome != TOpenOutcome::OutOfDescriptors)
      return;
    // Until one of the tool's files closes, or none is held or being opened.
    Files.Waiting.fetch_add(1);
    while (true) {
      const std::uint32_t Now = Files.Changes.load();
      if (Files.Closes.load() != Seen || Files.Held.load() == 0)
        break;
      WaitWhile(Files.Changes, Now);
    }
    Files.Waiting.fetch_sub(1);
    if (Files.Closes.load() == Seen)
      return;
  }
}

#ifndef _WIN32
bool IsWantOfDescriptors(int Error) noexcept {
  return Error == EMFILE || Error == ENFILE;
}
#endif

} // namespace padprobe
