#include "console/EntryKind.h"
#include "console/FileNames.h"
#include "console/NativeNames.h"
#include "console/StorageWait.h"
#include "console/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/stat.h>

namespace padprobe {
namespace {

// Names checked on the calling thread alone, and threads that check them, at most: on a share
// each check waits for a round trip, and many in flight overlap those waits; on a local disk a
// check takes a microsecond or two, and a few threads suffice.
constexpr std::size_t NamesCheckedAlone = 16;
constexpr std::size_t MostCheckers = 256;
constexpr std::size_t CheckersOnLocalStorage = 4;
// A checker's stack: a stat needs little.
constexpr std::size_t CheckerStack = std::size_t{64} << 10;
// Names a checker takes from the list at once.
constexpr std::size_t NamesPerClaim = 4;

TEntryKind KindOf(const WideString& Name) noexcept {
  if (Name.empty() || HoldsZeroUnit(Name))
    return TEntryKind::Missing;
  std::string Native;
  try {
    Native = NativeFromWide(Name);
  } catch (...) {
    return TEntryKind::Missing; // no memory for the name: the walk finds what it can
  }
  struct stat Info {};
  if (::lstat(Native.c_str(), &Info) != 0)
    return TEntryKind::Missing;
  if (S_ISLNK(Info.st_mode) && ::stat(Native.c_str(), &Info) != 0)
    return TEntryKind::Entry; // a dangling link, or a loop of links
  return S_ISDIR(Info.st_mode) ? TEntryKind::Folder : TEntryKind::Entry;
}

} // namespace

std::vector<TEntryKind> EntryKinds(const std::vector<WideString>& Names) {
  std::vector<TEntryKind> Kinds(Names.size(), TEntryKind::Missing);
  if (Names.empty())
    return Kinds;
  const auto Began = std::chrono::steady_clock::now();
  Kinds[0] = KindOf(Names[0]);
  const bool Slow = std::chrono::steady_clock::now() - Began > StorageWait;
  std::atomic<std::size_t> Next = 1;
  const auto CheckRest = [&] {
    while (true) {
      const std::size_t From = Next.fetch_add(NamesPerClaim);
      if (From >= Names.size())
        return;
      const std::size_t To = std::min(From + NamesPerClaim, Names.size());
      for (std::size_t I = From; I < To; ++I)
        Kinds[I] = KindOf(Names[I]);
    }
  };
  if (Names.size() > NamesCheckedAlone) {
    const std::size_t Wanted =
        std::min(Slow ? MostCheckers : CheckersOnLocalStorage, (Names.size() - 1) / NamesPerClaim);
    // Started up to what the limits allow; the calling thread checks beside them, so that a run
    // where none starts checks every name all the same.
    std::vector<TThread> Checkers(Wanted);
    for (std::size_t I = 0; I < Wanted; ++I) {
      if (!Checkers[I].Start(CheckRest, CheckerStack))
        break;
    }
    CheckRest();
    for (std::size_t I = 0; I < Wanted; ++I)
      Checkers[I].Join();
    return Kinds;
  }
  CheckRest();
  return Kinds;
}

} // namespace padprobe
