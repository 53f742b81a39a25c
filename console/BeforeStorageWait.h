#pragma once
// Work that must not wait behind storage: the output's gathered lines while it analyses a file
// itself. While a TBeforeStorageWait is in scope, the thread's file opens and reads ask the
// system only for what it holds at hand (a name in the lookup cache, bytes in the page cache);
// where a call would wait for storage, or the file lies where every request is a round trip, the
// work runs first, once, and the call then waits as it would. So a warm file costs no write of
// its own, and a file that stalls still finds every line before it written.

namespace padprobe {

// One at a time on a thread.
class TBeforeStorageWait {
public:
  // Work may fail (a write that falls short); it is not run again either way.
  explicit TBeforeStorageWait(bool (*Work)());
  ~TBeforeStorageWait();
  TBeforeStorageWait(const TBeforeStorageWait&) = delete;
  TBeforeStorageWait& operator=(const TBeforeStorageWait&) = delete;

  // Some call would have waited, so the work ran.
  [[nodiscard]] bool Ran() const { return Work == nullptr; }
  // A file opened at hand, on storage whose requests are cheap.
  [[nodiscard]] bool OpenedAtHand() const { return AtHand; }

  // For the platform's file code, on the calling thread. Whether work waits on a wait for storage:
  // then a call asks only for what is at hand, and calls Before where it cannot have it so.
  [[nodiscard]] static bool Pending();
  static void Before();
  // A file opened at hand on cheap storage.
  static void Opened();

private:
  bool (*Work)();
  bool AtHand = false;
};

} // namespace padprobe
