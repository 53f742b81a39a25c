#pragma once
// Where a reader that waits for storage takes its next file: in the folder of the look-ahead
// with the fewest such readers, so that a server that answers one lookup at a time per folder
// has every folder's queue busy, not one folder's long. A run is a folder's files that follow
// each other in walk order; the walk numbers them. A choice is only a hint: who gets a file is
// settled by its slot's state alone, and a file passed over here is still claimed in walk order.

#include "app/FileCount.h"
#include "console/FileNames.h"
#include "console/WideText.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace padprobe {

class TFolderRuns {
public:
  // Files: the look-ahead's, a power of 2; no more runs than that have files in the ring.
  explicit TFolderRuns(std::size_t Files) : Runs(Files), Mask(static_cast<TCount>(Files - 1)) {}

  // The walk, before it counts file File listed: gives the file's run, a new one where the
  // folder changes.
  TCount Add(std::u16string_view Path, TCount File) {
    // The walk lists a file no faster than this, so it is inline: the last folder compared at
    // once, only the rest looked through (warm, 30,000 files on 15 CPUs: 23.2 ms with this a call
    // away, 19.8 inline, 19.4 with no look at all).
    const TCount Run = LastRun.load(std::memory_order_relaxed);
    if (Run != NoFile && Path.size() > Folder.size() &&
        std::memcmp(Path.data(), Folder.data(), Folder.size() * sizeof(char16_t)) == 0 &&
        Path.find(Delimiter, Folder.size()) == std::u16string_view::npos)
      return Run;
    return Begin(Path, File);
  }

  // A reader: the first unclaimed file of the run, among the few from FrontRun (that of Front,
  // the first file not claimed in walk order) on, with the fewest readers in it, files from Front
  // and before Listed only; TryClaim(File) claims a file or fails. Gives the file claimed, or
  // NoFile.
  template <class F>
  TCount Take(TCount Front, TCount FrontRun, TCount Listed, F TryClaim);
  // A reader that waits for storage is in run Run from its claim there to its file's end; Enter
  // gives Run, for Leave, which passes over NoFile.
  TCount Enter(TCount Run) {
    At(Run).Readers.fetch_add(1, std::memory_order_relaxed);
    return Run;
  }
  void Leave(TCount Run) {
    if (Run != NoFile)
      At(Run).Readers.fetch_sub(1, std::memory_order_relaxed);
  }

private:
  // Runs looked at beyond the front's: enough for the folders a look-ahead spans at once.
  static constexpr TCount MostRunsAhead = 32;
  // Each written by the walk at its run's start, and by readers as they claim (Next, Readers).
  struct TRun {
    std::atomic<TCount> First = 0;
    std::atomic<TCount> Next = 0; // no file of the run before it is unclaimed
    std::atomic<TCount> Readers = 0;
  };
  TRun& At(TCount Run) { return Runs[Run & Mask]; }
  TCount Begin(std::u16string_view Path, TCount File);
  TCount Fewest(TCount FrontRun, TCount Listed);

  std::vector<TRun> Runs;
  const TCount Mask;
  std::atomic<TCount> LastRun = NoFile; // written at each new folder only
  // The walk's own.
  WideString Folder; // the last file's, up to its last delimiter
  const char16_t Delimiter = PathDelimiter;
};

template <class F>
TCount TFolderRuns::Take(TCount Front, TCount FrontRun, TCount Listed, F TryClaim) {
  const TCount Run = Fewest(FrontRun, Listed);
  if (Run == NoFile)
    return NoFile;
  const TCount From = At(Run).Next.load();
  const TCount End = Run == LastRun.load() ? Listed : At(NextCount(Run)).First.load();
  if (Between(From, End) > Mask) // the ring has turned while it looked
    return NoFile;
  // Files before Front are claimed: the front's run is looked through from there.
  const TCount Start = Between(From, Front) < Between(From, End) ? Front : From;
  for (TCount File = Start; File != End; File = NextCount(File)) {
    if (TryClaim(File)) {
      TCount Seen = From;
      At(Run).Next.compare_exchange_strong(Seen, NextCount(File));
      return File;
    }
  }
  TCount Seen = From;
  At(Run).Next.compare_exchange_strong(Seen, End);
  return NoFile;
}

} // namespace padprobe
