#include "app/FolderWalk.h"

#include "app/FileVerdict.h"
#include "console/FileAttributes.h"
#include "console/FileNames.h"
#include "console/FoldedMask.h"
#include "console/FolderListing.h"
#include "console/FolderSearch.h"
#include "console/NameMatch.h"
#include "console/OpenFolder.h"
#include "console/ResourceLimits.h"
#include "console/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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
                     const std::function<bool(const WideString& Name)>& OnFile) {
    FolderListing Listing;
    const auto GiveFile = [&](const Entry& E) { return Listing.Gave(OnFile(E.Name)); };
    if (!HoldsWildcard(Mask)) {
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

// What the walk's guards need of a folder: its identity and whether it lies on a pseudo file
// system; and whether requests to its file system are dear. A sub-folder is looked at with its
// parent's.
struct TFolderPlace {
  std::optional<FolderId> Id;
  bool OnPseudo = false;
  bool Dear = false;
};

// What the walk finds out of a folder before it hands on its files.
struct TFolderLook {
  WideString Pattern; // expanded, with the name part
  WideString Dir;
  WideString Name; // the name part carried into its sub-folders
  TFolderPlace Place;
  // With Recursive: the folder, opened once, which its place is taken of and which is listed,
  // so that nothing swapped in after it was looked at is listed. Closed once listed.
  TOpenFolder Folder;
};

// Whether the folders of each device seen lie on a pseudo file system: the walk asks the system
// once per device, not once per target. What a request costs there is kept where the files' opens
// keep it (RequestCostOf).
using TDeviceKinds = std::vector<std::pair<std::uint64_t, bool>>;

// The expanded pattern, its folder and name part, and with Recursive the folder opened and its
// place. Parent: the place of the folder it lies in, for a sub-folder; Kinds: what is known of the
// devices, for a target.
TFolderLook LookAt(const WideString& Pattern, bool Recursive, const TFolderPlace* Parent,
                   TDeviceKinds* Kinds = nullptr) {
  TFolderLook Look;
  Look.Pattern = ExpandFileName(Pattern);
  if (NamesFolder(Look.Pattern))
    Look.Pattern = IncludeTrailingPathDelimiter(Look.Pattern) + u"*";
  Look.Dir = IncludeTrailingPathDelimiter(ExtractFilePath(Look.Pattern));
  Look.Name = ExtractFileName(Look.Pattern);
  if (Recursive && Look.Folder.Open(Look.Dir) == 0) {
    TFolderPlace& Place = Look.Place;
    Place.Id = Look.Folder.Identity();
    // Kernel pseudo file systems hold no audio, and /proc leads back to the root for every
    // process: a walk does not go down into them, though a target there is searched. A folder
    // on its parent's device lies on its parent's file system, which was asked already.
    const bool SameDevice =
        Parent != nullptr && Parent->Id && Place.Id && Parent->Id->Device == Place.Id->Device;
    if (SameDevice) {
      Place.OnPseudo = Parent->OnPseudo;
    } else if (Kinds != nullptr && Place.Id) {
      const auto Known = std::find_if(Kinds->begin(), Kinds->end(), [&](const auto& Kind) {
        return Kind.first == Place.Id->Device;
      });
      if (Known != Kinds->end()) {
        Place.OnPseudo = Known->second;
      } else {
        Place.OnPseudo = Look.Folder.OnPseudoFileSystem();
        Kinds->emplace_back(Place.Id->Device, Place.OnPseudo);
      }
    } else {
      Place.OnPseudo = Look.Folder.OnPseudoFileSystem();
    }
    Place.Dear = SameDevice
                     ? Parent->Dear
                     : Place.Id && Look.Folder.RequestCost(Place.Id->Device) == TRequestCost::Dear;
  }
  return Look;
}

// A sub-folder listed ahead of the walk, by one of the listers: while the walk hands on one
// folder's files, the folders after it are being listed, several at once.
struct TListingJob {
  enum class TState { Waiting, Running, Done, Withdrawn };

  WideString Pattern;
  TFolderPlace Parent;
  std::size_t Depth = 0; // of its parent in the walk's path
  TState State = TState::Waiting;
  // Set once Done: whole when the lister could list it (no want of memory, not too many files).
  bool Whole = false;
  TFolderLook Look;
  // The file names one after another, and where each ends: a folder's names cost the walk, which
  // frees them, two blocks and not one each.
  WideString FileNames;
  std::vector<std::size_t> FileNameEnds;
  std::vector<WideString> SubFolders;
};

// A listing held ahead takes at most as many file names as the look-ahead holds files; a larger
// folder is listed by the walk itself, as it hands the files on.
constexpr std::size_t MostNamesAhead = MaxFilesListedAhead;
// Listings done and not yet taken by the walk, at most. Of one folder's sub-folders, the listings
// of half as many are asked for ahead of the walk: a folder of many thousands of sub-folders
// costs no job for each, and those of the sub-folder entered next find room (200 folders of 5
// files, 10 in each of 20, behind FUSE at 5 ms: 1.18 s asking 16, 0.69 asking 8).
constexpr std::size_t MostListingsAhead = 16;
constexpr std::size_t ListingsAskedPerFolder = MostListingsAhead / 2;

// The listers and the sub-folders they are to list, nearest in walk order first. One lister
// starts with the first folder below, and the others at the first folder on storage where each
// request is dear: on a local disk or a warm cache more would only take turns with the walk
// (10,000 warm files in 100 folders on 15 CPUs: 8.9 ms with one, 11.3 with two, 23.5 with eight;
// on 2 CPUs, the others started when the walk had waited 150 us for a listing: 28.7 ms against
// 26.1). The walk waits for a listing only while a lister is at work on it, and lists a folder
// no lister has taken itself.
class TListingAhead {
public:
  // Only a walk that goes below lists sub-folders. Listers: at most.
  explicit TListingAhead(std::size_t Listers) : Threads(Listers) { StartUpTo(1); }
  TListingAhead(const TListingAhead&) = delete;
  TListingAhead& operator=(const TListingAhead&) = delete;
  ~TListingAhead() {
    {
      const std::lock_guard Guard(Lock);
      Stopping = true;
    }
    Changed.notify_all();
    for (auto& Thread : Threads)
      Thread.Join();
  }

  // Asks for the listing of Jobs, sub-folders of the deepest folder of the walk's path, which the
  // walk enters in their order. Of a folder just entered, they go on top of those asked for
  // before; else they come after the folder's sub-folders asked for before, which are on top (no
  // deeper folder has a job waiting: every sub-folder asked for is entered before its parent is
  // left).
  void Ask(std::span<const std::unique_ptr<TListingJob>> Jobs, bool NewFolder) {
    if (Jobs.empty())
      return;
    {
      const std::lock_guard Guard(Lock);
      std::size_t At = Stack.size();
      while (!NewFolder && At > 0 && Stack[At - 1]->Depth == Jobs.front()->Depth)
        --At;
      // Nearest last, as the stack keeps them.
      const auto Room =
          Stack.insert(Stack.begin() + static_cast<std::ptrdiff_t>(At), Jobs.size(), nullptr);
      std::transform(Jobs.rbegin(), Jobs.rend(), Room,
                     [](const std::unique_ptr<TListingJob>& Job) { return Job.get(); });
    }
    Changed.notify_all();
  }

  // The job's listing once a lister has made it; false when none had taken it, which it no
  // longer will, or when the lister could not list it whole.
  bool Take(TListingJob& Job) {
    std::unique_lock Guard(Lock);
    if (Job.State == TListingJob::TState::Waiting) {
      // Out of the stack, where it would outlive its level. The walk takes the nearest job, which
      // is on top.
      if (const auto At = std::find(Stack.rbegin(), Stack.rend(), &Job); At != Stack.rend())
        Stack.erase(std::next(At).base());
      Job.State = TListingJob::TState::Withdrawn;
      return false;
    }
    Changed.wait(Guard, [&] { return Job.State == TListingJob::TState::Done; });
    --Ready;
    Job.State = TListingJob::TState::Withdrawn;
    Guard.unlock();
    Changed.notify_all();
    return Job.Whole;
  }

  // Starts listers up to Count of them in all, as far as they can start. Only the walk calls it.
  void StartUpTo(std::size_t Count) {
    for (; Started < std::min(Count, Threads.size()); ++Started) {
      if (!Threads[Started].Start([this] { ListFolders(); }, SmallStack))
        break;
    }
  }

private:
  void ListFolders() noexcept {
    std::unique_lock Guard(Lock);
    while (true) {
      if (Stopping)
        return;
      if (Stack.empty() || Ready + Running >= MostListingsAhead) {
        Changed.wait(Guard);
        continue;
      }
      TListingJob& Job = *Stack.back();
      Stack.pop_back();
      Job.State = TListingJob::TState::Running;
      ++Running;
      Guard.unlock();
      List(Job);
      Guard.lock();
      --Running;
      ++Ready;
      Job.State = TListingJob::TState::Done;
      Changed.notify_all();
    }
  }

  static void List(TListingJob& Job) noexcept {
    try {
      Job.Look = LookAt(Job.Pattern, true, &Job.Parent);
      if (Job.Look.Place.OnPseudo) {
        Job.Whole = true; // not entered: nothing to list
        return;
      }
      bool TooMany = false;
      const FolderListing Listing = ListFolder(
          Job.Look.Folder, Job.Look.Name, &Job.SubFolders, [&](const WideString& FileName) {
            TooMany = Job.FileNameEnds.size() == MostNamesAhead;
            if (!TooMany) {
              Job.FileNames += FileName;
              Job.FileNameEnds.push_back(Job.FileNames.size());
            }
            return !TooMany;
          });
      // A search that failed is the walk's to make again, with what it would have found.
      Job.Whole = !TooMany && !Listing.Failed;
    } catch (...) {
      Job.Whole = false;
    }
    // A listing held ahead holds no descriptor.
    Job.Look.Folder.Close();
    if (!Job.Whole) {
      Job.FileNames = {};
      Job.FileNameEnds = {};
      Job.SubFolders = {};
    }
  }

  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TListingJob*> Stack; // those waiting, nearest last
  std::size_t Running = 0;
  std::size_t Ready = 0; // done and not yet taken
  bool Stopping = false;
  std::size_t Started = 0;      // the walk's
  std::vector<TThread> Threads; // last: they end first
};

// One folder on the way down: where it is, what is left of its sub-folders, and what the guards
// need of it.
struct Level {
  WideString Dir;
  WideString Name; // the name part carried into its sub-folders
  std::vector<WideString> SubFolders;
  // Beside the first sub-folders, their listings asked for ahead, while listers run; each goes
  // once its sub-folder is entered.
  std::vector<std::unique_ptr<TListingJob>> Listings;
  std::size_t Next = 0;
  TFolderPlace Place;

  // The pattern its I-th sub-folder is walked with.
  [[nodiscard]] WideString SubFolderPattern(std::size_t I) const {
    return IncludeTrailingPathDelimiter(Dir + SubFolders[I]) + Name;
  }
};

// The walk of the targets in turn, with one set of listers for them all, started at the first
// folder that has sub-folders to list.
class TTargetWalk {
public:
  TTargetWalk(bool GoBelow, const TFileSink& Sink, bool ManyTargets, std::size_t Listers)
      : Recursive(GoBelow), OnFile(Sink), KeepListing(ManyTargets && SearchMatchesFolded),
        ListersAhead(GoBelow ? Listers : 0) {}

  // Gives true when a file matched.
  bool Run(const TWalkTarget& Target) {
    bool Found = false;
    WideString Pattern = Target.Pattern;
    Literal.reset();
    if (Target.Exact) {
      // The entry as it stands: no listing, and no look at it beyond the driver's.
      FilePath.assign(Target.Pattern);
      Stopped = !OnFile(std::move(FilePath));
      if (!Recursive || Stopped)
        return true;
      // Below its folder, its plain name with letter case ignored; its own folder's other files
      // are passed over.
      const WideString Name = ExtractFileName(Target.Pattern);
      if (HoldsWildcard(Name))
        Literal.emplace(TLiteralMatch{TLiteralName(Name), CandidateMask(Name)});
      Pattern = ExtractFilePath(Target.Pattern) + (Literal ? Literal->Mask : Name);
      Found = true;
    }
    std::vector<Level> Path;
    // A walk that stops early, or on an error, leaves jobs: none may be in a lister's hands when
    // they go.
    const TJobsTakenBack TakenBack{Ahead, Path};
    PassOverFiles = Target.Exact;
    Enter(Pattern, nullptr, nullptr, Path, Found);
    PassOverFiles = false;
    while (!Path.empty() && !Stopped) {
      Level& Here = Path.back();
      if (Here.Next == Here.SubFolders.size()) {
        Path.pop_back();
        continue;
      }
      const std::size_t I = Here.Next++;
      const std::size_t Depth = Path.size() - 1;
      if (Ahead)
        AskAhead(Here, Depth, *Ahead, I + ListingsAskedPerFolder, false);
      TListingJob* Job = I < Here.Listings.size() ? Here.Listings[I].get() : nullptr;
      Enter(Job != nullptr ? Job->Pattern : Here.SubFolderPattern(I), &Here, Job, Path, Found);
      if (Job != nullptr)
        Path[Depth].Listings[I].reset();
    }
    return Found;
  }

  [[nodiscard]] bool WasStopped() const { return Stopped; }

private:
  struct TJobsTakenBack {
    std::optional<TListingAhead>& Ahead;
    std::vector<Level>& Path;
    TJobsTakenBack(std::optional<TListingAhead>& Listers, std::vector<Level>& Levels)
        : Ahead(Listers), Path(Levels) {}
    TJobsTakenBack(const TJobsTakenBack&) = delete;
    TJobsTakenBack& operator=(const TJobsTakenBack&) = delete;
    ~TJobsTakenBack() {
      if (!Ahead)
        return;
      for (auto& Left : Path) {
        for (auto& Job : Left.Listings) {
          if (Job)
            (void)Ahead->Take(*Job);
        }
      }
    }
  };

  // Lists one folder's files and, when the walk goes below it, adds it to the path. Parent, the
  // last level of the path, is not used once the path grows. Job: its listing asked for ahead.
  void Enter(const WideString& Pattern, const Level* Parent, TListingJob* Job,
             std::vector<Level>& Path, bool& Found) {
    const bool Listed = Job != nullptr && Ahead && Ahead->Take(*Job);
    TFolderLook Look = Listed              ? std::move(Job->Look)
                       : Parent != nullptr ? LookAt(Pattern, Recursive, &Parent->Place)
                                           : LookAt(Pattern, Recursive, nullptr, &DeviceKinds);
    Level Here;
    Here.Dir = std::move(Look.Dir);
    Here.Name = std::move(Look.Name);
    Here.Place = Look.Place;

    if (Recursive) {
      const std::optional<FolderId>& Id = Here.Place.Id;
      // A folder link that leads back into a folder being walked is not entered again.
      if (Id &&
          std::any_of(Path.begin(), Path.end(), [&](const Level& L) { return L.Place.Id == Id; }))
        return;
      if (Parent != nullptr && Here.Place.OnPseudo)
        return;
    }

    std::vector<WideString>* SubFolders = Recursive ? &Here.SubFolders : nullptr;
    const auto GiveFile = [&](std::u16string_view FileName) {
      if (PassesOver(FileName, Here.Name))
        return true;
      FilePath.assign(Here.Dir).append(FileName);
      return OnFile(std::move(FilePath));
    };
    FolderListing Listing;
    if (Listed) {
      (void)GiveGathered(Job->FileNames, Job->FileNameEnds,
                         [&](std::u16string_view Name) { return Listing.Gave(GiveFile(Name)); });
      Here.SubFolders = std::move(Job->SubFolders);
    } else if (KeepListing && Parent == nullptr) {
      if (!Kept.Holds(Here.Dir))
        Kept.List(Here.Dir);
      Listing = Kept.Give(Here.Name, SubFolders, GiveFile);
    } else {
      Listing = ListGathering(Look, Here.Name, SubFolders, GiveFile);
    }
    Stopped = Listing.Stopped;
    Found = Found || Listing.Matched;
    if (Recursive && !Stopped && !Here.SubFolders.empty()) {
      if (!Ahead && ListersAhead > 0)
        Ahead.emplace(ListersAhead);
      if (Ahead)
        AskAhead(Here, Path.size(), *Ahead, ListingsAskedPerFolder, true);
      Path.push_back(std::move(Here));
    }
  }

  // The walk's own listing of the folder looked at: it gathers the folder's names before it gives
  // them, up to as many as a listing held ahead takes, so that its folder is closed while its
  // files are analysed: with one descriptor free, the file then has it. A larger folder gives the
  // rest as they come.
  template <typename TGive>
  FolderListing ListGathering(TFolderLook& Look, const WideString& Name,
                              std::vector<WideString>* SubFolders, const TGive& GiveFile) {
    WideString Gathered;
    std::vector<std::size_t> GatheredEnds;
    const auto GatherFile = [&](std::u16string_view FileName) {
      if (GatheredEnds.size() == MostNamesAhead) {
        if (!GiveGathered(Gathered, GatheredEnds, GiveFile))
          return false;
        return GiveFile(FileName);
      }
      Gathered += FileName;
      GatheredEnds.push_back(Gathered.size());
      return true;
    };
    FolderListing Listing = Recursive ? ListFolder(Look.Folder, Name, SubFolders, GatherFile)
                                      : ListFolder(Look.Pattern, SubFolders, GatherFile);
    Look.Folder.Close();
    if (!Listing.Stopped && !GiveGathered(Gathered, GatheredEnds, GiveFile))
      Listing.Stopped = true;
    return Listing;
  }

  // Gives the names gathered, one after another, and forgets them; false once Give gave false.
  template <typename TGive>
  static bool GiveGathered(WideString& Names, std::vector<std::size_t>& Ends, const TGive& Give) {
    const std::u16string_view All = Names;
    std::size_t Start = 0;
    bool GoOn = true;
    for (const std::size_t End : Ends) {
      if (!(GoOn = Give(All.substr(Start, End - Start))))
        break;
      Start = End;
    }
    Names.clear();
    Ends.clear();
    return GoOn;
  }

  // A file of the folder of an exact target, or a candidate of a literal name that differs from
  // it, unless a folder that bears the name made the level's name "*".
  [[nodiscard]] bool PassesOver(std::u16string_view FileName, const WideString& LevelName) const {
    return PassOverFiles ||
           (Literal && LevelName == Literal->Mask && !Literal->Name.Matches(FileName));
  }

  // Asks the listers for the listings of the folder's sub-folders before UpTo, those not asked
  // for yet. Depth: the folder's place in the path; NewFolder: it has just been entered.
  static void AskAhead(Level& Here, std::size_t Depth, TListingAhead& Ahead, std::size_t UpTo,
                       bool NewFolder) {
    const std::size_t From = Here.Listings.size();
    const std::size_t To = std::min(UpTo, Here.SubFolders.size());
    for (std::size_t I = From; I < To; ++I) {
      auto Job = std::make_unique<TListingJob>();
      Job->Pattern = Here.SubFolderPattern(I);
      Job->Parent = Here.Place;
      Job->Depth = Depth;
      Here.Listings.push_back(std::move(Job));
    }
    // Where each request is dear the listings are many requests' waits: every lister is called.
    if (Here.Place.Dear)
      Ahead.StartUpTo(MostListers);
    if (From < To)
      Ahead.Ask(std::span(Here.Listings).subspan(From, To - From), NewFolder);
  }

  // The plain name of an exact target with wildcard characters, and the mask its candidates
  // are listed with.
  struct TLiteralMatch {
    TLiteralName Name;
    WideString Mask;
  };

  bool Recursive;
  const TFileSink& OnFile;
  std::optional<TLiteralMatch> Literal;
  // Set while the folder of an exact target is entered: its files are not the target's.
  bool PassOverFiles = false;
  bool KeepListing;
  std::size_t ListersAhead;
  bool Stopped = false;
  TListedFolder Kept;
  TDeviceKinds DeviceKinds;
  // Where each file's path is made: it keeps its room from file to file while the sink copies
  // the paths it is given.
  WideString FilePath;
  // Last, so that it ends first: every job it was asked for has been taken back by then.
  std::optional<TListingAhead> Ahead;
};

} // namespace

bool WalkFolders(const std::vector<TWalkTarget>& Targets, bool Recursive, const TFileSink& OnFile,
                 std::size_t Listers) {
  TTargetWalk Walk(Recursive, OnFile, Targets.size() > 1, Listers);
  bool Found = false;
  for (const auto& Target : Targets) {
    if (Walk.Run(Target))
      Found = true;
    if (Walk.WasStopped())
      break;
  }
  return Found;
}

bool WalkFolders(const std::vector<WideString>& Patterns, bool Recursive, const TFileSink& OnFile,
                 std::size_t Listers) {
  std::vector<TWalkTarget> Targets;
  Targets.reserve(Patterns.size());
  for (const auto& Pattern : Patterns)
    Targets.push_back({Pattern, false});
  return WalkFolders(Targets, Recursive, OnFile, Listers);
}

bool ProcessFolders(const std::vector<TWalkTarget>& Targets, bool Recursive,
                    const TVerdictStep& Step, std::size_t FilesInFlight) {
  // Files in flight call for folders listed ahead, beside the walk.
  const std::size_t Listers = FilesGoAhead(FilesInFlight) ? ListersAhead() : 0;
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    return WalkFolders(Targets, Recursive, OnFile, Listers);
  };
  return PrintVerdictsAhead(Walk, Step, FilesInFlight,
                            UsableCpus() < 2 ? TLookAheadStart::AtAWait : TLookAheadStart::AtOnce);
}

std::size_t FilesInFlightFor(const std::vector<TWalkTarget>& Targets, bool Recursive,
                             std::size_t Asked) {
  // The look-ahead's ring and threads would cost more than the file (warm, one file named in a
  // folder of 30,000: 1.25 ms one at a time against 1.5 ms).
  return Targets.size() == 1 && Targets.front().Exact && !Recursive ? 1 : Asked;
}

bool ProcessFolders(const std::vector<TWalkTarget>& Targets, bool Recursive) {
  return ProcessFolders(
      Targets, Recursive, FileVerdict,
      FilesInFlightFor(Targets, Recursive, FilesInFlightFrom(std::getenv("PADPROBE_READERS"))));
}

bool ProcessFolder(const WideString& Pattern, bool Recursive, const TVerdictStep& Step,
                   std::size_t FilesInFlight) {
  return ProcessFolders({TWalkTarget{Pattern, false}}, Recursive, Step, FilesInFlight);
}

} // namespace padprobe
