#include "app/FolderRuns.h"

#include "console/FileNames.h"

#include <algorithm>
#include <cstring>

namespace padprobe {

TCount TFolderRuns::Begin(std::u16string_view Path, TCount File) {
  const TCount Run = LastRun.load(std::memory_order_relaxed);
  while (!Path.empty() && !IsPathDelimiter(Path.back()))
    Path.remove_suffix(1);
  if (Run != NoFile && Path == Folder)
    return Run;
  // Only here a copy, which keeps its room for the next folder.
  Folder.assign(Path);
  const TCount Next = NextCount(Run);
  At(Next).First.store(File);
  At(Next).Next.store(File);
  LastRun.store(Next);
  return Next;
}

// The run with files left unclaimed and the fewest readers, the first of those on a tie; NoFile
// when none has files left.
TCount TFolderRuns::Fewest(TCount FrontRun, TCount Listed) {
  const TCount Last = LastRun.load();
  const TCount Ahead = std::min(Between(FrontRun, Last), MostRunsAhead);
  if (Between(FrontRun, Last) > Mask) // the ring has turned while it looked
    return NoFile;
  TCount Best = NoFile;
  TCount BestReaders = NoFile;
  for (TCount Step = 0, Run = FrontRun; Step <= Ahead; ++Step, Run = NextCount(Run)) {
    const TCount End = Run == Last ? Listed : At(NextCount(Run)).First.load();
    if (At(Run).Next.load() == End)
      continue;
    const TCount Readers = At(Run).Readers.load(std::memory_order_relaxed);
    if (Readers < BestReaders) {
      Best = Run;
      BestReaders = Readers;
    }
  }
  return Best;
}

} // namespace padprobe
