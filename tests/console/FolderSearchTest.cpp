/*
 * Checks file search by mask against a real temporary folder, and the matching of names to masks
 * on its own. The folder tests collect what a search yields into a set, so the order of the
 * listing does not matter, and compare it with the names expected for each attribute mask. The
 * matching test runs a table of names and patterns without touching the disk.
 */
#include "console/FolderSearch.h"

#include "console/FileAttributes.h"
#include "console/FoldedMask.h"
#include "console/NativeNames.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <set>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// A folder's name gets a trailing slash, so the expected sets check the kind of each entry as well
// as its name. A search that fails at the start gives an empty set.
std::set<std::string> Listing(const std::filesystem::path& Folder, const std::u16string& Mask,
                              std::int32_t Attr) {
  std::set<std::string> Names;
  TSearchRecW Rec;
  const TSearchGuard Guard(Rec);
  if (FindFirst(test::Wide(Folder) + u"/" + Mask, Attr, Rec) != 0)
    return Names;
  int Code = 0;
  do {
    Names.insert(NativeFromWide(Rec.Name) + ((Rec.Attr & FaDirectory) != 0 ? "/" : ""));
  } while ((Code = FindNext(Rec)) == 0);
  // The loop stops at any nonzero code; only this one means the listing ran to its end.
  EXPECT_EQ(Code, NoMoreFiles);
  return Names;
}

TEST(FolderSearch, MasksChooseFilesAndFolders) {
  const test::TempDir Dir;
  const std::vector<std::uint8_t> Byte{1};
  Dir.Write("a.mp3", Byte);
  Dir.Write(".hidden.mp3", Byte);
  Dir.Write("B.MP3", Byte);
  Dir.Write("c.mp3x", Byte);
  Dir.MakeDir("x.mp3");
  Dir.MakeDir(".secret");
  Dir.MakeDir("sub");
  std::filesystem::create_directory_symlink(Dir.Path() / "sub", Dir.Path() / "link");
  // The target is never created, so the link has no kind to follow and is expected as a file,
  // without a slash.
  std::filesystem::create_symlink(Dir.Path() / "nowhere", Dir.Path() / "dangling.mp3");

  // The folder x.mp3 fits the mask but is left out here, while the hidden file is listed.
  EXPECT_EQ(Listing(Dir.Path(), u"*.mp3", FileSearchMask),
            (std::set<std::string>{"a.mp3", ".hidden.mp3", "B.MP3", "dangling.mp3"}));
  // Here both dot names drop out, and the link to a folder counts as a folder.
  EXPECT_EQ(Listing(Dir.Path(), u"*", FolderSearchMask),
            (std::set<std::string>{"a.mp3", "B.MP3", "c.mp3x", "dangling.mp3", "x.mp3/", "sub/",
                                   "link/"}));
  EXPECT_TRUE(Listing(Dir.Path() / "none", u"*", FolderSearchMask).empty());
}

TEST(FolderSearch, FailedAndRepeatedCloseAreHarmless) {
  TSearchRecW Rec;
  EXPECT_NE(FindFirst(u"/nonexistent-padprobe/*", FileSearchMask, Rec), 0);
  FindClose(Rec);
  FindClose(Rec);
  // A search that never started, and was closed twice, must still report failure here.
  EXPECT_NE(FindNext(Rec), 0);
}

TEST(FoldedMask, WildcardsIgnoreCase) {
  struct Case {
    std::u16string Name, Pattern;
    bool Match;
  };
  // The note emoji is two UTF-16 units, yet one ? takes it. @ and ` differ by 0x20 (0x40, 0x60),
  // just as A and a do, so folding by that bit alone would wrongly match them.
  const auto Cases = std::to_array<Case>({
      {u"song.mp3", u"*.mp3", true},
      {u"SONG.MP3", u"*.mp3", true},
      {u"song.mp3x", u"*.mp3", false},
      {u".mp3", u"*.mp3", true},
      {u"a.mp3", u"?.mp3", true},
      {u"ab.mp3", u"?.mp3", false},
      {u"\u00C9T\u00C9.mp3", u"\u00E9t\u00E9.MP3", true},
      {u"\u0391\u03A9.mp3", u"\u03B1\u03C9.mp3", true},
      {u"\U0001F3B5.mp3", u"?.mp3", true},
      // A name of ASCII alone against a mask whose folding leads into ASCII (the Kelvin sign is
      // k folded), and the other way round.
      {u"KELVIN.MP3", u"\u212Aelvin.mp3", true},
      {u"\u212Aelvin.mp3", u"KELVIN.*", true},
      // The neighbours of A and Z are no letters.
      {u"@[.mp3", u"`{.mp3", false},
      {u"a.b.c", u"*.*", true},
      {u"abc", u"a*b*c*", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*c", false},
      {u"x", u"", false},
      {u"", u"*", true},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(NativeFromWide(C.Name) + " ~ " + NativeFromWide(C.Pattern));
    EXPECT_EQ(TFoldedMask(C.Pattern).Matches(C.Name), C.Match);
  }
}

} // namespace
} // namespace padprobe
