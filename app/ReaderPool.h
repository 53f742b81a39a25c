#pragma once
// The readers of the look-ahead: threads started one at a time as files wait, up to a limit.
// While the readers and the output fit the CPUs, one more starts for the first file that waits;
// beyond them, only beside those that wait for storage: on a warm cache more would only take
// turns on the CPUs, and on one CPU the output alone does best. Idle readers sleep on the word
// that counts the files listed, and are woken one at a time as files pile up, all at the end.

#include "app/FileCount.h"
#include "app/StorageWaits.h"
#include "console/Thread.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace padprobe {

// The padding is the point: the idle readers' count, which the walk reads at each file, on a
// cache line of its own.
class TReaderPool { // NOLINT(clang-analyzer-optin.performance.Padding)
public:
  // Readers at most, each running Body with its seat in Waits (1 on; the output has 0); Listed:
  // the word they sleep on.
  TReaderPool(std::size_t Readers, std::atomic<TCount>& Listed,
              std::function<void(std::size_t Seat)> Body);
  TReaderPool(const TReaderPool&) = delete;
  TReaderPool& operator=(const TReaderPool&) = delete;
  ~TReaderPool() { Join(); }

  enum class TCaller { Walk, WaitingOutput, Reader };
  // Unclaimed files wait, the last of them file Listed - 1: wakes an idle reader, or starts one,
  // as far as Caller may.
  void Call(TCaller Caller, TCount Listed, TCount Unclaimed);
  // A reader finds nothing to claim while the listed files' word holds Word: it sleeps until the
  // word changes.
  void Idle(TCount Word);
  // The walk has ended: wakes every idle reader.
  void WakeAll();
  // No reader starts from now on.
  void Stop();
  void Join();

  TStorageWaits Waits;

private:
  std::function<void(std::size_t)> Body;
  std::atomic<TCount>& ListedWord;
  const std::size_t OnCpus;
  alignas(CacheLine) std::atomic<std::size_t> IdleReaders = 0;
  std::atomic<std::size_t> Started = 0; // moved on under StartLock
  TCount AsksAgainAt = 0;               // the walk's: the file from which it may ask again
  std::mutex StartLock;                 // who starts a reader holds it
  std::size_t Limit;                    // under StartLock: lowered when a reader cannot start
  bool Stopped = false;                 // under StartLock
  std::vector<TThread> Threads;
};

} // namespace padprobe
