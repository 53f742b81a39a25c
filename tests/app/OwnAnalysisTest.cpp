#include "app/OwnAnalysis.h"

#include "console/BeforeStorageWait.h"
#include "console/NativeNames.h"
#include "console/WideConsole.h"
#include "tests/support/CaptureStdOut.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// Before the output analyses a file itself, what it has gathered goes out, but in a folder whose
// last file it found at hand: there the lines stay gathered until a call of the analysis would
// wait for storage.
TEST(OwnAnalysis, LinesGoOutFirstButInAFolderWhoseLastFileWasAtHand) {
  struct Case {
    const char* Path;
    bool OpensAtHand; // the analysis opens its file at hand
    bool Waits;       // and then makes a call that would wait
    bool OutFirst;    // the path line is out before the analysis
  };
  const auto Cases = std::to_array<Case>({
      {"/m/a/1.mp3", true, false, true},  // a folder not seen
      {"/m/a/2.mp3", true, false, false}, // its last file was at hand
      {"/m/a/3.mp3", true, true, false},  // out once the analysis would wait
      {"/m/a/4.mp3", true, false, true},  // its last file waited
      {"/m/a/5.mp3", false, false, false},
      {"/m/a/6.mp3", true, false, true}, // its last file opened nothing at hand
      {"/m/a/b/1.mp3", true, false, true},
      {"/m/a/7.mp3", true, false, true}, // not the last folder
      {"/m/a/8.mp3", true, false, false},
  });
  const TempDir Dir;
  const auto OutPath = Dir.Path() / "out";
  const int Out = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Out, 0);
  const auto Written = [&](const char* Path) {
    const auto Bytes = ReadAll(OutPath);
    return std::string(Bytes.begin(), Bytes.end()).find(std::string(Path) + "\n") !=
           std::string::npos;
  };
  std::vector<std::string> Seen;
  WithStdOut(Out, [&] {
    StdOut = std::make_unique<TWideStdOut>();
    TOwnAnalysis Own;
    for (const auto& C : Cases) {
      const TVerdictStep Step = [&](const WideString&) -> TVerdict {
        std::string What = Written(C.Path) ? "out first" : "gathered";
        if (C.OpensAtHand)
          TBeforeStorageWait::Opened();
        if (C.Waits) {
          TBeforeStorageWait::Before();
          What += Written(C.Path) ? ", out before the wait" : ", gathered through the wait";
        }
        return ByteString(What);
      };
      const WideString Path = WideFromNative(C.Path);
      PrintLine(Path);
      Seen.push_back(Own.Run(Step, Path).Verdict.Line);
    }
    StdOut.reset();
  });
  ::close(Out);
  // Told here: inside, standard output is the file.
  ASSERT_EQ(Seen.size(), Cases.size());
  for (std::size_t I = 0; I < Cases.size(); ++I) {
    std::string Want = Cases[I].OutFirst ? "out first" : "gathered";
    if (Cases[I].Waits)
      Want += ", out before the wait";
    EXPECT_EQ(Seen[I], Want) << Cases[I].Path;
  }
}

} // namespace
} // namespace padprobe::test
