// The driver's outcomes, run through the built program with its output redirected.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using Lines = std::vector<std::string>;

const Lines Usage = {"Usage: Padprobe [--recursive] <filename|folder>",
                     "       Wildcards are supported in the filename"};

Lines Join(std::initializer_list<Lines> Parts) {
  Lines All;
  for (const auto& Part : Parts)
    All.insert(All.end(), Part.begin(), Part.end());
  return All;
}

struct OutcomeCase {
  const char* Name;
  std::vector<std::string> Args;
  Lines Expected; // after the banner
};

TEST(Driver, ArgumentOutcomesAreExact) {
  const Lines Help = Join({Usage, {"", "Notes:"}});
  const Lines NotMp3 = Join({{"Padprobe.exe operates on .mp3 files only", ""}, Usage});
  const std::vector<OutcomeCase> Table = {
      {"no arguments", {}, Usage},
      {"help", {"help"}, Help},
      {"-help", {"-help"}, Help},
      {"--help", {"--help"}, Help},
      {"?", {"?"}, Help},
      {"-?", {"-?"}, Help},
      {"/?", {"/?"}, Help},
      {"/? with more arguments", {"/?", "a", "b"}, Help},
      {"help word in other case", {"HELP"}, NotMp3},
      {"--recursive alone", {"--recursive"}, Usage},
      {"--recursive second", {"x.mp3", "--recursive"}, Usage},
      {"two targets", {"a.mp3", "b.mp3"}, Usage},
      {"other extension", {"song.wav"}, NotMp3},
      {"extension in other case", {"song.MP3"}, NotMp3},
      {"empty arguments do not count", {"", "/?", ""}, Help},
  };
  for (const auto& Case : Table) {
    SCOPED_TRACE(Case.Name);
    const auto Result = RunProgram(PADPROBE_EXE, Case.Args);
    EXPECT_EQ(Result.ExitCode, 0);
    // The whole output, byte for byte: no byte-order mark, the banner first.
    EXPECT_EQ(Result.Bytes, Utf16Lines(Join({Banner(), Case.Expected})));
  }
}

TEST(Driver, NothingMatchedEndsWithItsMessage) {
  const TempDir Dir;
  const auto Result = RunProgram(PADPROBE_EXE, {(Dir.Path() / "*.mp3").string()});
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(OutputLines(Result.Bytes),
            Join({Banner(), Usage, {"", "No matching .mp3 files found"}}));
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
