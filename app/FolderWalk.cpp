#include "app/FolderWalk.h"

#include "app/FileVerdict.h"
#include "console/FileNames.h"
#include "console/FolderSearch.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace padprobe {
namespace {

struct WalkState {
  const TFileSink& OnFile;
  bool Recursive = false;
  bool Stopped = false;
  // The folders on the way down to the one being walked.
  std::vector<FolderId> Ancestors;
};

// Recursive on purpose, one level per folder: the depth is bounded by the platform's longest path.
// NOLINTNEXTLINE(misc-no-recursion)
bool Walk(const WideString& Pattern, bool Below, WalkState& State) {
  WideString P = ExpandFileName(Pattern);
  if (NamesFolder(P))
    P = IncludeTrailingPathDelimiter(P) + u"*";
  const WideString Dir = IncludeTrailingPathDelimiter(ExtractFilePath(P));
  const WideString Name = ExtractFileName(P);

  // Kernel pseudo file systems hold no audio, and /proc leads back to the root for every
  // process: a walk does not go down into them, though a target there is searched.
  if (Below && OnPseudoFileSystem(Dir))
    return false;
  // A folder link that leads back into a folder being walked is not entered again.
  const auto Id = FolderIdentity(Dir);
  if (Id && std::find(State.Ancestors.begin(), State.Ancestors.end(), *Id) != State.Ancestors.end())
    return false;

  // The sub-folders come whole with the listing, so a deep tree does not hold one open search
  // per level.
  std::vector<WideString> SubFolders;
  const FolderListing Listing =
      ListFolder(P, State.Recursive ? &SubFolders : nullptr,
                 [&](const WideString& FileName) { return State.OnFile(Dir + FileName); });
  State.Stopped = Listing.Stopped;
  bool Found = Listing.Matched;
  if (!State.Recursive || State.Stopped)
    return Found;
  if (Id)
    State.Ancestors.push_back(*Id);
  for (const auto& Sub : SubFolders) {
    WideString SubPattern = IncludeTrailingPathDelimiter(Dir + Sub);
    SubPattern += Name;
    if (Walk(SubPattern, true, State))
      Found = true;
    if (State.Stopped)
      break;
  }
  if (Id)
    State.Ancestors.pop_back();
  return Found;
}

} // namespace

bool WalkFolder(const WideString& Pattern, bool Recursive, const TFileSink& OnFile) {
  WalkState State{OnFile, Recursive, false, {}};
  return Walk(Pattern, false, State);
}

bool ProcessFolder(const WideString& Pattern, bool Recursive, const TVerdictStep& Step,
                   std::size_t FilesInFlight) {
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    return WalkFolder(Pattern, Recursive, OnFile);
  };
  return PrintVerdictsAhead(Walk, Step, FilesInFlight);
}

bool ProcessFolder(const WideString& Pattern, bool Recursive) {
  return ProcessFolder(Pattern, Recursive, FileVerdict,
                       FilesInFlightFrom(std::getenv("PADPROBE_READERS")));
}

} // namespace padprobe
