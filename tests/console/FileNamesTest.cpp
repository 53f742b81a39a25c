/*
 * Checks the functions that split, change and expand file names, and the services that look such
 * names up on disk. The splitting and expanding cases are tables of input and exact expected
 * output, each row traced by its name so that a failure tells which one broke. The later tests
 * first make real folders and files, then expect names to be found or refused.
 */
#include "console/FileNames.h"

#include "console/FileAttributes.h"
#include "console/FileStream.h"
#include "console/FolderListing.h"
#include "console/FolderSearch.h"
#include "console/NativeNames.h"
#include "console/OpenFolder.h"
#include "tests/support/InTempFolder.h"
#include "tests/support/TempDir.h"

#include <array>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

TEST(FileNames, PartsOfAName) {
  struct Case {
    std::u16string Name, Path, File, Ext;
  };
  // Path and File joined give back Name in every row. The extension starts at the last dot of the
  // file part alone, so the dot in "/a.b/c" gives none, and a backslash separates nothing.
  const auto Cases = std::to_array<Case>({
      {u"/a/b.mp3", u"/a/", u"b.mp3", u".mp3"},
      {u"/a.b/c", u"/a.b/", u"c", u""},
      {u"/a/*", u"/a/", u"*", u""},
      {u"/a/*.*", u"/a/", u"*.*", u".*"},
      {u"/a/x.tar.gz", u"/a/", u"x.tar.gz", u".gz"},
      {u"name", u"", u"name", u""},
      {u"/a/b/", u"/a/b/", u"", u""},
      {u"c:\\x.mp3", u"", u"c:\\x.mp3", u".mp3"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(NativeFromWide(C.Name));
    EXPECT_EQ(ExtractFilePath(C.Name), C.Path);
    EXPECT_EQ(ExtractFileName(C.Name), C.File);
    EXPECT_EQ(ExtractFileExt(C.Name), C.Ext);
  }
  EXPECT_EQ(ChangeFileExt(u"/a/*.*", u".mp3"), u"/a/*.mp3");
  EXPECT_EQ(ChangeFileExt(u"/a.b/*", u".mp3"), u"/a.b/*.mp3");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
}

using InFolder = test::InTempFolder;

TEST_F(InFolder, ExpandResolvesStepsLexically) {
  struct Case {
    std::u16string In, Out;
  };
  const auto Cases = std::to_array<Case>({
      {u"a.mp3", Root + u"/a.mp3"},
      {u"./sub/../b.mp3", Root + u"/b.mp3"},
      {u"sub//x/", Root + u"/sub/x/"},
      {u"/x/../../y/*.mp3", u"/y/*.mp3"},
      {u"/", u"/"},
      {u"/a/b/..", u"/a"},
      {u"?x*/*.MP3", Root + u"/?x*/*.MP3"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(NativeFromWide(C.In));
    EXPECT_EQ(ExpandFileName(C.In), C.Out);
  }
}

TEST_F(InFolder, DirectoryExistsFollowsLinks) {
  Dir.MakeDir("real");
  Dir.Write("file.mp3", std::vector<std::uint8_t>{1});
  std::filesystem::create_directory_symlink(Dir.Path() / "real", Dir.Path() / "link");
  EXPECT_TRUE(DirectoryExists(Root + u"/real"));
  EXPECT_TRUE(DirectoryExists(Root + u"/link"));
  EXPECT_FALSE(DirectoryExists(Root + u"/file.mp3"));
  EXPECT_FALSE(DirectoryExists(Root + u"/none"));
  // The length 7 is given because a string built from the bare literal would end at the zero and
  // become "/real", which exists.
  EXPECT_FALSE(DirectoryExists(Root + std::u16string(u"/real\0x", 7)));
}

// The system's calls would end the name at the zero and so name what precedes it, which exists:
// every service that takes a name refuses it.
TEST(FileNames, NameWithZeroUnitNamesNothing) {
  const test::TempDir Dir;
  Dir.Write("real/a.mp3", std::vector<std::uint8_t>{1});
  const std::u16string Real = test::Wide(Dir.Path() / "real");
  const std::u16string Zero(1, u'\0');
  EXPECT_FALSE(DirectoryExists(Real + Zero));
  TOpenFolder Folder;
  EXPECT_NE(Folder.Open(Real + Zero), 0);
  EXPECT_FALSE(Folder.Identity());
  // "/proc" exists, so a name cut at the zero would open it.
  EXPECT_NE(Folder.Open(u"/proc" + Zero), 0);
  EXPECT_FALSE(Folder.OnPseudoFileSystem());
  TReadOnlyFile File;
  EXPECT_FALSE(File.Open(Real + u"/a.mp3" + Zero));
  TSearchRecW Rec;
  const TSearchGuard Guard(Rec);
  EXPECT_NE(FindFirst(Real + Zero + u"/*.mp3", FileSearchMask, Rec), 0);
  EXPECT_FALSE(
      ListFolder(Real + Zero + u"/*.mp3", nullptr, [](const WideString&) { return true; }).Matched);
}

} // namespace
} // namespace padprobe
