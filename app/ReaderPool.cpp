#include "app/ReaderPool.h"

#include "console/ResourceLimits.h"
#include "console/WordWait.h"

#include <algorithm>

namespace padprobe {
namespace {

// Threads that analyse on the CPUs at once, at most, however many CPUs there are: beyond this
// many the wake-ups grow and the walk and the output, which each take a CPU of their own, no
// longer keep up, so that a warm run gets slower (10,000 warm files on 15 CPUs: 24 ms at 8,
// 22 ms at 10, 24 ms at 12, 27 ms at 14).
constexpr std::size_t MostOnCpus = 10;
// The walk calls readers only when more files than this wait unclaimed, and once refused, only
// this many files later: a wake-up, or a look at every reader's time beyond the CPUs, for each
// file or two costs the walk more than it lists (10,000 warm files on 15 CPUs, output to a file:
// 76 ms waking at 0, 21 to 29 ms at 2, 10.0 at 8, 9.5 at 16, 9.3 at 32 to 128; on 1 to 4 CPUs the
// same at all of them).
constexpr std::uint32_t FilesBeforeACall = 16;

} // namespace

TReaderPool::TReaderPool(std::size_t Readers, std::atomic<TCount>& Listed,
                         std::function<void(std::size_t Seat)> ReaderBody)
    : Waits(Readers + 1), Body(std::move(ReaderBody)), ListedWord(Listed),
      OnCpus(std::min(UsableCpus(), MostOnCpus)), Limit(Readers), Threads(Readers) {}

void TReaderPool::Call(TCaller Caller, TCount Listed, TCount Unclaimed) {
  if (Unclaimed == 0)
    return;
  // A reader asleep is woken by the walk only once files pile up.
  if (IdleReaders.load() > 0) {
    if (Caller != TCaller::Walk || Unclaimed > FilesBeforeACall)
      WakeOne(ListedWord);
    return;
  }
  const auto FitsTheCpus = [&](std::size_t Readers) { return Readers + 1 < OnCpus; };
  if (Started.load() == Threads.size())
    return;
  // Beyond the CPUs, whether another may work beside costs the clock and a look at every
  // reader's time: the walk asks only once files pile up, and again only some files after it was
  // refused, not for every file that readers lag behind.
  if (Caller == TCaller::Walk && !FitsTheCpus(Started.load())) {
    const TCount UntilAsked = Between(Listed, AsksAgainAt);
    if (Unclaimed <= FilesBeforeACall || (UntilAsked != 0 && UntilAsked <= FilesBeforeACall))
      return;
  }
  const std::lock_guard Guard(StartLock);
  const std::size_t Readers = Started.load();
  if (Stopped || Readers >= Limit)
    return;
  if (!FitsTheCpus(Readers)) {
    // Another may work beside the readers awake and the output, if awake, where some of them
    // wait for storage and leave their CPU.
    const std::size_t Awake = Readers - std::min(IdleReaders.load(), Readers) +
                              (Caller == TCaller::WaitingOutput ? 0 : 1);
    if (Awake >= OnCpus + Waits.Waiting(Readers + 1)) {
      if (Caller == TCaller::Walk)
        AsksAgainAt = (Listed + FilesBeforeACall) & ~FlagBit;
      return;
    }
  }
  if (Threads[Readers].Start([this, Readers] { Body(Readers + 1); }, SmallStack)) {
    Started.store(Readers + 1);
  } else {
    // One that cannot start leaves the work to those that did, or to the output.
    Limit = Readers;
  }
}

void TReaderPool::Idle(TCount Word) {
  IdleReaders.fetch_add(1);
  if (ListedWord.load() == Word)
    WaitWhile(ListedWord, Word);
  IdleReaders.fetch_sub(1);
}

void TReaderPool::WakeAll() {
  padprobe::WakeAll(ListedWord);
}

void TReaderPool::Stop() {
  const std::lock_guard Guard(StartLock);
  Stopped = true;
}

void TReaderPool::Join() {
  for (auto& Thread : Threads)
    Thread.Join();
}

} // namespace padprobe
