#include "app/OwnAnalysis.h"

#include "console/BeforeStorageWait.h"
#include "console/FileNames.h"
#include "console/WideConsole.h"

#include <string_view>

namespace padprobe {

FileOutcome TOwnAnalysis::Run(const TVerdictStep& Step, const WideString& Path) {
  // Only where "/" is the one delimiter is a file ever found at hand: Windows has no open that
  // asks only for what is at hand.
  const std::size_t Delimiter = Path.rfind(PathDelimiter);
  const std::u16string_view Folder(Path.data(), Delimiter == WideString::npos ? 0 : Delimiter + 1);
  if (!AtHand || Folder != AtHandFolder)
    FlushLines();
  const TBeforeStorageWait Lines(FlushLines);
  FileOutcome Outcome = RunVerdictStep(Step, Path);
  AtHand = Lines.OpenedAtHand() && !Lines.Ran();
  if (AtHand)
    AtHandFolder.assign(Folder);
  return Outcome;
}

} // namespace padprobe
