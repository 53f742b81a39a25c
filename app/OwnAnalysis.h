#pragma once
// The output's own analysis of a file, with the lines it has gathered. They go out first where
// the file may wait for storage: in a folder where the output has not yet found a file at hand
// (a new folder, or one whose last file waited, or lay where each request is a round trip). In a
// folder whose last file it found at hand they stay gathered, and go out only where a call of the
// analysis would wait (TBeforeStorageWait): a warm folder costs one write, not one a file.

#include "app/FileRecord.h"
#include "console/WideText.h"

namespace padprobe {

class TOwnAnalysis {
public:
  FileOutcome Run(const TVerdictStep& Step, const WideString& Path);
  // The last file ran opened at hand, and no call of its analysis would have waited.
  [[nodiscard]] bool FoundAtHand() const { return AtHand; }

private:
  bool AtHand = false;
  WideString AtHandFolder; // the folder of the last file, while AtHand
};

} // namespace padprobe
