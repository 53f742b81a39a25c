// The driver's outcomes, run through the built program with its output redirected.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using Lines = std::vector<std::string>;

const Lines Usage = {"Usage: Padprobe [--recursive] <filename|folder>",
                     "       Wildcards are supported in the filename"};

Lines Join(std::initializer_list<Lines> Pieces) {
  Lines All;
  for (const auto& Piece : Pieces)
    All.insert(All.end(), Piece.begin(), Piece.end());
  return All;
}

// What follows the banner for a help word, a target not .mp3, and targets that match nothing.
const Lines Help = Join({Usage, {"", "Notes:"}});
const Lines NotMp3 = Join({{"Padprobe.exe operates on .mp3 files only", ""}, Usage});
const Lines NoMatch = Join({Usage, {"", "No matching .mp3 files found"}});

// The bytes of a file that is no MP3.
const std::vector<std::uint8_t> Junk = {'n', 'o', 't', ' ', 'm', 'p', '3'};

struct OutcomeCase {
  const char* Name;
  std::vector<std::string> Args;
  Lines Expected; // after the banner
};

// Each case's whole output, byte for byte: no byte-order mark, the banner first.
void ExpectOutcomes(const std::vector<OutcomeCase>& Table) {
  for (const auto& Case : Table) {
    SCOPED_TRACE(Case.Name);
    const auto Result = RunProgram(PADPROBE_EXE, Case.Args);
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Bytes, WrittenLines(Join({Banner(), Case.Expected})));
  }
}

TEST(Driver, ArgumentOutcomesAreExact) {
  const std::vector<OutcomeCase> Table = {
      {"no arguments", {}, Usage},
      {"help", {"help"}, Help},
      {"-help", {"-help"}, Help},
      {"--help", {"--help"}, Help},
      {"?", {"?"}, Help},
      {"-?", {"-?"}, Help},
      {"/?", {"/?"}, Help},
      {"/? with more arguments", {"/?", "a", "b"}, Help},
      {"-h", {"-h"}, Help},
      {"-h after an option is a target", {"--recursive", "-h"}, NotMp3},
      {"help word in other case", {"HELP"}, NotMp3},
      {"--recursive alone", {"--recursive"}, Usage},
      {"--recursive second is a target", {"x.mp3", "--recursive"}, NoMatch},
      {"other extension", {"song.wav"}, NotMp3},
      {"extension in other case", {"song.MP3"}, NotMp3},
      {"empty arguments do not count", {"", "/?", ""}, Help},
  };
  ExpectOutcomes(Table);
}

// The shell expands a pattern into one argument per file: every argument after "--recursive" is
// a target, all are checked before any is walked, and they are walked in the order given.
TEST(Driver, SeveralTargetsAreWalkedInTheOrderGiven) {
  const TempDir Dir;
  const std::string A = Dir.Write("a.mp3", Junk).string();
  const std::string B = Dir.Write("b.mp3", Junk).string();
  const std::string D = Dir.Path().string() + "/d";
  const std::string C = Dir.Write("d/c.mp3", Junk).string();
  const std::string E = Dir.Write("d/sub/e.mp3", Junk).string();
  const std::string Missing = Dir.Path().string() + "/missing.mp3";
  const auto Files = [](std::initializer_list<std::string> Paths) {
    Lines Out;
    for (const auto& Path : Paths)
      Out.insert(Out.end(), {Path, "not LAME", ""});
    return Out;
  };
  const std::vector<OutcomeCase> Table = {
      {"two files", {A, B}, Files({A, B})},
      {"in the order given", {B, A}, Files({B, A})},
      {"a file and a folder", {A, D}, Files({A, C})},
      {"a pattern and a file", {D + "/*.mp3", A}, Files({C, A})},
      {"a file named twice is printed twice", {A, A}, Files({A, A})},
      {"not .mp3 first is passed over", {D + "/x.wav", A}, Files({A})},
      {"not .mp3 in the middle", {A, D + "/x.wav", B}, Files({A, B})},
      {"not .mp3 last", {A, B, D + "/x.wav"}, Files({A, B})},
      {"none taken", {D + "/x.wav", D + "/y"}, NotMp3},
      {"a help word after a target", {A, "help"}, Files({A})},
      {"a repeated option is a target", {"--recursive", "--recursive", A}, Files({A})},
      {"targets that match nothing beside one that does",
       {Missing, A, D + "/none*.mp3"},
       Files({A})},
      {"no target matches", {Missing, D + "/none*.mp3"}, NoMatch},
      {"recursive over several", {"--recursive", D, A}, Files({C, E, A})},
      {"recursive over a pattern and a file", {"--recursive", D + "/*.mp3", B}, Files({C, E, B})},
      {"a help word first with further targets", {"-?", A, B}, Help},
  };
  ExpectOutcomes(Table);
}

