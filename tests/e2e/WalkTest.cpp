// The folder walk through the built program: which files it lists, in which order, and what it
// does with what is not a plain file.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// Each listed path as often as it was listed.
std::multiset<std::string> PathsOf(const std::vector<FileLine>& Lines) {
  std::multiset<std::string> Paths;
  for (const auto& L : Lines)
    Paths.insert(L.Path);
  return Paths;
}

// On a repeated path emplace keeps the first verdict and returns false, which fails the test
// without stopping it.
std::map<std::string, std::string> ByPath(const std::vector<FileLine>& Lines) {
  std::map<std::string, std::string> Map;
  for (const auto& L : Lines)
    EXPECT_TRUE(Map.emplace(L.Path, L.Verdict).second) << "listed twice: " << L.Path;
  return Map;
}

// Eleven bytes with no MP3 frame in them: a file that was opened and read gets "not LAME", which
// tells it from one that could not be read.
const std::vector<std::uint8_t> Junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'm', 'p', '3', '!'};

TEST(Walk, RecursiveRunListsFilesBeforeFoldersDepthFirst) {
  const TempDir Dir;
  const std::string R = Dir.Path().string();
  // A hex escape takes in each hex digit that follows it, so the text after one must not begin
  // with a digit or a letter from a to f; the "n" of "name" ends \xFF.
  for (const char* Name :
       {"a.mp3", ".hidden.mp3", "B.MP3", "100%s %d.mp3", "caf\xC3\xA9.mp3", "bad\xFFname.mp3",
        "x.mp3/inner.mp3", "sub/c.mp3", "sub/deeper/d.mp3", "sub/deeper/e.Mp3", "sub/z.mp3",
        ".hiddendir/h.mp3", "\xE4\xB8\xAD/\xF0\x9F\x8E\xB5.mp3", "other/notes.txt", "a.mp3x"})
    Dir.Write(Name, Junk);
  const auto Result = RunProgram(PADPROBE_EXE, {"--recursive", R});
  EXPECT_EQ(Result.ExitCode, 0);
  const auto Listed = FileLines(Result);

  std::set<std::string> Want;
  // Left out are .hiddendir/h.mp3, though the hidden file .hidden.mp3 is listed, and notes.txt and
  // a.mp3x, whose endings do not match. The folder x.mp3 is walked like the others.
  for (const char* Name :
       {"a.mp3", ".hidden.mp3", "B.MP3", "100%s %d.mp3", "caf\xC3\xA9.mp3", "bad\xFFname.mp3",
        "x.mp3/inner.mp3", "sub/c.mp3", "sub/z.mp3", "sub/deeper/d.mp3", "sub/deeper/e.Mp3",
        "\xE4\xB8\xAD/\xF0\x9F\x8E\xB5.mp3"})
    Want.insert(R + "/" + Name);
  std::set<std::string> Got;
  for (const auto& L : ByPath(Listed)) {
    Got.insert(L.first);
    EXPECT_EQ(L.second, "not LAME") << L.first;
  }
  EXPECT_EQ(Got, Want);

  // Each folder's files come together, after its parent's and before its sub-folders'.
  std::vector<std::string> Folders;
  // A folder is noted whenever it differs from the previous line's. One that is already noted has
  // had its files split: sub, sub/deeper, sub would fail at the second sub.
  for (const auto& L : Listed) {
    const std::string Folder = L.Path.substr(0, L.Path.rfind('/'));
    if (Folders.empty() || Folders.back() != Folder) {
      EXPECT_EQ(std::count(Folders.begin(), Folders.end(), Folder), 0) << Folder;
      Folders.push_back(Folder);
    }
  }
  ASSERT_FALSE(Folders.empty());
  EXPECT_EQ(Folders.front(), R);
  const auto Sub = std::find(Folders.begin(), Folders.end(), R + "/sub");
  const auto Deeper = std::find(Folders.begin(), Folders.end(), R + "/sub/deeper");
  EXPECT_LT(Sub, Deeper);
}

TEST(Walk, NamesComeOutByteForByte) {
  const TempDir Dir;
  // Latin-1, a lone continuation byte, a byte never valid in UTF-8, "%s" and valid UTF-8.
  const std::string Name = "caf\xE9 \x80\xFF%s\xC3\xA9.mp3";
  Dir.Write(Name, Junk);
  const auto Result = RunProgram(PADPROBE_EXE, {Dir.Path().string()});
  const std::string Path = Dir.Path().string() + "/" + Name;
  // Searched in the raw bytes, since the line feeds around the path prove that nothing was put
  // before or after it; a name used as a format string would lose its "%s".
  EXPECT_NE(Result.Bytes.find("\n" + Path + "\nnot LAME\n\n"), std::string::npos);
  const auto Listed = FileLines(Result);
  ASSERT_EQ(Listed.size(), 1u);
  EXPECT_EQ(Listed[0].Path, Path);
}

