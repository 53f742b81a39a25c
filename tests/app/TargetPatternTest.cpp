#include "app/Driver.h"
#include "app/FolderWalk.h"
#include "console/NativeNames.h"
#include "tests/support/InTempFolder.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using InFolder = test::InTempFolder;

// A single file named as it stands goes alone: nothing can go ahead of it. Any other target, or
// more than one, or a name looked for below, gets the files in flight asked.
TEST(FilesInFlight, OneNamedFileGoesAlone) {
  struct Case {
    std::vector<TWalkTarget> Targets;
    bool Recursive;
    std::size_t Want;
  };
  const TWalkTarget File{u"/m/a.mp3", true};
  const TWalkTarget Folder{u"/m/*.mp3", false};
  const auto Cases = std::to_array<Case>({
      {{File}, false, 1},
      {{File}, true, 256},
      {{Folder}, false, 256},
      {{File, File}, false, 256},
      {{File, Folder}, false, 256},
  });
  for (const auto& C : Cases) {
    EXPECT_EQ(FilesInFlightFor(C.Targets, C.Recursive, 256), C.Want)
        << C.Targets.size() << " " << C.Recursive;
  }
}

TEST_F(InFolder, TargetBecomesItsPattern) {
  Dir.MakeDir("music");
  // A folder named like a file, so its row shows that being a folder outweighs the extension.
  Dir.MakeDir("x.mp3");
  struct Case {
    std::u16string In, Out;
  };
  const auto Cases = std::to_array<Case>({
      {u"music", Root + u"/music/*.mp3"},
      {u"music/", Root + u"/music/*.mp3"},
      {u"./music/../music", Root + u"/music/*.mp3"},
      {u"x.mp3", Root + u"/x.mp3/*.mp3"},
      {u"music/*", Root + u"/music/*.mp3"},
      {u"music/*.*", Root + u"/music/*.mp3"},
      {u"music/a*.*", Root + u"/music/a*.mp3"},
      {u"song.mp3", Root + u"/song.mp3"},
      {u"song.MP3", Root + u"/song.MP3"},
      {u"missing/song", Root + u"/missing/song"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(NativeFromWide(C.In));
    EXPECT_EQ(TargetPattern(C.In), C.Out);
  }
}

} // namespace
} // namespace padprobe
