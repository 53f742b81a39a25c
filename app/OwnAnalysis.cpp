#include "app/OwnAnalysis.h"

#include "console/BeforeStorageWait.h"
#include "console/FileNames.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <string_view>

namespace padprobe {

FileOutcome TOwnAnalysis::Run(const TVerdictStep& Step, const WideString& Path) {
  const auto Delimiter = std::find_if(Path.rbegin(), Path.rend(), IsPathDelimiter);
  const std::u16string_view Folder(Path.data(), static_cast<std::size_t>(Path.rend() - Delimiter));
  if (!FoundAtHand || Folder != AtHandFolder)
    FlushLines();
  const TBeforeStorageWait Lines(FlushLines);
  FileOutcome Outcome = RunVerdictStep(Step, Path);
  FoundAtHand = Lines.OpenedAtHand() && !Lines.Ran();
  if (FoundAtHand)
    AtHandFolder.assign(Folder);
  return Outcome;
}

} // namespace padprobe
