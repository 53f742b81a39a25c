#pragma once
// Files one at a time, in walk order, and the walk run again when it runs out of memory, which the
// look-ahead does too.

#include "app/FileRecord.h"
#include "app/OwnAnalysis.h"
#include "console/WideText.h"

#include <functional>

namespace padprobe {

// Takes the full path of each file in walk order; gives false to end the walk.
using TFileSink = std::function<bool(WideString&& Path)>;
// A walk that gives its files to a sink; gives true when any file matched.
using TFileWalk = std::function<bool(const TFileSink& OnFile)>;

// Runs the walk. One that runs out of memory is run again, a few times, once BeforeAgain has made
// room (it gives false when the run is stopping), and passes over the files it gave before; the
// last run's error, or what it gave, is the outcome. A file counts as given once the sink has
// taken it: an error of the sink's own passes on at once.
bool WalkAgainWhenOutOfMemory(const TFileWalk& Walk, const TFileSink& OnFile,
                              const std::function<bool()>& BeforeAgain);

// Whether the verdict step ran out of memory.
[[nodiscard]] bool RanOutOfMemory(const FileOutcome& Outcome);

// Prints one file's path, verdict and blank line, the file analysed here by Own; gives false once
// the output's reader has gone.
bool PrintInTurn(TOwnAnalysis& Own, const TVerdictStep& Step, const WideString& Path);

// Prints each file's path, verdict and blank line as the walk gives it, one file at a time.
// Stops early when the output's reader has gone. A walk that runs out of memory is run again
// (passing over the files it gave), a few times. Gives what the walk gave.
bool PrintVerdictsInTurn(const TFileWalk& Walk, const TVerdictStep& Step);

} // namespace padprobe
