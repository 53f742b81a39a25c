#include "app/ReadAhead.h"

#include "app/FileCount.h"
#include "app/LookAheadSize.h"
#include "console/OwnDescriptorTable.h"
#include "console/ResourceLimits.h"
#include "console/Thread.h"
#include "console/WideConsole.h"
#include "console/WordWait.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

// The files in flight, in one picture.
//
// Threads. The output is the calling thread: it prints the files in walk order, and analyses a
// file itself when no reader has claimed it. The walk is a thread of its own that lists the files
// into a ring of slots. Readers are threads started as files wait, which claim files ahead of the
// output. The TReadAhead owns them all; the output joins the walk, then the readers.
//
// Counters of files, each on a cache line of its own and written by one side: Listed by the walk
// (its flag: the walk has ended), Taken by whoever claims a file in Claim (its flag: the run
// stops), Printed by the output (its flag: the same, for the walk that waits on it). Always
//   Printed <= Taken <= Listed <= Printed + Files.
// A slot's State tells, with its file's count, whether the file is listed, done by a reader, or
// will never come (the walk has ended). Who owns slot I:
//   | I >= Listed        | the walk, which fills it, then counts it listed, then marks it listed |
//   | Taken <= I < Listed | no one: any may claim it; all may read its path                     |
//   | claimed, not done  | its claimer, which writes its outcome                                 |
//   | done, or the output's own | the output, which prints it and frees it for file I + Files  |
//
// Waits, each with std::atomic::wait on the word that changes when its waiter may go on:
//   - the output for slot Awaited's State: woken by the walk that lists that very file or ends,
//     or by the reader that finishes it;
//   - the walk for Printed to reach WalkWaitsFor: woken by the output that prints it, or stops;
//   - idle readers for Listed: woken by the walk as files pile up, and all at its end.
// A waiter publishes what it waits for before it looks once more, and a waker changes the word
// before it looks who waits, both in sequential consistency: one sees the other. The walk waits
// only for the output, readers only for the walk, and the output only for a file a live thread is
// listing or analysing: no one waits in a circle.

