#include "app/FolderWalk.h"

#include "app/FileVerdict.h"
#include "console/FileNames.h"
#include "console/FolderSearch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

namespace padprobe {
namespace {

// One folder's entries, kept while the targets after the first name files in the same folder:
// the shell gives one target per file, and listing the folder again for each would cost the
// square of its size. Only where the search matches names as TFoldedMask does.
class TListedFolder {
public:
  [[nodiscard]] bool Holds(const WideString& Folder) const { return Listed && Dir == Folder; }

  void List(const WideString& Folder) {
    Dir = Folder;
    Listed = true;
    Entries.clear();
    ByFoldedName.clear();
    TSearchRecW Rec;
    const TSearchGuard Guard(Rec);
    if (FindFirst(Folder + u"*", FileSearchMask | FolderSearchMask, Rec) != 0)
      return;
    do {
      Entries.push_back({Rec.Name, Rec.Attr});
    } while (FindNext(Rec) == 0);
  }

  // As ListFolder gives them, from the entries listed.
  FolderListing Give(const WideString& Mask, std::vector<WideString>* Folders,
                     const TFileSink& OnFile, const WideString& Prefix) {
    FolderListing Listing;
    const auto GiveFile = [&](const Entry& E) {
      Listing.Matched = true;
      Listing.Stopped = !OnFile(Prefix + E.Name);
      return !Listing.Stopped;
    };
    if (Mask.find_first_of(u"*?") == WideString::npos) {
      // A plain name: the entries whose folded names equal it, in the folder's order.
      if (ByFoldedName.empty() && !Entries.empty()) {
        for (std::uint32_t I = 0; I < Entries.size(); ++I)
          ByFoldedName[FoldedName(Entries[I].Name)].push_back(I);
      }
      if (const auto Hit = ByFoldedName.find(FoldedName(Mask)); Hit != ByFoldedName.end()) {
        for (const std::uint32_t I : Hit->second) {
          if ((Entries[I].Attr & FaDirectory) == 0 && !GiveFile(Entries[I]))
            return Listing;
        }
      }
    } else {
      const TFoldedMask Folded(Mask);
      for (const auto& E : Entries) {
        if ((E.Attr & FaDirectory) == 0 && Folded.Matches(E.Name) && !GiveFile(E))
          return Listing;
      }
    }
    if (Folders != nullptr) {
      for (const auto& E : Entries) {
        if (IsSubFolder(E.Name, E.Attr))
          Folders->push_back(E.Name);
      }
    }
    return Listing;
  }

private:
  struct Entry {
    WideString Name;
    std::int32_t Attr = 0;
  };

  WideString Dir;
  bool Listed = false;
  std::vector<Entry> Entries;
  // Made at the first plain name asked for.
  std::unordered_map<std::u32string, std::vector<std::uint32_t>> ByFoldedName;
};

// One folder on the way down: where it is, what is left of its sub-folders, and what the guards
// need of it.
struct Level {
  WideString Dir;
  WideString Name; // the name part carried into its sub-folders
  std::vector<WideString> SubFolders;
  std::size_t Next = 0;
  std::optional<FolderId> Id;
  bool OnPseudo = false;
};

class TWalk {
public:
  TWalk(bool GoBelow, const TFileSink& Sink, bool ManyTargets)
      : Recursive(GoBelow), OnFile(Sink), KeepListing(ManyTargets && SearchMatchesFolded) {}

  // Gives true when a file matched.
  bool Run(const WideString& Pattern) {
    bool Found = false;
    std::vector<Level> Path;
    Enter(Pattern, nullptr, Path, Found);
    while (!Path.empty() && !Stopped) {
      Level& Here = Path.back();
      if (Here.Next == Here.SubFolders.size()) {
        Path.pop_back();
        continue;
      }
      WideString SubPattern = IncludeTrailingPathDelimiter(Here.Dir + Here.SubFolders[Here.Next++]);
      SubPattern += Here.Name;
      Enter(SubPattern, &Here, Path, Found);
    }
    return Found;
  }

  [[nodiscard]] bool WasStopped() const { return Stopped; }

private:
  // Lists one folder's files and, when the walk goes below it, adds it to the path. Parent, the
  // last level of the path, is not used once the path grows.
  void Enter(const WideString& Pattern, const Level* Parent, std::vector<Level>& Path,
             bool& Found) {
    WideString P = ExpandFileName(Pattern);
    if (NamesFolder(P))
      P = IncludeTrailingPathDelimiter(P) + u"*";
    Level Here;
    Here.Dir = IncludeTrailingPathDelimiter(ExtractFilePath(P));
    Here.Name = ExtractFileName(P);

    if (Recursive) {
      Here.Id = FolderIdentity(Here.Dir);
      // A folder link that leads back into a folder being walked is not entered again.
      if (Here.Id &&
          std::any_of(Path.begin(), Path.end(), [&](const Level& L) { return L.Id == Here.Id; }))
        return;
      // Kernel pseudo file systems hold no audio, and /proc leads back to the root for every
      // process: a walk does not go down into them, though a target there is searched. A folder
      // on its parent's device lies on its parent's file system, which was asked already.
      const bool SameDevice =
          Parent != nullptr && Parent->Id && Here.Id && Parent->Id->Device == Here.Id->Device;
      Here.OnPseudo = SameDevice ? Parent->OnPseudo : OnPseudoFileSystem(Here.Dir);
      if (Parent != nullptr && Here.OnPseudo)
        return;
    }

    std::vector<WideString>* SubFolders = Recursive ? &Here.SubFolders : nullptr;
    FolderListing Listing;
    if (KeepListing && Parent == nullptr) {
      if (!Kept.Holds(Here.Dir))
        Kept.List(Here.Dir);
      Listing = Kept.Give(Here.Name, SubFolders, OnFile, Here.Dir);
    } else {
      Listing = ListFolder(P, SubFolders,
                           [&](const WideString& FileName) { return OnFile(Here.Dir + FileName); });
    }
    Stopped = Listing.Stopped;
    Found = Found || Listing.Matched;
    if (Recursive && !Stopped && !Here.SubFolders.empty())
      Path.push_back(std::move(Here));
  }

  bool Recursive;
  const TFileSink& OnFile;
  bool KeepListing;
  bool Stopped = false;
  TListedFolder Kept;
};

} // namespace

bool WalkFolders(const std::vector<WideString>& Patterns, bool Recursive, const TFileSink& OnFile) {
  TWalk Walk(Recursive, OnFile, Patterns.size() > 1);
  bool Found = false;
  for (const auto& Pattern : Patterns) {
    if (Walk.Run(Pattern))
      Found = true;
    if (Walk.WasStopped())
      break;
  }
  return Found;
}

bool ProcessFolders(const std::vector<WideString>& Patterns, bool Recursive,
                    const TVerdictStep& Step, std::size_t FilesInFlight) {
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    return WalkFolders(Patterns, Recursive, OnFile);
  };
  return PrintVerdictsAhead(Walk, Step, FilesInFlight);
}

bool ProcessFolders(const std::vector<WideString>& Patterns, bool Recursive) {
  return ProcessFolders(Patterns, Recursive, FileVerdict,
                        FilesInFlightFrom(std::getenv("PADPROBE_READERS")));
}

bool ProcessFolder(const WideString& Pattern, bool Recursive, const TVerdictStep& Step,
                   std::size_t FilesInFlight) {
  return ProcessFolders({Pattern}, Recursive, Step, FilesInFlight);
}

} // namespace padprobe
