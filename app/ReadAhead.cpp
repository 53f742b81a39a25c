#include "app/ReadAhead.h"

#include "console/WideConsole.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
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

FileOutcome RunVerdictStep(const TVerdictStep& Step, const WideString& Path) {
  FileOutcome Outcome;
  try {
    Outcome.Verdict = Step(Path);
  } catch (...) {
    Outcome.Error = std::current_exception();
  }
  return Outcome;
}

void PrintOutcome(const FileOutcome& Outcome) {
  try {
    if (Outcome.Error)
      std::rethrow_exception(Outcome.Error);
    PrintLine(Widen(Outcome.Verdict));
  } catch (const std::exception& Error) {
    PrintError(Error);
  }
  PrintLine(u"");
}

namespace {

// The files between the walk and the output: a ring of slots in walk order. The walk fills the
// slot after the last, the readers take the slots in order, in runs, and fill in the outcome,
// and the output prints and empties the first. One lock guards the counters; a slot's path and
// outcome are read and written outside it by whoever the counters say owns the slot, and its
// Done flag hands the outcome to the output without the lock unless the output waits for it.
class TReadAhead {
public:
  TReadAhead(const TVerdictStep& VerdictStep, std::size_t FilesInFlight)
      : Step(VerdictStep), ReaderLimit(FilesInFlight), Slots(FilesInFlight * 4) {}
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;
  ~TReadAhead() { StopAndJoin(); }

  // Empty when the threads could not start; then nothing was printed.
  std::optional<bool> Run(const TFileWalk& Walk);

private:
  struct Slot {
    WideString Path;
    FileOutcome Outcome;
    std::atomic<bool> Done = false;
  };

  // A run of files the walk found while others held the lock goes into the ring at once; a
  // reader takes at most this many files at once.
  static constexpr std::size_t RunLimit = 8;

  void WalkAhead(const TFileWalk& Walk);
  bool Add(WideString&& Path);
  bool MoveIntoRing(std::unique_lock<std::mutex>& Guard);
  void CallReader();
  void ReadFiles();
  void WaitUntilDone(std::uint64_t Index);
  void Release(std::uint64_t Printed);
  void StopAndJoin() noexcept;

  Slot& At(std::uint64_t Index) { return Slots[Index % Slots.size()]; }

  const TVerdictStep& Step;
  std::size_t ReaderLimit;
  std::vector<Slot> Slots;
  std::vector<WideString> Unlisted; // the walk's own: found, not yet in the ring

  std::mutex Lock;
  std::condition_variable Room;     // the walk waits for free slots
  std::condition_variable Work;     // the readers wait for a listed file
  std::condition_variable Progress; // the output waits for a listed file or the walk's end
  std::uint64_t First = 0;          // the slots before it are free
  std::uint64_t Taken = 0;          // the next file for a reader
  std::uint64_t Listed = 0;         // one past the last file listed
  std::size_t IdleReaders = 0;
  std::size_t Wakes = 0; // readers woken that have not yet run
  bool WalkWaits = false;
  bool OutputWaits = false;
  bool WalkEnded = false;
  // Read under the lock by those who wait, and between files by readers without it.
  std::atomic<bool> Stopping = false;
  static constexpr std::uint64_t NoFile = ~std::uint64_t{0};
  std::atomic<std::uint64_t> WaitedFor = NoFile; // the file the output waits for
  bool Found = false;
  std::exception_ptr WalkError;

