// Folders listed ahead of the walk change nothing the walk gives: the same files in the same
// order, whatever the number of listers, with links that lead back, hidden and empty folders, a
// folder of more sub-folders than are asked for at once, and a folder too large to be held ahead;
// all listers start only where requests are dear; and a walk stopped early gives no file more. A
// folder swapped for a magic link after it was looked at is never listed through the link.

#include "app/FolderWalk.h"
#include "console/FolderListing.h"
#include "console/NativeNames.h"
#include "console/RequestCost.h"
#include "console/Thread.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

namespace fs = std::filesystem;

struct TWalked {
  std::vector<std::string> Paths;
  bool Found = false;
};

// What the walk gives, up to Most files.
TWalked Walked(const WideString& Pattern, std::size_t Listers, std::size_t Most = ~std::size_t{0}) {
  TWalked Result;
  Result.Found = WalkFolders(
      {Pattern}, true,
      [&](WideString&& Path) {
        Result.Paths.push_back(NativeFromWide(Path));
        return Result.Paths.size() < Most;
      },
      Listers);
  return Result;
}

class ListingAhead : public ::testing::Test {
protected:
  void SetUp() override {
    const std::vector<std::uint8_t> Bytes(16, 0);
    for (const char* Name :
         {"a.mp3", "one/x.mp3", "one/y.MP3", "one/deep/deeper/z.mp3", "one/deep/w.txt",
          ".hidden/h.mp3", "three/m.mp3", "three/sub/n.mp3", "four/one/o.mp3"})
      Dir.Write(Name, Bytes);
    Dir.MakeDir("empty/inner");
    // More sub-folders than are asked for ahead at once, some with sub-folders of their own.
    for (int I = 0; I < 30; ++I) {
      const std::string Sub = "wide/s" + std::to_string(I);
      Dir.Write(Sub + "/f.mp3", Bytes);
      if (I % 7 == 3)
        Dir.Write(Sub + "/inner/g.mp3", Bytes);
    }
    // More files than a listing held ahead takes: the walk lists this one itself.
    for (int I = 0; I < 4200; ++I)
      Dir.Write("two/big/f" + std::to_string(I) + ".mp3", Bytes);
    // A link back to the top, and one to a folder beside.
    fs::create_directory_symlink(Dir.Path(), Dir.Path() / "one" / "deep" / "back");
    fs::create_directory_symlink(Dir.Path() / "three", Dir.Path() / "four" / "three");
  }

  test::TempDir Dir;
};

TEST_F(ListingAhead, GivesWhatTheWalkGivesWithoutIt) {
  const WideString Pattern = test::Wide(Dir.Path()) + u"/*.mp3";
  const TWalked Alone = Walked(Pattern, 0);
  ASSERT_TRUE(Alone.Found);
  ASSERT_GT(Alone.Paths.size(), 4200u);
  for (const std::size_t Listers : {1u, 2u, 5u}) {
    SCOPED_TRACE(Listers);
    const TWalked Ahead = Walked(Pattern, Listers);
    EXPECT_TRUE(Ahead.Found);
    EXPECT_EQ(Ahead.Paths, Alone.Paths);
  }
}

// On storage where each request is dear (a file system that tells it is FUSE) every lister
// starts at the first folder below; elsewhere one does. Neither changes what the walk gives.
TEST_F(ListingAhead, AllListersStartOnlyWhereRequestsAreDear) {
  const WideString Pattern = test::Wide(Dir.Path()) + u"/*.mp3";
  const TWalked Alone = Walked(Pattern, 0);
  constexpr std::size_t Listers = 5;
  for (const bool Dear : {false, true}) {
    SCOPED_TRACE(Dear);
    if (Dear)
      FileSystemTypeForTests = [](int) -> std::int64_t { return 0x65735546; }; // FUSE
    const long Before = ThreadsStartedForTesting();
    const TWalked Ahead = Walked(Pattern, Listers);
    const long Started = ThreadsStartedForTesting() - Before;
    FileSystemTypeForTests = nullptr;
    EXPECT_EQ(Ahead.Paths, Alone.Paths);
    EXPECT_EQ(Started, Dear ? static_cast<long>(Listers) : 1);
  }
}

