#include "app/ReadAhead.h"

#include "app/FileCount.h"
#include "app/FileSlot.h"
#include "app/FolderRuns.h"
#include "app/LookAheadSize.h"
#include "app/OwnAnalysis.h"
#include "app/PathBudget.h"
#include "app/ReaderPool.h"
#include "console/OwnDescriptorTable.h"
#include "console/Thread.h"
#include "console/WideConsole.h"
#include "console/WordWait.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// The files in flight, in one picture.
//
// Threads. The output prints the files in walk order, and analyses a file itself when no reader
// has claimed it. The walk lists the files into a ring of slots. One of the two is the calling
// thread, the other a thread of its own: the walk's from the start (Run), or the output's from a
// file on, where the caller printed in turn until then (StartOutput, EndWalk). Readers are threads
// started as files wait, which claim files ahead of the output. The TReadAhead owns them all; the
// caller joins the other of the two, then the readers.
//
// Counters of files, each on a cache line of its own: Listed, by the walk (its flag: the walk has
// ended); Taken, the front of the claims in walk order, by whoever claims file Taken or sees it
// claimed (its flag: the run stops); Printed, by the output (its flag: the same, for the walk).
//   Printed <= Taken <= Listed <= Printed + Files, always.
// A slot's State tells, with its file's count, whether the file is listed, claimed, done by a
// reader, or never comes (the walk has ended). Its one change from listed to claimed settles who
// analyses the file; readers whose last file waited for storage claim beyond Taken too
// (TFolderRuns), and a file before Taken is claimed. Who owns slot I:
//   | I >= Listed        | the walk, which fills it, then counts it listed, then marks it listed |
//   | listed, unclaimed  | no one: any may claim it; all may read its State and Run            |
//   | claimed, not done  | its claimer, which writes its outcome                                 |
//   | done, or the output's own | the output, which prints it and frees it for file I + Files  |
// So a file is analysed once, none is left (the output claims its own), and a slot is reused only
// once its file is printed; a reader reads the path of only the file it claimed.
//
// Waits, each with std::atomic::wait on the word that changes when its waiter may go on, each
// woken from one place: the output for slot Awaited's State (Publish: the walk that lists that
// file or ends, the reader that finishes it); the walk for Printed to reach WalkWaitsFor
// (MovePrinted: the output); idle readers for Listed (TReaderPool: the walk as files pile up, all
// at its end). A waiter publishes what it waits for before it looks once more, and a waker
// changes the word before it looks who waits, both in sequential consistency. The walk waits only
// for the output, readers only for the walk, and the output only for a file a live thread is
// listing or analysing: no one waits in a circle.