TEST(Walk, FoundAnywhereBelowCountsOnlyWithRecursive) {
  const TempDir Dir;
  Dir.Write("sub/only.mp3", Junk);
  const std::string R = Dir.Path().string();
  // Read with OutputLines because the closing message is not a path, verdict and blank line, which
  // FileLines would report as a failure.
  const auto Flat = OutputLines(RunProgram(PADPROBE_EXE, {R}).Bytes);
  ASSERT_FALSE(Flat.empty());
  EXPECT_EQ(Flat.back(), "No matching .mp3 files found");
  const auto Deep = FileLines(RunProgram(PADPROBE_EXE, {"--recursive", R}));
  ASSERT_EQ(Deep.size(), 1u);
  EXPECT_EQ(Deep[0].Path, R + "/sub/only.mp3");
}

TEST(Walk, SubFolderWithThePatternsNameTakesEveryFileBelowIt) {
  const TempDir Dir;
  Dir.Write("song.mp3", Junk);
  Dir.Write("sub/song.mp3/any.txt", Junk);
  Dir.Write("sub/song.mp3/deep/x.bin", Junk);
  Dir.Write("sub/other.mp3", Junk);
  const std::string R = Dir.Path().string();
  // song.mp3 names a file at the root but a folder in sub; below that folder the ending no longer
  // counts, while sub/other.mp3 stays out.
  EXPECT_EQ(PathsOf(FileLines(RunProgram(PADPROBE_EXE, {"--recursive", R + "/song.mp3"}))),
            (std::multiset<std::string>{R + "/song.mp3", R + "/sub/song.mp3/any.txt",
                                        R + "/sub/song.mp3/deep/x.bin"}));
}

// "*" and "?" may stand in POSIX names, but a pattern's name part is never taken for a folder.
TEST(Walk, FolderNamedLikeThePatternDoesNotTakeOverTheWalk) {
  const TempDir Dir;
  Dir.Write("a.mp3", Junk);
  Dir.Write("*.mp3/star.txt", Junk);
  Dir.Write("*.mp3/inner.mp3", Junk);
  const std::string R = Dir.Path().string();
  // star.txt must be missing: if the folder counted as a match for the pattern, it would be listed
  // as any.txt is in the test above.
  EXPECT_EQ(PathsOf(FileLines(RunProgram(PADPROBE_EXE, {"--recursive", R}))),
            (std::multiset<std::string>{R + "/a.mp3", R + "/*.mp3/inner.mp3"}));
}

TEST(Walk, WhatIsNoPlainFileCannotBeRead) {
  const TempDir Dir;
  const std::string R = Dir.Path().string();
  // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero never ends, so a
  // program that read either would hang this test: RunProgram waits without a time limit.
  ASSERT_EQ(::mkfifo((R + "/fifo.mp3").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", Dir.Path() / "zero.mp3");
  std::filesystem::create_symlink(Dir.Path() / "nowhere", Dir.Path() / "dangling.mp3");
  Dir.Write("plain.mp3", Junk);
  const auto Got = ByPath(FileLines(RunProgram(PADPROBE_EXE, {R})));
  EXPECT_EQ(Got, (std::map<std::string, std::string>{{R + "/fifo.mp3", "could not read file"},
                                                     {R + "/zero.mp3", "could not read file"},
                                                     {R + "/dangling.mp3", "could not read file"},
                                                     {R + "/plain.mp3", "not LAME"}}));
}

TEST(Walk, FolderLinksBackIntoTheWalkAreNotFollowed) {
  const TempDir Dir;
  Dir.Write("top.mp3", Junk);
  Dir.Write("sub/inner.mp3", Junk);
  // Following loop would lead back to the root and list top.mp3 again under sub/loop. It is also
  // met through again, where it must be passed over as well.
  std::filesystem::create_directory_symlink(Dir.Path(), Dir.Path() / "sub" / "loop");
  std::filesystem::create_directory_symlink(Dir.Path() / "sub", Dir.Path() / "again");
  const std::string R = Dir.Path().string();
  // "again" is a second way into "sub", not a way back into the walk: it is walked once more.
  EXPECT_EQ(
      PathsOf(FileLines(RunProgram(PADPROBE_EXE, {"--recursive", R}))),
      (std::multiset<std::string>{R + "/top.mp3", R + "/sub/inner.mp3", R + "/again/inner.mp3"}));
}

TEST(Walk, UnreadableFolderIsPassedOver) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind root";
  const TempDir Dir;
  Dir.Write("a.mp3", Junk);
  Dir.Write("locked/b.mp3", Junk);
  ::chmod((Dir.Path() / "locked").c_str(), 0);
  const auto Listed = FileLines(RunProgram(PADPROBE_EXE, {"--recursive", Dir.Path().string()}));
  ASSERT_EQ(Listed.size(), 1u);
  EXPECT_EQ(Listed[0].Path, Dir.Path().string() + "/a.mp3");
}

TEST(Walk, ClosedPipeEndsNothingBadly) {
  const TempDir Dir;
  for (int I = 0; I < 200; ++I)
    Dir.Write("f" + std::to_string(I) + ".mp3", Junk);
  // The shell takes $0 and $1 from the two arguments after the script. The reader closes its end
  // of the pipe at once, and PIPESTATUS[0] is the program's own exit status; death by SIGPIPE
  // would print 141.
  const auto Result = RunProgram(
      "/bin/bash", {"-c", R"("$0" "$1" | (exec 0<&-; true); printf %s "${PIPESTATUS[0]}")",
                    PADPROBE_EXE, Dir.Path().string()});
  EXPECT_EQ(Result.Bytes, "0");
}

} // namespace
} // namespace padprobe::test