TEST_F(ListingAhead, StoppedWalkGivesNoFileMore) {
  const WideString Pattern = test::Wide(Dir.Path()) + u"/*.mp3";
  const TWalked Alone = Walked(Pattern, 0);
  for (const std::size_t Most : {1u, 3u, 4000u}) {
    SCOPED_TRACE(Most);
    const TWalked Ahead = Walked(Pattern, 2, Most);
    ASSERT_EQ(Ahead.Paths.size(), Most);
    EXPECT_TRUE(std::equal(Ahead.Paths.begin(), Ahead.Paths.end(), Alone.Paths.begin()));
  }
}

// Many targets, each a folder with a sub-folder, are walked with one set of listers: a set for
// each would start its threads anew for every target.
TEST(ListingAheadOfManyTargets, StartsOneSetOfListers) {
  test::TempDir Dir;
  const std::vector<std::uint8_t> Bytes(16, 0);
  std::vector<WideString> Patterns;
  for (int I = 0; I < 50; ++I) {
    const std::string Target = "t" + std::to_string(I);
    Dir.Write(Target + "/a.mp3", Bytes);
    Dir.Write(Target + "/sub/b.mp3", Bytes);
    Patterns.push_back(WideFromNative((Dir.Path() / Target).string()) + u"/*.mp3");
  }
  constexpr std::size_t Listers = 2;
  std::size_t Given = 0;
  const long Before = ThreadsStartedForTesting();
  EXPECT_TRUE(WalkFolders(
      Patterns, true, [&](WideString&&) { return ++Given > 0; }, Listers));
  EXPECT_EQ(Given, 100u);
  EXPECT_LE(ThreadsStartedForTesting() - Before, static_cast<long>(Listers));
}

// The folder the test swaps, and the name its folder is moved to.
fs::path Swapped;
fs::path MovedTo;

// Between the folder's look and its listing: the folder is moved away and a link to the current
// folder, one of /proc's magic links, takes its name.
void SwapForMagicLink(const WideString& Folder) {
  if (!Swapped.empty() && fs::path(NativeFromWide(Folder)) == Swapped / "") {
    fs::rename(Swapped, MovedTo);
    fs::create_symlink("/proc/self/cwd", Swapped);
    Swapped.clear();
  }
}

// Whether openat2 is there or refused, with listers and without: what is listed is the folder
// that was looked at, never what the link leads to (the current folder, outside the target), nor
// any folder below the name through the link.
TEST(FolderWalk, FolderSwappedForAMagicLinkIsNeverListed) {
  for (const int Refusal : {0, EPERM, ENOSYS}) {
    for (const std::size_t Listers : {0u, 2u}) {
      SCOPED_TRACE(std::to_string(Refusal) + " " + std::to_string(Listers));
      const test::TempDir Dir;
      const std::vector<std::uint8_t> Bytes(16, 0);
      for (const char* Name : {"target/a.mp3", "target/sub/in.mp3", "target/sub/deeper/in.mp3",
                               "outside/out.mp3", "outside/deeper/out.mp3", "outside/sub/out.mp3"})
        Dir.Write(Name, Bytes);
      const std::string Failed = test::InForkedChild([&]() -> std::string {
        if (Refusal != 0 && !test::RefuseOpenat2(Refusal))
          return "no seccomp filter";
        fs::current_path(Dir.Path() / "outside");
        Swapped = Dir.Path() / "target" / "sub";
        MovedTo = Dir.Path() / "target" / "moved";
        BeforeListingForTests = SwapForMagicLink;
        std::vector<std::string> Paths;
        WalkFolders(
            {test::Wide(Dir.Path() / "target") + u"/*.mp3"}, true,
            [&](WideString&& Path) {
              Paths.push_back(NativeFromWide(Path));
              return true;
            },
            Listers);
        const std::vector<std::string> Want = {(Dir.Path() / "target" / "a.mp3").string(),
                                               (Dir.Path() / "target" / "sub" / "in.mp3").string()};
        if (!Swapped.empty())
          return "not swapped";
        if (Paths == Want)
          return "";
        std::string Got = "listed:";
        for (const auto& Path : Paths)
          Got += " " + Path;
        return Got;
      });
      EXPECT_EQ(Failed, "");
    }
  }
}

} // namespace
} // namespace padprobe
