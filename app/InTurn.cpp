#include "app/InTurn.h"

#include "console/WideConsole.h"

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

namespace padprobe {
namespace {

// A walk that ran out of memory is run again, once there is room, this often.
constexpr int WalkRetries = 3;

} // namespace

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

bool WalkAgainWhenOutOfMemory(const TFileWalk& Walk, const TFileSink& OnFile,
                              const std::function<bool()>& BeforeAgain) {
  std::uint64_t Given = 0; // over all runs
  std::exception_ptr SinkError;
  for (int Run = 0;; ++Run) {
    const std::uint64_t Before = Given;
    std::uint64_t Seen = 0;
    try {
      const bool Found = Walk([&](WideString&& Path) {
        if (Seen++ < Before)
          return true;
        try {
          const bool GoOn = OnFile(std::move(Path));
          ++Given;
          return GoOn;
        } catch (...) {
          SinkError = std::current_exception();
          return false;
        }
      });
      if (SinkError)
        std::rethrow_exception(SinkError);
      return Found;
    } catch (const std::bad_alloc&) {
      if (SinkError || Run == WalkRetries || !BeforeAgain())
        throw;
    }
  }
}

bool PrintInTurn(TOwnAnalysis& Own, const TVerdictStep& Step, const WideString& Path) {
  PrintRecordStart(Path);
  PrintRecordEnd(Path, Own.Run(Step, Path));
  return !OutputClosed();
}

bool PrintVerdictsInTurn(const TFileWalk& Walk, const TVerdictStep& Step) {
  // Nothing is in flight: a walk out of memory may run again at once.
  TOwnAnalysis Own;
  return WalkAgainWhenOutOfMemory(
      Walk, [&](WideString&& Path) { return PrintInTurn(Own, Step, Path); }, [] { return true; });
}

} // namespace padprobe