// The shell's expansion of a large folder: each target is found, in the order given, and the
// case-ignoring match still gives the name as the folder holds it.
TEST(Driver, ManyTargetsInOneFolderKeepTheirOrder) {
  const TempDir Dir;
  const std::string Root = Dir.Path().string() + "/";
  std::vector<std::string> Args;
  Lines Expected = Banner();
  for (int I = 0; I < 3000; ++I) {
    const std::string Stem = std::to_string(I * 7919 % 3000);
    const std::string Name = "t" + Stem + ".mp3";
    Dir.Write(Name, Junk);
    std::string Arg = Root;
    Arg += I % 3 == 0 ? "T" + Name.substr(1) : Name;
    Args.push_back(Arg);
    Expected.insert(Expected.end(), {Root + Name, "not LAME", ""});
  }
  const auto Result = RunProgram(PADPROBE_EXE, Args);
  EXPECT_EQ(Result.Bytes, WrittenLines(Expected));
}

TEST(Driver, VersionPrintsTheBannerAlone) {
  for (const auto& Args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--version", "x"}}) {
    const auto Result = RunProgram(PADPROBE_EXE, Args);
    EXPECT_EQ(Result.ExitCode, 0);
    Lines Head = Banner();
    Head.pop_back();
    EXPECT_EQ(Result.Bytes, WrittenLines(Head));
    EXPECT_EQ(Result.ErrBytes, "");
  }
  // Only as the first argument.
  EXPECT_EQ(RunProgram(PADPROBE_EXE, {"--recursive", "--version"}).Bytes,
            WrittenLines(Join({Banner(), NotMp3})));
}

TEST(Driver, NothingMatchedEndsWithItsMessage) {
  const TempDir Dir;
  const auto Result = RunProgram(PADPROBE_EXE, {(Dir.Path() / "*.mp3").string()});
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(OutputLines(Result.Bytes), Join({Banner(), NoMatch}));
}

TEST(Driver, NoVersionInformationIsTheOnlyLine) {
  const auto Result = RunProgram(PADPROBE_BARE_EXE, {"/?"});
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(OutputLines(Result.Bytes), Lines{"ERROR: File contains no version information"});
}

// A relative target in a removed current folder names nothing; it must not be taken from "/".
TEST(Driver, RemovedCurrentFolderIsAnError) {
  const TempDir Dir;
  const auto Result = RunProgram(
      "/bin/bash", {"-c", R"(mkdir "$1/gone" && cd "$1/gone" && rmdir "$1/gone" && exec "$0" .)",
                    PADPROBE_EXE, Dir.Path().string()});
  const auto Got = OutputLines(Result.Bytes);
  ASSERT_EQ(Got.size(), Banner().size() + 1);
  EXPECT_EQ(Got.back().rfind("ERROR: ", 0), 0u) << Got.back();
}

TEST(Driver, ClosedStandardOutputPrintsNothingAndExitsZero) {
  const auto Result = RunProgram("/bin/bash", {"-c", "\"$0\" /? >&-; printf %s $?", PADPROBE_EXE});
  EXPECT_EQ(Result.Bytes, "0");
}

} // namespace
} // namespace padprobe::test