namespace padprobe {

namespace {

// The padding is the point: each shared counter on a cache line of its own.
class TReadAhead { // NOLINT(clang-analyzer-optin.performance.Padding)
public:
  TReadAhead(const TVerdictStep& VerdictStep, std::size_t MostReaders,
             const TLookAheadBounds& Bounds)
      : Step(VerdictStep),
        Files(std::bit_floor(std::clamp<std::size_t>(Bounds.Files, 1, MaxFilesListedAhead))),
        Ring(Files), Runs(Files), Paths(Files, Bounds.PathBytes),
        Readers(MostReaders, ListedWord, [this](std::size_t Seat) { ReadFiles(Seat); }) {
    for (TCount Index = 0; Index < Files; ++Index)
      At(Index).State.store(SlotTag(Index, SlotFree), std::memory_order_relaxed);
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;
  ~TReadAhead();

  // The walk on a thread of its own, the output here. Empty when the walk's thread could not
  // start; then nothing was printed.
  std::optional<bool> Run(const TFileWalk& Walk);
  // The output on a thread of its own, from the next file on, while the caller walks and lists
  // each file with Add: gives false where that thread cannot start.
  bool StartOutput();
  // The walk's: lists a file; gives false once the run is stopping.
  bool Add(WideString&& Path);
  // The walk's, before it runs again: until everything listed is printed; gives false once the
  // run is stopping.
  bool AllPrinted();
  // The caller's walk has ended, with what it gave or its error: once the output has printed
  // what was listed, gives the run's outcome as Run does.
  bool EndWalk(bool WalkFound, std::exception_ptr Error);

private:
  TFileSlot& At(TCount Index) { return Ring[Index & (Files - 1)]; }
  void CheckCounters() const;

  void WalkAhead(const TFileWalk& Walk);
  void EndListing();
  bool Outcome();
  void PrintFiles();
  void WaitForPrinted(TCount Count);
  void MovePrinted(TCount Word);
  void Print(TCount Index);
  std::uint32_t AwaitSlot(TCount Index, bool UntilDone);
  bool ClaimInTurn(TCount Index);
  bool Publish(TCount Index, std::uint32_t What, bool FromFree);
  void CallReaders(TReaderPool::TCaller Caller);
  void ReadFiles(std::size_t Seat);
  void Stop();

  const TVerdictStep& Step;
  TOwnAnalysis Own;        // the output's
  const std::size_t Files; // a power of 2
  std::vector<TFileSlot> Ring;
  TFolderRuns Runs;

  alignas(CacheLine) std::atomic<TCount> ListedWord = 0;
  alignas(CacheLine) std::atomic<TCount> TakenCount = 0;
  alignas(CacheLine) std::atomic<TCount> PrintedWord = 0;
  alignas(CacheLine) std::atomic<TCount> Awaited = NoFile;      // the slot the output waits for
  alignas(CacheLine) std::atomic<TCount> WalkWaitsFor = NoFile; // the Printed the walk waits for

  // The walk's own.
  alignas(CacheLine) TPathBudget Paths;
  bool Found = false; // and its outcome, written before it ends
  std::exception_ptr WalkError;

  std::exception_ptr PrintError; // the output's

  // Declared last, so that they end first: the readers before the ring, the walk and the output
  // before them.
  alignas(CacheLine) TReaderPool Readers;
  TThread Walker;
  TThread Printer;
};

TReadAhead::~TReadAhead() {
  Stop();
  // An output on a thread of its own waits for the walk's end, which a caller that failed to walk
  // on to it has not marked.
  if ((ListedWord.load() & FlagBit) == 0)
    EndListing();
}

// Printed <= Taken <= Listed <= Printed + Files, read in that order: each counter read later
// has not fallen behind the one read before it.
void TReadAhead::CheckCounters() const {
#ifndef NDEBUG
  const TCount Printed = CountOf(PrintedWord.load());
  const TCount Taken = CountOf(TakenCount.load());
  const TCount Listed = CountOf(ListedWord.load());
  assert(Between(Printed, Taken) <= Between(Printed, Listed));
  assert(Between(Printed, Listed) <= Files);
#endif
}

std::optional<bool> TReadAhead::Run(const TFileWalk& Walk) {
  if (!Walker.Start([this, &Walk] { WalkAhead(Walk); }, SmallStack))
    return std::nullopt;
  PrintFiles();
  Walker.Join();
  return Outcome();
}

bool TReadAhead::StartOutput() {
  return Printer.Start([this] { PrintFiles(); }, SmallStack);
}

bool TReadAhead::EndWalk(bool WalkFound, std::exception_ptr Error) {
  Found = WalkFound;
  WalkError = std::move(Error);
  EndListing();
  Printer.Join();
  return Outcome();
}

// Once the walk and the output have ended.
bool TReadAhead::Outcome() {
  Readers.Join();
  if (PrintError)
    std::rethrow_exception(PrintError);
  if (WalkError)
    std::rethrow_exception(WalkError);
  return Found;
}

// The output's: every file in walk order, until the walk's end, the output's reader gone or an
// error of printing; then the run stops.
void TReadAhead::PrintFiles() {
  try {
    for (TCount Index = 0;; Index = NextCount(Index)) {
      if (At(Index).Of(Index) == SlotFree && AwaitSlot(Index, false) == SlotEnd)
        break;
      Print(Index);
      if (OutputClosed())
        break;
    }
  } catch (...) {
    PrintError = std::current_exception();
  }
  Stop();
}

// Until slot Index's file is listed (or never comes), or with UntilDone done; gives which.
std::uint32_t TReadAhead::AwaitSlot(TCount Index, bool UntilDone) {
  std::atomic<std::uint32_t>& State = At(Index).State;
  const auto Awaits = [&](std::uint32_t Now) {
    const std::uint32_t What = SlotWhat(Now, Index);
    return What == SlotFree || (UntilDone && (What == SlotListed || What == SlotClaimed));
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
  return Now & 7;
}

// Sets slot Index's State to What for its file, from free only when FromFree, and wakes the
// output if it waits for that slot; gives whether it set it.
bool TReadAhead::Publish(TCount Index, std::uint32_t What, bool FromFree) {
  TFileSlot& File = At(Index);
  if (FromFree && !File.Move(Index, SlotFree, What))
    return false;
  if (!FromFree)
    File.State.store(SlotTag(Index, What));
  if (Awaited.load() == Index)
    WakeOne(File.State);
  return true;
}

void TReadAhead::Print(TCount Index) {
  TFileSlot& File = At(Index);
  CheckCounters();
  // The path is out before any wait for the file, so a file that stalls shows which it is.
  PrintRecordStart(File.Path);
  if (ClaimInTurn(Index)) {
    // No reader has it yet: analysing it here is sooner than handing it to one. Its storage may
    // stall too: its path is out before any wait (TOwnAnalysis).
    Readers.Waits.Begin(0);
    File.Outcome = Own.Run(Step, File.Path);
    (void)Readers.Waits.End(0);
  } else if (File.Of(Index) != SlotDone) {
    // What waits behind this file may get the CPU that the output leaves while it waits.
    CallReaders(TReaderPool::TCaller::WaitingOutput);
    (void)AwaitSlot(Index, true);
  }
  // A reader that ran out of memory hands its file back; analysed here, in turn, it has what
  // one file at a time would have.
  if (File.Again)
    File.Outcome = RunVerdictStep(Step, File.Path);
  PrintRecordEnd(File.Path, File.Outcome);
  File.Free(Index + static_cast<TCount>(Files));
  MovePrinted(NextCount(Index)); // hands the slot back to the walk
}

// Printed becomes Word; the walk is woken if it waits for that, or for anything once Word has
// the flag.
void TReadAhead::MovePrinted(TCount Word) {
  PrintedWord.store(Word);
  if ((Word & FlagBit) != 0 || WalkWaitsFor.load() == Word)
    WakeOne(PrintedWord);
}

// Claims file Index in walk order: Taken passes it, then its state says claimed, from listed, or
// from free where the walk has counted it and is about to mark it (then the walk's mark fails).
// Fails where another passed it first, where it is claimed beyond walk order (Taken has passed it
// all the same: who passes a file claims it, or sees it claimed), and once the run stops: then
// Taken carries the flag.
bool TReadAhead::ClaimInTurn(TCount Index) {
  TCount Expected = Index;
  if (!TakenCount.compare_exchange_strong(Expected, NextCount(Index)))
    return false;
  assert(Between(Index, CountOf(ListedWord.load())) != 0);
  // Once marked listed it is never free again: the third look settles it.
  const auto From = [&](std::uint32_t What) { return At(Index).Move(Index, What, SlotClaimed); };
  return From(SlotListed) || From(SlotFree) || From(SlotListed);
}

void TReadAhead::WalkAhead(const TFileWalk& Walk) {
  try {
    Found = WalkAgainWhenOutOfMemory(
        Walk, [this](WideString&& Path) { return Add(std::move(Path)); },
        [this] { return AllPrinted(); });
  } catch (...) {
    WalkError = std::current_exception();
  }
  EndListing();
}

bool TReadAhead::AllPrinted() {
  // Everything listed is printed first: then the retry has all the room there is.
  WaitForPrinted(ListedWord.load(std::memory_order_relaxed));
  return (TakenCount.load() & FlagBit) == 0;
}

// The walk's, once at its end.
void TReadAhead::EndListing() {
  const TCount Listed = ListedWord.load(std::memory_order_relaxed);
  ListedWord.store(Listed | FlagBit);
  // The output may wait for a file that will never come; that file's slot is free.
  if (Awaited.load() == Listed)
    (void)Publish(Listed, SlotEnd, true);
  Readers.WakeAll();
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
  if (Paths.Full(Index, Bytes)) {
    Paths.Forget(CountOf(PrintedWord.load()));
    if (Paths.Full(Index, Bytes)) {
      WaitForPrinted(Paths.RoomFrom(Index, Bytes));
      Paths.Forget(CountOf(PrintedWord.load()));
    }
  }
  if ((TakenCount.load() & FlagBit) != 0)
    return false;
  const TCount Run = Runs.Add(Path, Index); // may run out of memory: before the file is kept
  TFileSlot& File = At(Index);
  File.Fill(std::move(Path));
  Paths.Add(Index, Bytes);
  File.Run.store(Run, std::memory_order_relaxed);
  // Counted listed before its state says so, so that no one claims a file that is not: a reader
  // may then claim it in walk order, analyse it and mark it done first, and its state stays done.
  // The output, if it waits for this very file, is woken: it analyses it itself, sooner than a
  // reader woken.
  ListedWord.store(NextCount(Index));
  (void)Publish(Index, SlotListed, true);
  CheckCounters();
  CallReaders(TReaderPool::TCaller::Walk);
  return true;
}

// Wakes a sleeping reader, or starts one, where files wait unclaimed and Caller allows.
void TReadAhead::CallReaders(TReaderPool::TCaller Caller) {
  const TCount Listed = CountOf(ListedWord.load());
  Readers.Call(Caller, Listed, Between(CountOf(TakenCount.load()), Listed));
}

void TReadAhead::ReadFiles(std::size_t Seat) {
  TakeOwnDescriptorTable();
  // A reader starts where files wait: beside those of the output, or of readers, in their folder.
  bool Waited = true;
  while (true) {
    const TCount Front = TakenCount.load();
    const TCount Listed = ListedWord.load();
    if ((Front & FlagBit) != 0)
      return;
    if (Between(Front, CountOf(Listed)) == 0) {
      if ((Listed & FlagBit) != 0)
        return;
      Readers.Idle(Listed);
      continue;
    }
    // One whose last file waited for storage takes the next in a folder with fewer such readers.
    const auto TryClaim = [this](TCount I) { return At(I).Of(I) == SlotListed && At(I).Claim(I); };
    TCount Index = Waited ? Runs.Take(Front, At(Front).Run.load(std::memory_order_relaxed),
                                      CountOf(Listed), TryClaim)
                          : NoFile;
    if (Index == NoFile) {
      if (!ClaimInTurn(Front))
        continue;
      Index = Front;
    }
    TFileSlot& File = At(Index);
    const TCount InRun = Waited ? Runs.Enter(File.Run.load(std::memory_order_relaxed)) : NoFile;
    Readers.Waits.Begin(Seat);
    File.Outcome = RunVerdictStep(Step, File.Path);
    Runs.Leave(InRun);
    Waited = Readers.Waits.End(Seat);
    File.Again = RanOutOfMemory(File.Outcome);
    (void)Publish(Index, SlotDone, false);
    // A file that waited for storage left its CPU to others: another reader may use it.
    if (Waited)
      CallReaders(TReaderPool::TCaller::Reader);
  }
}

// Claims fail from now on, and the walk, which may wait for Printed, sees the flag there; the
// readers, which wait for Listed, see it once the walk has ended.
void TReadAhead::Stop() {
  Readers.Stop();
  TakenCount.fetch_or(FlagBit);
  MovePrinted(PrintedWord.load() | FlagBit);
}

// The look-ahead; null where there is no memory for it: one file at a time needs none.
std::unique_ptr<TReadAhead> MadeReadAhead(const TVerdictStep& Step, const TLookAheadSize& Size) {
  try {
    return std::make_unique<TReadAhead>(Step, Size.Readers, Size.Bounds);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The look-ahead from the next file on, with the output on a thread of its own; null where it
// cannot start.
std::unique_ptr<TReadAhead> OutputAhead(const TVerdictStep& Step, const TLookAheadSize& Size) {
  auto Pipeline = MadeReadAhead(Step, Size);
  return Pipeline && Pipeline->StartOutput() ? std::move(Pipeline) : nullptr;
}

// In turn, until a file that the output analyses was not at hand; from the next file on, the
// look-ahead, the walk going on here.
bool PrintVerdictsInTurnUntilAWait(const TFileWalk& Walk, const TVerdictStep& Step,
                                   const TLookAheadSize& Size) {
  TOwnAnalysis Own;
  std::unique_ptr<TReadAhead> Pipeline;
  bool InTurnOnly = false; // the look-ahead could not start
  const TFileSink OnFile = [&](WideString&& Path) {
    if (Pipeline)
      return Pipeline->Add(std::move(Path));
    if (!PrintInTurn(Own, Step, Path))
      return false;
    if (!InTurnOnly && !Own.FoundAtHand()) {
      Pipeline = OutputAhead(Step, Size);
      InTurnOnly = !Pipeline;
    }
    return true;
  };
  bool Found = false;
  std::exception_ptr WalkError;
  try {
    Found = WalkAgainWhenOutOfMemory(Walk, OnFile,
                                     [&] { return Pipeline ? Pipeline->AllPrinted() : true; });
  } catch (...) {
    if (!Pipeline)
      throw;
    WalkError = std::current_exception();
  }
  return Pipeline ? Pipeline->EndWalk(Found, WalkError) : Found;
}

} // namespace

bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step, std::size_t FilesInFlight,
                        TLookAheadStart Start, std::optional<TLookAheadBounds> Bounds) {
  if (!FilesGoAhead(FilesInFlight))
    return PrintVerdictsInTurn(Walk, Step);
  TLookAheadSize Size = LookAheadSize(FilesInFlight);
  if (Bounds)
    Size.Bounds = *Bounds;
  if (Start == TLookAheadStart::AtAWait)
    return PrintVerdictsInTurnUntilAWait(Walk, Step, Size);
  const auto Pipeline = MadeReadAhead(Step, Size);
  if (const auto Found = Pipeline ? Pipeline->Run(Walk) : std::nullopt)
    return *Found;
  return PrintVerdictsInTurn(Walk, Step);
}

} // namespace padprobe