namespace padprobe {

namespace {

// A thread that has been in one file longer than this waits for storage (a warm file takes 10 to
// 40 us). Readers beyond the CPUs are called only for those that wait so: on a warm cache more
// would only take turns on the CPUs, and on one CPU the output alone does best.
constexpr auto StorageWait = std::chrono::microseconds(150);
// Threads that analyse on the CPUs at once, at most, however many CPUs there are: beyond this
// many the wake-ups grow and the walk and the output, which each take a CPU of their own, no
// longer keep up, so that a warm run gets slower (10,000 warm files on 15 CPUs: 24 ms at 8,
// 22 ms at 10, 24 ms at 12, 27 ms at 14).
constexpr std::size_t MostOnCpus = 10;
// The walk wakes a sleeping reader only when more files wait unclaimed than this: a wake-up for
// each file or two costs the walk more than it lists (10,000 warm files on 15 CPUs, output to a
// file: 76 ms at 0, 21 to 29 ms at 2, 10.0 at 8, 9.5 at 16, 9.3 at 32 to 128; on 1 to 4 CPUs the
// same at all of them).
constexpr std::uint32_t FilesBeforeAWakeUp = 16;
// Files listed after a refusal before the walk asks again whether another reader may work: the
// look at every reader's line costs (the same run: 10.9 ms at 8, 13.2 ms asking at every file).
constexpr std::uint32_t FilesBeforeAskingAgain = 8;
// A counter that one thread writes and others read sits on a cache line of its own, so that each
// write does not take from its readers the lines of the others.
constexpr std::size_t CacheLine = 64;

using TClock = std::chrono::steady_clock;

// The padding is the point: each shared counter on a cache line of its own.
class TReadAhead { // NOLINT(clang-analyzer-optin.performance.Padding)
public:
  TReadAhead(const TVerdictStep& VerdictStep, std::size_t Readers, const TLookAheadBounds& Bounds)
      : Step(VerdictStep), ReaderLimit(Readers), OnCpus(std::min(UsableCpus(), MostOnCpus)),
        Files(std::bit_floor(std::clamp(Bounds.Files, MinLookAheadFiles, MaxFilesListedAhead))),
        PathBudget(std::max<std::size_t>(Bounds.PathBytes, 1)), Ring(Files), BusySince(Readers + 1),
        OutputSeat(Readers), PathBytes(Files), ReaderThreads(Readers) {
    for (TCount Index = 0; Index < Files; ++Index)
      At(Index).State.store(Tag(Index, SlotFree), std::memory_order_relaxed);
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;
  ~TReadAhead() { Stop(); }

  // Empty when the walk's thread could not start; then nothing was printed.
  std::optional<bool> Run(const TFileWalk& Walk);

private:
  // A slot's State: what it holds of which file, that file's count in the upper 30 bits, so that
  // a change meant for one file of the slot can never be taken for another's.
  static constexpr std::uint32_t SlotFree = 0;   // the file is not listed yet
  static constexpr std::uint32_t SlotListed = 1; // listed
  static constexpr std::uint32_t SlotDone = 2;   // analysed by a reader
  static constexpr std::uint32_t SlotEnd = 3;    // it never comes: the walk has ended
  static constexpr std::uint32_t Tag(TCount Index, std::uint32_t What) { return Index << 2 | What; }

  struct alignas(CacheLine) Slot {
    WideString Path;
    FileOutcome Outcome;
    bool Again = false; // its reader ran out of memory: the output analyses it in turn
    std::atomic<std::uint32_t> State = 0;
  };
  struct alignas(CacheLine) TBusy {
    std::atomic<TClock::rep> Since = 0; // when its thread began its file; 0 while it has none
  };

  Slot& At(TCount Index) { return Ring[Index & (Files - 1)]; }
  // Printed <= Taken <= Listed <= Printed + Files, read in that order: each counter read later
  // has not fallen behind the one read before it.
  void CheckCounters() const {
#ifndef NDEBUG
    const TCount Printed = CountOf(PrintedWord.load());
    const TCount Taken = CountOf(TakenCount.load());
    const TCount Listed = CountOf(ListedWord.load());
    assert(Between(Printed, Taken) <= Between(Printed, Listed));
    assert(Between(Printed, Listed) <= Files);
#endif
  }

  // The walk's.
  void WalkAhead(const TFileWalk& Walk);
  bool Add(WideString&& Path);
  void WaitForPrinted(TCount Count);
  // The output's.
  void Print(TCount Index);
  // Until slot Index's file is listed (or never comes), or with UntilDone done; gives which.
  std::uint32_t AwaitSlot(TCount Index, bool UntilDone);
  // Everyone's.
  bool Claim(TCount Index);
  // Sets slot Index's State to Tag(Index, What), from Tag(Index, SlotFree) only when FromFree,
  // and wakes the output if it waits for that slot; gives whether it set it.
  bool Publish(TCount Index, std::uint32_t What, bool FromFree);
  // Analyses the file, its time counted in BusySince[Seat]; gives whether it waited for storage.
  bool Analyse(Slot& File, std::size_t Seat);
  // Wakes a sleeping reader, or starts one, where files wait unclaimed and Caller allows.
  enum class TCaller { Walk, WaitingOutput, Reader };
  void CallReaders(TCaller Caller);
  [[nodiscard]] bool MayWorkBeside(bool OutputAsleep) const;
  void ReadFiles(std::size_t Reader);
  void Stop();

  const TVerdictStep& Step;
  std::size_t ReaderLimit; // lowered, under StartLock, when a reader cannot start
  const std::size_t OnCpus;
  const std::size_t Files; // a power of 2
  const std::size_t PathBudget;
  std::vector<Slot> Ring;

  alignas(CacheLine) std::atomic<TCount> ListedWord = 0;
  alignas(CacheLine) std::atomic<TCount> TakenCount = 0;
  alignas(CacheLine) std::atomic<TCount> PrintedWord = 0;
  alignas(CacheLine) std::atomic<TCount> Awaited = NoFile;      // the slot the output waits for
  alignas(CacheLine) std::atomic<TCount> WalkWaitsFor = NoFile; // the Printed the walk waits for
  alignas(CacheLine) std::atomic<std::size_t> IdleReaders = 0;
  std::atomic<std::size_t> ReadersStarted = 0; // moved on under StartLock
  std::vector<TBusy> BusySince;                // each reader's, then the output's
  const std::size_t OutputSeat;

  // The walk's own: the bytes of each slot's path, and of the paths in flight as of the last
  // value of Printed it read.
  std::vector<std::size_t> PathBytes;
  std::size_t BytesInFlight = 0;
  TCount WalkSeenPrinted = 0;
  TCount WalkAsksAgainAt = 0; // the file from which it may ask again who may work beside
  // Written by the walk before it ends.
  bool Found = false;
  std::exception_ptr WalkError;

  std::mutex StartLock; // who starts a reader holds it
  // Declared last, so that they end first: the readers before the ring, the walk before them.
  std::vector<TThread> ReaderThreads;
  TThread Walker;
};

std::optional<bool> TReadAhead::Run(const TFileWalk& Walk) {
  if (!Walker.Start([this, &Walk] { WalkAhead(Walk); }, SmallStack))
    return std::nullopt;
  std::exception_ptr PrintError;
  try {
    for (TCount Index = 0;; Index = NextCount(Index)) {
      if (At(Index).State.load() == Tag(Index, SlotFree) && AwaitSlot(Index, false) == SlotEnd)
        break;
      Print(Index);
      if (OutputClosed())
        break;
    }
  } catch (...) {
    PrintError = std::current_exception();
  }
  Stop();
  Walker.Join();
  for (auto& Reader : ReaderThreads)
    Reader.Join();
  if (PrintError)
    std::rethrow_exception(PrintError);
  if (WalkError)
    std::rethrow_exception(WalkError);
  return Found;
}

std::uint32_t TReadAhead::AwaitSlot(TCount Index, bool UntilDone) {
  std::atomic<std::uint32_t>& State = At(Index).State;
  const auto Awaits = [&](std::uint32_t Now) {
    return Now == Tag(Index, SlotFree) || (UntilDone && Now == Tag(Index, SlotListed));
  };
  // What is printed is out before the wait, so that a file that stalls shows which it is.
  FlushLines();
  Awaited.store(Index);
  // A walk that ended before it saw the output wait has left the slot free.
  const TCount Listed = ListedWord.load();
  if ((Listed & FlagBit) != 0 && CountOf(Listed) == Index)
    (void)Publish(Index, SlotEnd, true);
  std::uint32_t Now = State.load();
  for (; Awaits(Now); Now = State.load())
    WaitWhile(State, Now);
  Awaited.store(NoFile);
  return Now & 3;
}

bool TReadAhead::Publish(TCount Index, std::uint32_t What, bool FromFree) {
  std::atomic<std::uint32_t>& State = At(Index).State;
  std::uint32_t Free = Tag(Index, SlotFree);
  if (FromFree) {
    if (!State.compare_exchange_strong(Free, Tag(Index, What)))
      return false;
  } else {
    State.store(Tag(Index, What));
  }
  if (Awaited.load() == Index)
    WakeOne(State);
  return true;
}

void TReadAhead::Print(TCount Index) {
  Slot& File = At(Index);
  CheckCounters();
  // The path is out before any wait for the file, so a file that stalls shows which it is.
  PrintRecordStart(File.Path);
  if (Claim(Index)) {
    // No reader has it yet: analysing it here is sooner than handing it to one. Its storage may
    // stall too: its path is out first.
    FlushLines();
    (void)Analyse(File, OutputSeat);
  } else if (File.State.load() != Tag(Index, SlotDone)) {
    // What waits behind this file may get the CPU that the output leaves while it waits.
    CallReaders(TCaller::WaitingOutput);
    (void)AwaitSlot(Index, true);
  }
  // A reader that ran out of memory hands its file back; analysed here, in turn, it has what
  // one file at a time would have.
  if (File.Again)
    File.Outcome = RunVerdictStep(Step, File.Path);
  PrintRecordEnd(File.Path, File.Outcome);
  // A slot keeps the room of a path of usual length for the next, which the walk copies into it.
  if (File.Path.capacity() * sizeof(char16_t) > BytesPerFileAhead) {
    File.Path = WideString();
  } else {
    File.Path.clear();
  }
  File.Outcome = FileOutcome();
  File.Again = false;
  File.State.store(Tag(Index + static_cast<TCount>(Files), SlotFree), std::memory_order_relaxed);
  // Hands the slot back to the walk.
  const TCount Printed = NextCount(Index);
  PrintedWord.store(Printed);
  if (WalkWaitsFor.load() == Printed)
    WakeOne(PrintedWord);
}

bool TReadAhead::Claim(TCount Index) {
  // Fails once the run stops: then Taken carries the flag.
  TCount Expected = Index;
  return TakenCount.compare_exchange_strong(Expected, NextCount(Index));
}

bool TReadAhead::Analyse(Slot& File, std::size_t Seat) {
  const TClock::time_point Began = TClock::now();
  BusySince[Seat].Since.store(Began.time_since_epoch().count(), std::memory_order_relaxed);
  File.Outcome = RunVerdictStep(Step, File.Path);
  BusySince[Seat].Since.store(0, std::memory_order_relaxed);
  return TClock::now() - Began > StorageWait;
}

void TReadAhead::WalkAhead(const TFileWalk& Walk) {
  try {
    Found = WalkAgainWhenOutOfMemory(
        Walk, [this](WideString&& Path) { return Add(std::move(Path)); },
        [this] {
          // Everything listed is printed first: then the retry has all the room there is.
          WaitForPrinted(ListedWord.load(std::memory_order_relaxed));
          return (TakenCount.load() & FlagBit) == 0;
        });
  } catch (...) {
    WalkError = std::current_exception();
  }
  const TCount Listed = ListedWord.load(std::memory_order_relaxed);
  ListedWord.store(Listed | FlagBit);
  // The output may wait for a file that will never come; that file's slot is free.
  if (Awaited.load() == Listed)
    (void)Publish(Listed, SlotEnd, true);
  WakeAll(ListedWord);
}

// Until Printed reaches Count, or the run stops.
void TReadAhead::WaitForPrinted(TCount Count) {
  // Printed short of Count is at most Files behind it; once past, it is far "behind" modulo 2^31.
  const auto Reached = [&](TCount Printed) {
    const TCount Left = Between(CountOf(Printed), Count);
    return (Printed & FlagBit) != 0 || Left == 0 || Left > Files;
  };
  if (Reached(PrintedWord.load()))
    return;
  WalkWaitsFor.store(Count);
  for (TCount Printed = PrintedWord.load(); !Reached(Printed); Printed = PrintedWord.load())
    WaitWhile(PrintedWord, Printed);
  WalkWaitsFor.store(NoFile);
}

// Gives false once the run is stopping.
bool TReadAhead::Add(WideString&& Path) {
  const TCount Index = CountOf(ListedWord.load(std::memory_order_relaxed));
  const std::size_t Bytes = Path.size() * sizeof(char16_t);
  const auto Forget = [&](TCount Printed) {
    for (; WalkSeenPrinted != Printed; WalkSeenPrinted = NextCount(WalkSeenPrinted))
      BytesInFlight -= PathBytes[WalkSeenPrinted & (Files - 1)];
  };
  const auto Full = [&] {
    const TCount InFlight = Between(WalkSeenPrinted, Index);
    return InFlight >= Files || (InFlight > 0 && BytesInFlight + Bytes > PathBudget);
  };
  if (Full()) {
    Forget(CountOf(PrintedWord.load()));
    if (Full()) {
      // Goes on once a quarter of the ring and of the budget is free again, so that it is not
      // woken for each file printed.
      TCount Until = WalkSeenPrinted;
      std::size_t Freed = 0;
      while (Until != Index && (Between(Until, Index) > Files - Files / 4 ||
                                BytesInFlight - Freed + Bytes > PathBudget - PathBudget / 4)) {
        Freed += PathBytes[Until & (Files - 1)];
        Until = NextCount(Until);
      }
      WaitForPrinted(Until);
      Forget(CountOf(PrintedWord.load()));
    }
  }
  if ((TakenCount.load() & FlagBit) != 0)
    return false;
  Slot& File = At(Index);
  if (File.Path.capacity() >= Path.size()) {
    File.Path.assign(Path);
  } else {
    File.Path = std::move(Path);
  }
  PathBytes[Index & (Files - 1)] = Bytes;
  BytesInFlight += Bytes;
  // Counted listed before its state says so, so that no one claims a file that is not: a reader
  // may then claim it, analyse it and mark it done first, and its state stays done. The output,
  // if it waits for this very file, is woken: it analyses it itself, sooner than a reader woken.
  ListedWord.store(NextCount(Index));
  (void)Publish(Index, SlotListed, true);
  CheckCounters();
  CallReaders(TCaller::Walk);
  return true;
}

void TReadAhead::CallReaders(TCaller Caller) {
  const TCount Listed = CountOf(ListedWord.load());
  const TCount Unclaimed = Between(CountOf(TakenCount.load()), Listed);
  if (Unclaimed == 0)
    return;
  // A reader asleep is woken by the walk only once files pile up; while the readers and the
  // output fit the CPUs, one more is started for the first file that waits, so that files listed
  // in one burst are not left to the output.
  if (IdleReaders.load() > 0) {
    if (Caller != TCaller::Walk || Unclaimed > FilesBeforeAWakeUp)
      WakeOne(ListedWord);
    return;
  }
  const auto FitsTheCpus = [&](std::size_t Started) { return Started + 1 < OnCpus; };
  if (ReadersStarted.load() == ReaderThreads.size())
    return;
  // Beyond the CPUs, whether another may work beside costs the clock and a look at every
  // reader's line: the walk asks only once files pile up, and again only some files after it was
  // refused, not for every file that readers lag behind.
  if (Caller == TCaller::Walk && !FitsTheCpus(ReadersStarted.load())) {
    const TCount UntilAsked = Between(Listed, WalkAsksAgainAt);
    if (Unclaimed <= FilesBeforeAWakeUp ||
        (UntilAsked != 0 && UntilAsked <= FilesBeforeAskingAgain))
      return;
  }
  const std::lock_guard Guard(StartLock);
  const std::size_t Started = ReadersStarted.load();
  if ((TakenCount.load() & FlagBit) != 0 || Started >= ReaderLimit)
    return;
  if (!FitsTheCpus(Started) && !MayWorkBeside(Caller == TCaller::WaitingOutput)) {
    if (Caller == TCaller::Walk)
      WalkAsksAgainAt = (Listed + FilesBeforeAskingAgain) & ~FlagBit;
    return;
  }
  if (ReaderThreads[Started].Start([this, Started] { ReadFiles(Started); }, SmallStack)) {
    ReadersStarted.store(Started + 1);
  } else {
    // One that cannot start leaves the work to those that did, or to the output.
    ReaderLimit = Started;
  }
}

// Whether another reader would have a CPU to itself: the readers awake and the output use a CPU
// each, except those in a file that waits for storage.
bool TReadAhead::MayWorkBeside(bool OutputAsleep) const {
  const std::size_t Started = ReadersStarted.load();
  const std::size_t Awake =
      Started - std::min(IdleReaders.load(), Started) + (OutputAsleep ? 0 : 1);
  const TClock::rep Stalled = (TClock::now() - StorageWait).time_since_epoch().count();
  std::size_t Waiting = 0;
  for (std::size_t Seat = 0; Seat <= Started; ++Seat) {
    const TClock::rep Since =
        BusySince[Seat == Started ? OutputSeat : Seat].Since.load(std::memory_order_relaxed);
    if (Since != 0 && Since <= Stalled)
      ++Waiting;
  }
  return Awake < OnCpus + Waiting;
}

void TReadAhead::ReadFiles(std::size_t Reader) {
  TakeOwnDescriptorTable();
  while (true) {
    const TCount Index = TakenCount.load();
    const TCount Listed = ListedWord.load();
    if ((Index & FlagBit) != 0)
      return;
    if (Between(Index, CountOf(Listed)) == 0) {
      if ((Listed & FlagBit) != 0)
        return;
      IdleReaders.fetch_add(1);
      if (ListedWord.load() == Listed && (TakenCount.load() & FlagBit) == 0)
        WaitWhile(ListedWord, Listed);
      IdleReaders.fetch_sub(1);
      continue;
    }
    if (!Claim(Index))
      continue;
    Slot& File = At(Index);
    const bool Waited = Analyse(File, Reader);
    File.Again = RanOutOfMemory(File.Outcome);
    (void)Publish(Index, SlotDone, false);
    // A file that waited for storage left its CPU to others: another reader may use it.
    if (Waited)
      CallReaders(TCaller::Reader);
  }
}

// Claims fail from now on, and the walk, which may wait for Printed, sees the flag there; the
// readers, which wait for Listed, see it once the walk has ended.
void TReadAhead::Stop() {
  {
    const std::lock_guard Guard(StartLock);
    TakenCount.fetch_or(FlagBit);
  }
  PrintedWord.store(PrintedWord.load() | FlagBit);
  WakeOne(PrintedWord);
}

} // namespace

bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step, std::size_t FilesInFlight,
                        std::optional<TLookAheadBounds> Bounds) {
  if (!FilesGoAhead(FilesInFlight))
    return PrintVerdictsInTurn(Walk, Step);
  TLookAheadSize Size = LookAheadSize(FilesInFlight);
  if (Bounds)
    Size.Bounds = *Bounds;
  std::unique_ptr<TReadAhead> Pipeline;
  try {
    Pipeline = std::make_unique<TReadAhead>(Step, Size.Readers, Size.Bounds);
  } catch (const std::bad_alloc&) {
    // No memory for the look-ahead: one file at a time needs none.
  }
  if (Pipeline) {
    if (const auto Found = Pipeline->Run(Walk))
      return *Found;
  }
  return PrintVerdictsInTurn(Walk, Step);
}

} // namespace padprobe