  std::thread Walker;
  std::vector<std::thread> Readers;
};

std::optional<bool> TReadAhead::Run(const TFileWalk& Walk) {
  try {
    // The first reader starts before the walk, so every listed file has a reader.
    Readers.emplace_back([this] { ReadFiles(); });
    Walker = std::thread([this, &Walk] { WalkAhead(Walk); });
  } catch (const std::system_error&) {
    StopAndJoin();
    return std::nullopt;
  }
  std::uint64_t Next = 0;  // the file whose lines come next
  std::uint64_t Known = 0; // the files known to be listed
  bool Open = true;
  while (Open) {
    if (Next == Known) {
      std::unique_lock Guard(Lock);
      Release(Next);
      while (Next == Listed && !WalkEnded) {
        OutputWaits = true;
        Progress.wait(Guard);
      }
      Known = Listed;
      if (Next == Known)
        break;
    }
    Slot& File = At(Next);
    // The path is out before any wait for the file, so a file that stalls shows which it is.
    PrintLine(File.Path);
    if (!File.Done.load(std::memory_order_acquire)) {
      bool Mine = false;
      {
        const std::lock_guard Guard(Lock);
        Mine = Taken == Next;
        if (Mine)
          ++Taken;
      }
      // No reader has it yet: analysing it here is sooner than waking one and waiting for it.
      if (Mine) {
        File.Outcome = RunVerdictStep(Step, File.Path);
      } else {
        WaitUntilDone(Next);
      }
    }
    PrintOutcome(File.Outcome);
    File.Path = WideString();
    File.Outcome = FileOutcome();
    File.Done.store(false, std::memory_order_relaxed);
    ++Next;
    Open = !OutputClosed();
    // Slots go back to the walk in runs, so it is not woken for each one.
    if (Next - First >= Slots.size() / 4) {
      const std::lock_guard Guard(Lock);
      Release(Next);
    }
  }
  StopAndJoin();
  if (WalkError)
    std::rethrow_exception(WalkError);
  return Found;
}

void TReadAhead::WaitUntilDone(std::uint64_t Index) {
  Slot& File = At(Index);
  std::unique_lock Guard(Lock);
  WaitedFor.store(Index);
  while (!File.Done.load())
    Progress.wait(Guard);
  WaitedFor.store(NoFile);
}

// Called with the lock held.
void TReadAhead::Release(std::uint64_t Printed) {
  First = Printed;
  if (WalkWaits && Listed - First <= Slots.size() / 2) {
    WalkWaits = false;
    Room.notify_one();
  }
}

void TReadAhead::WalkAhead(const TFileWalk& Walk) {
  bool Matched = false;
  std::exception_ptr Error;
  try {
    Matched = Walk([this](WideString&& Path) { return Add(std::move(Path)); });
  } catch (...) {
    Error = std::current_exception();
  }
  // The files found before the walk ended, also by an error, are printed before its error.
  std::unique_lock Guard(Lock);
  try {
    MoveIntoRing(Guard);
  } catch (...) {
    if (!Error)
      Error = std::current_exception();
  }
  Found = Matched;
  WalkError = Error;
  WalkEnded = true;
  Progress.notify_one();
}

bool TReadAhead::Add(WideString&& Path) {
  Unlisted.push_back(std::move(Path));
  std::unique_lock Guard(Lock, std::try_to_lock);
  if (!Guard.owns_lock()) {
    if (Unlisted.size() < RunLimit)
      return true;
    Guard.lock();
  }
  return MoveIntoRing(Guard);
}

// Gives false once the run is stopping.
bool TReadAhead::MoveIntoRing(std::unique_lock<std::mutex>& Guard) {
  for (auto& Path : Unlisted) {
    while (!Stopping && Listed - First == Slots.size()) {
      WalkWaits = true;
      Room.wait(Guard);
    }
    if (Stopping)
      return false;
    At(Listed).Path = std::move(Path);
    ++Listed;
    CallReader();
  }
  Unlisted.clear();
  if (OutputWaits) {
    OutputWaits = false;
    Progress.notify_one();
  }
  return !Stopping;
}

// Another reader is woken, or started, only when more files wait than readers are busy: on a
// fast disk a few readers keep up, on slow storage the waiting files call up all of them. A
// reader woken but not yet running counts as busy, or a quick walk would wake the same one for
// every file.
void TReadAhead::CallReader() {
  const std::size_t Busy = Readers.size() - IdleReaders + Wakes;
  if (Listed - Taken <= Busy)
    return;
  if (IdleReaders > Wakes) {
    ++Wakes;
    Work.notify_one();
  } else if (Readers.size() < ReaderLimit) {
    try {
      Readers.emplace_back([this] { ReadFiles(); });
    } catch (const std::system_error&) {
      // One that cannot start leaves the work to those that did.
      ReaderLimit = Readers.size();
    }
  }
}

void TReadAhead::ReadFiles() {
  std::unique_lock Guard(Lock);
  while (true) {
    ++IdleReaders;
    while (!Stopping && Taken == Listed) {
      Work.wait(Guard);
      // Each return from the wait uses up a wake, also when another reader or the output
      // took the file first.
      if (Wakes > 0)
        --Wakes;
    }
    --IdleReaders;
    if (Stopping)
      return;
    // A share of what waits, so that the files spread over the readers.
    const std::uint64_t Share = (Listed - Taken) / ReaderLimit;
    const std::uint64_t Begin = Taken;
    Taken += std::clamp<std::uint64_t>(Share, 1, RunLimit);
    const std::uint64_t End = Taken;
    Guard.unlock();
    // A reader stopped in its run leaves the rest: nothing will print it.
    for (std::uint64_t Index = Begin; Index < End && !Stopping.load(std::memory_order_relaxed);
         ++Index) {
      Slot& File = At(Index);
      File.Outcome = RunVerdictStep(Step, File.Path);
      File.Done.store(true);
      // The output says which file it waits for before it looks at that file's flag, so one of
      // the two sees the other's store.
      if (WaitedFor.load() == Index) {
        const std::lock_guard Waking(Lock);
        Progress.notify_one();
      }
    }
    Guard.lock();
  }
}

void TReadAhead::StopAndJoin() noexcept {
  {
    const std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Room.notify_all();
  Work.notify_all();
  if (Walker.joinable())
    Walker.join();
  // The walk has ended, so no reader is added any more.
  for (auto& Reader : Readers) {
    if (Reader.joinable())
      Reader.join();
  }
}

} // namespace

bool PrintVerdictsInTurn(const TFileWalk& Walk, const TVerdictStep& Step) {
  return Walk([&Step](WideString&& Path) {
    PrintLine(Path);
    PrintOutcome(RunVerdictStep(Step, Path));
    return !OutputClosed();
  });
}

bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step,
                        std::size_t FilesInFlight) {
  if (FilesInFlight > 1) {
    TReadAhead Pipeline(Step, FilesInFlight);
    if (const auto Found = Pipeline.Run(Walk))
      return *Found;
  }
  return PrintVerdictsInTurn(Walk, Step);
}

} // namespace padprobe
