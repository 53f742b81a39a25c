/*
 * Checks how TargetPattern turns a command target into a rooted search pattern: a folder gains
 * *.mp3, a wildcard's extension becomes mp3, and a name that is neither stays as written, even if
 * nothing exists there.
 */
#include "app/Driver.h"
#include "console/NativeNames.h"
#include "tests/support/InTempFolder.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using InFolder = test::InTempFolder;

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
