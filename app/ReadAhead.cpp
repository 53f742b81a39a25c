#include "app/ReadAhead.h"

#include "console/ResourceLimits.h"
#include "console/Thread.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace padprobe {

std::size_t FilesInFlightFrom(const char* Setting) {
  if (Setting == nullptr)
    return DefaultFilesInFlight;
  const char* End = Setting + std::strlen(Setting);
  std::uint64_t Value = 0;
  const auto [Stop, Error] = std::from_chars(Setting, End, Value);
  if (Stop == Setting || Stop != End || Value == 0) {
    return Error == std::errc::result_out_of_range && Stop == End ? MaxFilesInFlight
                                                                  : DefaultFilesInFlight;
  }
  return Value > MaxFilesInFlight ? MaxFilesInFlight : static_cast<std::size_t>(Value);
}

namespace {

// The factors of the look-ahead.
//
// What waits behind the file being printed is small (a path, then a verdict), so the look-ahead
// is bounded by memory, not by the readers: while one file stalls, the rest of the library goes
// on being listed and analysed, and its lines come out at once when the stalled file is done.
// Under a limit on address space it takes at most a sixteenth of what is free.
constexpr std::size_t LookAheadFiles = MaxFilesListedAhead;
constexpr std::size_t LookAheadPathBytes = std::size_t{4} << 20;
constexpr std::size_t MinLookAheadFiles = 16;
constexpr std::size_t LookAheadShareOfSpace = 16;
constexpr std::size_t BytesPerFileAhead = 256; // a slot and a path of average length
// A sleeping reader is woken, or another started, only when more files wait than this many for
// each reader at work, or when the output waits: a walk no faster than the readers then wakes
// none for each file it lists.
constexpr std::uint64_t FilesPerReaderAtWork = 8;
// The output, waiting for a file, looks again for readers to call after StorageWait, then after
// twice as long each time, up to this.
constexpr auto LongestPatience = std::chrono::milliseconds(2);
// Files listed after a refusal before the walk asks again whether another reader may work.
constexpr std::uint64_t FilesBeforeAskingAgain = 8;
// A thread that has been in one file longer than this waits for storage (a warm file takes 10 to
// 40 us). Readers beyond the CPUs are called only for those that wait so: on a warm cache more
// would only take turns on the CPUs, and on one CPU the output alone does best.
constexpr auto StorageWait = std::chrono::microseconds(150);
// Files a reader claims at once while its files take less than StorageWait each, where that many
// wait: on a warm cache the claim, a cache line that every reader changes, and the first look at
// a slot the walk has just written cost a tenth of the analysis; a reader that waits for storage
// claims one at a time, so that no file waits behind another's storage.
constexpr std::uint64_t FilesPerQuickClaim = 2;
// Threads that analyse on the CPUs at once, at most, however many CPUs there are: beyond this
// many the wake-ups grow and the walk and the output, which each take a CPU of their own, no
// longer keep up, so that a warm run gets slower (10,000 warm files on 15 CPUs, with folders
// listed ahead: 24 ms at 8, 22 ms at 10, 24 ms at 12, 27 ms at 14).
constexpr std::size_t MostOnCpus = 10;
// Stacks sized to need: the analysis of one file takes about 50 KiB (the read windows and the
// blocks), the walk a few KiB at any depth (it keeps its place on the heap). Sanitizers need
// many times more: there the platform's default stays.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t ThreadStack = 0;
#else
constexpr std::size_t ThreadStack = std::size_t{256} << 10;
#endif
// Address space a reader takes: its stack and the memory of one file's analysis (the read windows,
// the blocks, the tags' texts). Under a limit on address space, readers take at most half of what
// is free, so that the walk, the output and the analyses have the rest.
constexpr std::size_t ReaderSpace =
    (ThreadStack != 0 ? ThreadStack : std::size_t{8} << 20) + (std::size_t{128} << 10);
// Below this much free address space the look-ahead's thread and memory would take what the
// walk's listings and one file's analysis need: then one file at a time.
constexpr std::size_t MinSpaceAhead = std::size_t{4} << 20;
// Descriptors left to others than the readers: the walk's open folder and its checks, the file
// the calling thread analyses itself, and some room for the runtime.
constexpr std::size_t HandlesKept = 6;
// A slot keeps the room of a path up to this long (in UTF-16 units) from file to file.
constexpr std::size_t KeptPathUnits = 256;
// The walk, once done, unmakes the slots of the files printed so far, then looks again after
// this long, or after twice as long each time it found none, up to the longest.
constexpr auto UnmakePause = std::chrono::microseconds(200);
constexpr auto LongestUnmakePause = std::chrono::milliseconds(20);
// A walk that ran out of memory is run again, after the look-ahead has drained, this often.
constexpr int WalkRetries = 3;

constexpr std::uint64_t NoFile = ~std::uint64_t{0};

// A counter that one thread writes and others read sits on a cache line of its own, so that each
// write does not take from its readers the lines of the others.
constexpr std::size_t CacheLine = 64;

using TClock = std::chrono::steady_clock;

// A wait that found nothing yet is followed by one twice as long, up to Longest.
std::chrono::microseconds Longer(std::chrono::microseconds Pause,
                                 std::chrono::microseconds Longest) {
  return std::min(2 * Pause, Longest);
}

bool RanOutOfMemory(const FileOutcome& Outcome) {
  if (!Outcome.Error)
    return false;
  try {
    std::rethrow_exception(Outcome.Error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Runs the walk. One that runs out of memory is run again, up to WalkRetries times, once
// BeforeAgain has made room (it gives false when the run is stopping), and passes over the files
// it gave before; the last run's error, or what it gave, is the outcome.
bool WalkAgainWhenOutOfMemory(const TFileWalk& Walk, const TFileSink& OnFile,
                              const std::function<bool()>& BeforeAgain) {
  std::uint64_t Given = 0; // over all runs
  for (int Run = 0;; ++Run) {
    const std::uint64_t Before = Given;
    std::uint64_t Seen = 0;
    try {
      return Walk([&](WideString&& Path) {
        if (Seen++ < Before)
          return true;
        ++Given;
        return OnFile(std::move(Path));
      });
    } catch (const std::bad_alloc&) {
      if (Run == WalkRetries || !BeforeAgain())
        throw;
    }
  }
}

// Where a thread sleeps until a condition that others make true holds. The condition's state
// lives in sequentially consistent atomics that change without the lock; who changes it calls
// Wake, which takes the lock only while someone sleeps. No wake-up is lost: a sleeper counts
// itself under the lock before it tests the condition, and a waker changes the state before it
// reads the count, so either the sleeper sees the change, or the waker sees the sleeper and
// takes the lock, which the sleeper holds until it waits. A wake is handed to one sleeper, who
// no longer counts as asleep, so the next wake goes to another.
class alignas(CacheLine) TParking {
public:
  template <class TReady>
  void WaitUntil(const TReady& Ready) {
    (void)Wait(Ready, nullptr);
  }
  // The same, giving up after Patience; gives whether Ready holds.
  template <class TReady>
  bool WaitFor(const TReady& Ready, TClock::duration Patience) {
    const TClock::time_point Until = TClock::now() + Patience;
    return Wait(Ready, &Until);
  }
  void WakeOne() {
    if (Asleep.load() == 0)
      return;
    {
      const std::lock_guard Guard(Lock);
      if (Asleep.load() == 0)
        return;
      Asleep.fetch_sub(1);
      ++Wakes;
    }
    Changed.notify_one();
  }
  // For a condition that every sleeper waits for.
  void WakeAll() {
    { const std::lock_guard Guard(Lock); }
    Changed.notify_all();
  }
  [[nodiscard]] std::size_t Sleeping() const { return Asleep.load(); }

private:
  // Until Ready holds, or until Until when given; gives whether Ready holds.
  template <class TReady>
  bool Wait(const TReady& Ready, const TClock::time_point* Until) {
    std::unique_lock Guard(Lock);
    bool TimedOut = false;
    while (!Ready() && !TimedOut) {
      Asleep.fetch_add(1);
      while (Wakes == 0 && !Ready() && !TimedOut) {
        if (Until == nullptr) {
          Changed.wait(Guard);
        } else {
          TimedOut = Changed.wait_until(Guard, *Until) == std::cv_status::timeout;
        }
      }
      if (Wakes > 0) {
        --Wakes;
      } else {
        Asleep.fetch_sub(1);
      }
    }
    return Ready();
  }

  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<std::size_t> Asleep = 0;
  std::size_t Wakes = 0; // handed out, not yet taken
};

// Room for Count objects, made one after another by one thread, and each reached by any once
// made. That thread may unmake them early, one after another in the order of the ring that starts
// at any of them; those still made are unmade with the room.
template <class T>
class TRoomFor {
public:
  explicit TRoomFor(std::size_t Count)
      : Objects(std::allocator<T>().allocate(Count)), Room(Count) {}
  TRoomFor(const TRoomFor&) = delete;
  TRoomFor& operator=(const TRoomFor&) = delete;
  ~TRoomFor() {
    for (std::size_t Index = 0; Index < Made; ++Index) {
      if ((Index + Room - UnmadeFrom) % Room >= Unmade)
        std::destroy_at(Objects + Index);
    }
    std::allocator<T>().deallocate(Objects, Room);
  }

  // Below Count.
  void MakeNext() {
    std::construct_at(Objects + Made);
    ++Made;
  }
  // The first time, at any made object; then at the one after the last unmade, in the ring.
  void Unmake(std::size_t Index) {
    if (Unmade == 0)
      UnmadeFrom = Index;
    std::destroy_at(Objects + Index);
    ++Unmade;
  }
  T& operator[](std::size_t Index) { return Objects[Index]; }

private:
  T* Objects;
  std::size_t Room;
  std::size_t Made = 0;
  std::size_t UnmadeFrom = 0;
  std::size_t Unmade = 0;
};

// The files between the walk and the output: a ring of slots in walk order, and three counters
// of files since the start:
//   Printed <= Taken <= Listed <= Printed + Files.
// The walk (a thread of its own) fills slot Listed, then counts it listed; it waits for nothing
// but room in the ring, which the output makes. The readers (threads the walk starts as files
// wait, and the output while it waits behind readers that wait for storage) and the output claim
// the next files by moving Taken on (a reader by one, or by FilesPerQuickClaim, the output by one);
// who moved it owns those files' outcomes until it sets each Done. The output (the calling thread)
// prints slot Printed: its path as soon as it is listed, then its outcome, analysing the file
// itself when no one has claimed it, else waiting for Done; then it empties the slot and counts it
// printed. A claimed file is always being analysed by a live thread, or next after the one it is,
// and the walk waits only for the output, so no one waits in a circle. Each thread sleeps only in a
// TParking, and is woken only when what it waits for is there, but for the output behind a claimed
// file, which looks again now and then for readers to call. Readers are started under CallLock; all
// threads are joined by their owner here.
// The padding is the point: each shared counter on a cache line of its own.
class TReadAhead { // NOLINT(clang-analyzer-optin.performance.Padding)
public:
  // Space: the address space it may take.
  TReadAhead(const TVerdictStep& VerdictStep, std::size_t Readers, std::size_t Space)
      : Step(VerdictStep), ReaderLimit(Readers), OutputSeat(Readers), Cpus(UsableCpus()),
        Files(std::bit_floor(std::clamp(Space / LookAheadShareOfSpace / BytesPerFileAhead,
                                        MinLookAheadFiles, LookAheadFiles))),
        PathBudget(std::clamp(Space / LookAheadShareOfSpace, std::size_t{1}, LookAheadPathBytes)),
        Ring(Files), BusySince(Readers + 1), ReaderThreads(Readers) {}
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;
  // The threads' own destructors join them: the walk first, since it starts the readers.
  ~TReadAhead() { Stop(); }

  // Empty when the walk's thread could not start; then nothing was printed.
  std::optional<bool> Run(const TFileWalk& Walk);

private:
  struct alignas(CacheLine) Slot {
    WideString Path;
    FileOutcome Outcome;
    bool Again = false; // its reader ran out of memory: the output analyses it in turn
    std::atomic<bool> Done = false;
  };

  // The slot of the Index-th file. Files: a power of 2.
  [[nodiscard]] std::size_t SlotOf(std::uint64_t Index) const { return Index & (Files - 1); }
  Slot& At(std::uint64_t Index) { return Ring[SlotOf(Index)]; }

  void WalkAhead(const TFileWalk& Walk);
  // The walk's once it has ended: unmakes each slot whose file is printed and into which no file
  // comes again, while the output prints the rest, until all are or the run stops. Their paths go
  // back to the walk's own heap, where they were made, and the run's end has fewer to unmake.
  void UnmakePrinted();
  bool Add(WideString&& Path);
  [[nodiscard]] bool WalkMayGoOn() const;
  void CallReaders(std::uint64_t NowListed);
  // The output's, while it waits for a file: wakes a reader, or with MayStart starts one where
  // none sleeps, where files wait and another may work beside. It only wakes one as it begins to
  // wait: on a warm cache the wait is short, and a reader started for it would come too late.
  void CallReadersWhileWaiting(bool MayStart);
  void WakeOrStartReader();
  [[nodiscard]] bool MayWorkBeside(bool OutputSleeps) const;
  void ReadFiles(std::size_t Reader);
  // Began: now, as the caller last read the clock.
  FileOutcome Analyse(const WideString& Path, std::size_t Who, TClock::time_point Began);
  void Print(std::uint64_t Index);
  void Stop();

  const TVerdictStep& Step;
  // Who wakes or starts a reader holds it: the walk as it lists, the output as it waits.
  std::mutex CallLock;
  std::atomic<std::size_t> ReaderLimit; // lowered, under CallLock, when a reader cannot start
  // Moved on under CallLock; read without it too.
  std::atomic<std::size_t> ReadersStarted = 0;
  const std::size_t OutputSeat; // the output's place in BusySince, after the readers'
  const std::size_t Cpus;
  // The look-ahead's bounds. A walk that found it full goes on once a quarter is free again, so
  // that it is not woken for every file printed.
  const std::size_t Files;
  const std::size_t PathBudget;
  // Each slot made as the walk first lists into it: a run of a few files touches the pages of a
  // few.
  TRoomFor<Slot> Ring;

  // Each counter sits on a cache line of its own, with what only its writer uses beside it. Each
  // thread keeps the last value it read of another's counter, and reads it again only when that
  // value no longer lets it go on: the counters only grow, so an old value errs on the safe side,
  // and a counter read once for a run of files is read once for all of them.
  alignas(CacheLine) std::atomic<std::uint64_t> Listed = 0;
  alignas(CacheLine) std::atomic<std::uint64_t> Taken = 0;
  alignas(CacheLine) std::atomic<std::uint64_t> Awaited = NoFile; // the file the output sleeps for
  // The walk's. Bytes of the paths listed since the start; what it last read of the others.
  alignas(CacheLine) std::atomic<std::size_t> PathBytesAdded = 0;
  std::uint64_t WalkSeenPrinted = 0;
  std::uint64_t WalkSeenTaken = 0;
  std::size_t WalkSeenFreed = 0;
  std::uint64_t WalkAsksAgainAt = 0; // the file from which it may ask again who may work beside
  // The output's. Files and bytes of paths printed since the start; what it last read of the
  // others.
  alignas(CacheLine) std::atomic<std::uint64_t> Printed = 0;
  std::atomic<std::size_t> PathBytesFreed = 0;
  std::uint64_t OutputSeenListed = 0;
  std::uint64_t OutputSeenTaken = 0;
  // When each reader, and last the output, began the file it analyses; 0 while it has none.
  struct alignas(CacheLine) TBusy {
    std::atomic<TClock::rep> Since = 0;
  };
  // With the flags, read by all and seldom written.
  alignas(CacheLine) std::vector<TBusy> BusySince;
  std::atomic<bool> WalkDrains = false; // the walk waits for every file to be printed
  std::atomic<bool> WalkEnded = false;
  std::atomic<bool> Stopping = false;
  // Written by the walk before WalkEnded.
  bool Found = false;
  std::exception_ptr WalkError;

  TParking WalkWaits;
  TParking WalkDoneWaits; // for nothing but the stop: woken by no one else
  TParking ReadersWait;
  TParking OutputWaits;
  // Declared last, so that they end first: the readers before the parkings, the walk before them.
  std::vector<TThread> ReaderThreads;
  TThread Walker;
};

std::optional<bool> TReadAhead::Run(const TFileWalk& Walk) {
  if (!Walker.Start([this, &Walk] { WalkAhead(Walk); }, ThreadStack))
    return std::nullopt;
  for (std::uint64_t Next = 0;; ++Next) {
    if (Next == OutputSeenListed)
      OutputSeenListed = Listed.load();
    if (Next == OutputSeenListed) {
      Awaited.store(Next);
      OutputWaits.WaitUntil([&] { return Next < Listed.load() || WalkEnded.load(); });
      Awaited.store(NoFile);
      OutputSeenListed = Listed.load();
      if (Next == OutputSeenListed)
        break;
    }
    Print(Next);
    if (OutputClosed())
      break;
  }
  Stop();
  Walker.Join();
  if (WalkError)
    std::rethrow_exception(WalkError);
  return Found;
}

void TReadAhead::Print(std::uint64_t Index) {
  Slot& File = At(Index);
  // The slots and paths ahead were last written on other CPUs: asked for now, they are here by
  // the time this file's lines are out. Only a listed file's path may be read.
  __builtin_prefetch(&At(Index + 2));
  if (Index + 1 < OutputSeenListed)
    __builtin_prefetch(At(Index + 1).Path.data());
  // The path is out before any wait for the file, so a file that stalls shows which it is.
  PrintRecordStart(File.Path);
  // Taken is Index while no one has claimed this file, and more once one has.
  if (OutputSeenTaken <= Index)
    OutputSeenTaken = Taken.load();
  if (OutputSeenTaken == Index && Taken.compare_exchange_strong(OutputSeenTaken, Index + 1)) {
    OutputSeenTaken = Index + 1;
    // No reader has it yet: analysing it here is sooner than handing it to one.
    File.Outcome = Analyse(File.Path, OutputSeat, TClock::now());
  } else if (!File.Done.load()) {
    Awaited.store(Index);
    // What waits behind this file may get the CPU the output leaves while it waits; and while
    // the wait goes on, readers that wait for storage leave room for more, which the walk, done
    // listing or listing a folder, may not be there to call.
    CallReadersWhileWaiting(false);
    std::chrono::microseconds Patience = StorageWait;
    while (!OutputWaits.WaitFor([&] { return File.Done.load(); }, Patience)) {
      CallReadersWhileWaiting(true);
      Patience = Longer(Patience, LongestPatience);
    }
    Awaited.store(NoFile);
  }
  // A reader that ran out of memory hands its file back; analysed here, in turn, it has what
  // one file at a time would have.
  if (File.Again)
    File.Outcome = RunVerdictStep(Step, File.Path);
  PrintRecordEnd(File.Path, File.Outcome);
  PathBytesFreed.store(PathBytesFreed.load(std::memory_order_relaxed) +
                           File.Path.size() * sizeof(char16_t),
                       std::memory_order_relaxed);
  // The slot keeps the room of a path of common length for the next file's: the walk then copies
  // into it, and no path is freed on another thread than the one that made it.
  if (File.Path.capacity() > KeptPathUnits) {
    File.Path = WideString();
  } else {
    File.Path.clear();
  }
  File.Outcome = FileOutcome();
  File.Again = false;
  // Printed below hands the slot back to the walk.
  File.Done.store(false, std::memory_order_relaxed);
  Printed.store(Index + 1);
  if (WalkWaits.Sleeping() > 0 && WalkMayGoOn())
    WalkWaits.WakeOne();
}

FileOutcome TReadAhead::Analyse(const WideString& Path, std::size_t Who, TClock::time_point Began) {
  BusySince[Who].Since.store(Began.time_since_epoch().count(), std::memory_order_relaxed);
  FileOutcome Outcome = RunVerdictStep(Step, Path);
  BusySince[Who].Since.store(0, std::memory_order_relaxed);
  return Outcome;
}

bool TReadAhead::WalkMayGoOn() const {
  if (Stopping.load())
    return true;
  const std::uint64_t InFlight = Listed.load() - Printed.load();
  if (WalkDrains.load())
    return InFlight == 0;
  return InFlight <= Files - Files / 4 &&
         (PathBytesAdded.load() - PathBytesFreed.load() <= PathBudget - PathBudget / 4 ||
          InFlight == 0);
}

void TReadAhead::WalkAhead(const TFileWalk& Walk) {
  try {
    Found = WalkAgainWhenOutOfMemory(
        Walk, [this](WideString&& Path) { return Add(std::move(Path)); },
        [this] {
          WalkDrains.store(true);
          WalkWaits.WaitUntil([this] { return WalkMayGoOn(); });
          WalkDrains.store(false);
          return !Stopping.load();
        });
  } catch (...) {
    WalkError = std::current_exception();
  }
  WalkEnded.store(true);
  OutputWaits.WakeOne();
  UnmakePrinted();
}

void TReadAhead::UnmakePrinted() {
  const std::uint64_t End = Listed.load(std::memory_order_relaxed);
  // The first file that is the last in its slot.
  std::uint64_t Next = End > Files ? End - Files : 0;
  std::chrono::microseconds Pause = UnmakePause;
  while (Next < End) {
    const std::uint64_t NowPrinted = Printed.load();
    // While the output waits for storage, the walk looks again less and less often.
    Pause = Next < NowPrinted ? UnmakePause : Longer(Pause, LongestUnmakePause);
    for (; Next < NowPrinted; ++Next)
      Ring.Unmake(SlotOf(Next));
    if (Next == End || WalkDoneWaits.WaitFor([this] { return Stopping.load(); }, Pause))
      break;
  }
}

// Gives false once the run is stopping.
bool TReadAhead::Add(WideString&& Path) {
  const std::uint64_t Index = Listed.load(std::memory_order_relaxed);
  const std::size_t Bytes = Path.size() * sizeof(char16_t);
  const std::size_t Added = PathBytesAdded.load(std::memory_order_relaxed);
  const auto Full = [&] {
    const std::uint64_t InFlight = Index - WalkSeenPrinted;
    return InFlight >= Files || (InFlight > 0 && Added - WalkSeenFreed + Bytes > PathBudget);
  };
  const auto LookAgain = [&] {
    WalkSeenPrinted = Printed.load();
    WalkSeenFreed = PathBytesFreed.load();
  };
  if (Full()) {
    LookAgain();
    if (Full()) {
      WalkWaits.WaitUntil([this] { return WalkMayGoOn(); });
      LookAgain();
    }
  }
  if (Stopping.load())
    return false;
  if (Index < Files)
    Ring.MakeNext();
  // The slot after this one was last written by the output: asked for now, it is here by the time
  // the next file is found.
  __builtin_prefetch(&At(Index + 1), 1);
  if (WideString& Kept = At(Index).Path; Kept.capacity() >= Path.size()) {
    Kept.assign(Path);
  } else {
    Kept = std::move(Path);
  }
  PathBytesAdded.store(Added + Bytes, std::memory_order_relaxed);
  Listed.store(Index + 1);
  // The output waits for this very file: it analyses it itself, sooner than a reader woken.
  if (Awaited.load() == Index) {
    OutputWaits.WakeOne();
  } else {
    CallReaders(Index + 1);
  }
  return true;
}

void TReadAhead::CallReaders(std::uint64_t NowListed) {
  const std::size_t Started = ReadersStarted.load();
  const std::size_t Idle = ReadersWait.Sleeping();
  if (Idle == 0 && Started == ReaderLimit)
    return; // no one to wake or start
  const std::size_t AtWork = Started - std::min(Idle, Started);
  const auto FewWait = [&] {
    return NowListed - WalkSeenTaken <= FilesPerReaderAtWork * AtWork && Awaited.load() == NoFile;
  };
  if (FewWait())
    return;
  WalkSeenTaken = Taken.load();
  if (NowListed == WalkSeenTaken || FewWait())
    return;
  // Whether another may work beside costs the clock and a look at every reader's line: asked
  // again only some files after it was refused, not for every file that readers lag behind.
  if (NowListed < WalkAsksAgainAt)
    return;
  if (!MayWorkBeside(false)) {
    WalkAsksAgainAt = NowListed + FilesBeforeAskingAgain;
    return;
  }
  WakeOrStartReader();
}

void TReadAhead::CallReadersWhileWaiting(bool MayStart) {
  if (Taken.load() >= Listed.load() || !MayWorkBeside(true))
    return;
  if (MayStart) {
    WakeOrStartReader();
  } else {
    ReadersWait.WakeOne();
  }
}

void TReadAhead::WakeOrStartReader() {
  const std::lock_guard Guard(CallLock);
  const std::size_t Started = ReadersStarted.load();
  if (ReadersWait.Sleeping() > 0) {
    ReadersWait.WakeOne();
  } else if (Started < ReaderLimit) {
    if (ReaderThreads[Started].Start([this, Started] { ReadFiles(Started); }, ThreadStack)) {
      ReadersStarted.store(Started + 1);
    } else {
      // One that cannot start leaves the work to those that did, or to the output.
      ReaderLimit = Started;
    }
  }
}

// Whether another reader would have a CPU to itself: the readers at work and the output, unless
// it sleeps or will, use a CPU each, except those that wait for storage.
bool TReadAhead::MayWorkBeside(bool OutputSleeps) const {
  const std::size_t Started = ReadersStarted.load();
  std::size_t AtWork = Started - std::min(ReadersWait.Sleeping(), Started);
  if (!OutputSleeps && OutputWaits.Sleeping() == 0)
    ++AtWork;
  const TClock::rep Stalled = (TClock::now() - StorageWait).time_since_epoch().count();
  std::size_t Waiting = 0;
  for (std::size_t Who = 0; Who <= Started; ++Who) {
    const TClock::rep Since =
        BusySince[Who == Started ? OutputSeat : Who].Since.load(std::memory_order_relaxed);
    if (Since != 0 && Since <= Stalled)
      ++Waiting;
  }
  return AtWork < std::min(Cpus, MostOnCpus) + Waiting;
}

void TReadAhead::ReadFiles(std::size_t Reader) {
  TakeOwnDescriptorTable();
  TakeOwnCredentials();
  std::uint64_t SeenListed = 0;
  bool Quick = false; // its last files took less than StorageWait each
  while (!Stopping.load()) {
    std::uint64_t Index = Taken.load();
    const std::uint64_t Wanted = Quick ? FilesPerQuickClaim : 1;
    if (Index + Wanted > SeenListed)
      SeenListed = Listed.load();
    if (Index >= SeenListed) {
      ReadersWait.WaitUntil([this] { return Stopping.load() || Taken.load() < Listed.load(); });
      continue;
    }
    const std::uint64_t Count = std::min(Wanted, SeenListed - Index);
    if (!Taken.compare_exchange_weak(Index, Index + Count))
      continue;
    // The next one's slot was last written on the walk's CPU: asked for now, it is here by the
    // time this file is done.
    if (Count > 1)
      __builtin_prefetch(&At(Index + 1));
    const TClock::time_point Began = TClock::now();
    TClock::time_point FileBegan = Began;
    for (std::uint64_t Next = Index; Next < Index + Count; ++Next) {
      Slot& File = At(Next);
      File.Outcome = Analyse(File.Path, Reader, FileBegan);
      File.Again = RanOutOfMemory(File.Outcome);
      File.Done.store(true);
      if (Awaited.load() == Next)
        OutputWaits.WakeOne();
      FileBegan = TClock::now();
    }
    Quick = FileBegan - Began < static_cast<std::int64_t>(Count) * StorageWait;
  }
}

void TReadAhead::Stop() {
  Stopping.store(true);
  WalkWaits.WakeAll();
  WalkDoneWaits.WakeAll();
  ReadersWait.WakeAll();
  OutputWaits.WakeAll();
}

} // namespace

bool PrintVerdictsInTurn(const TFileWalk& Walk, const TVerdictStep& Step) {
  // Nothing is in flight: a walk out of memory may run again at once.
  return WalkAgainWhenOutOfMemory(
      Walk,
      [&Step](WideString&& Path) {
        PrintRecordStart(Path);
        PrintRecordEnd(Path, RunVerdictStep(Step, Path));
        return !OutputClosed();
      },
      [] { return true; });
}

bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step,
                        std::size_t FilesInFlight) {
  if (FilesInFlight > 1) {
    const std::size_t Space = FreeAddressSpace();
    if (Space < MinSpaceAhead)
      return PrintVerdictsInTurn(Walk, Step);
    // Each reader holds one file open at a time.
    const std::size_t Handles = FreeFileHandles(FilesInFlight + HandlesKept);
    std::size_t Readers =
        std::min(FilesInFlight, Handles > HandlesKept ? Handles - HandlesKept : 0);
    if (Space != NoLimit) {
      ShareOneMemoryPool();
      Readers = std::min(Readers, Space / 2 / ReaderSpace);
    }
    std::unique_ptr<TReadAhead> Pipeline;
    try {
      Pipeline = std::make_unique<TReadAhead>(Step, Readers, Space);
    } catch (const std::bad_alloc&) {
      // No memory for the look-ahead: one file at a time needs none.
    }
    if (Pipeline) {
      if (const auto Found = Pipeline->Run(Walk))
        return *Found;
    }
  }
  return PrintVerdictsInTurn(Walk, Step);
}

} // namespace padprobe
