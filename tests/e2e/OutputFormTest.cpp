// The POSIX output form through the built program: UTF-8 lines ending in LF that a pipeline
// reads as they are, a name's stray bytes as those bytes redirected and as U+FFFD on a terminal.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <array>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// Runs the program with its standard output on a pseudo-terminal whose own output processing is
// off, so that the bytes arrive as the program wrote them.
std::string RunOnTerminal(const std::vector<std::string>& Args) {
  termios Raw{};
  ::cfmakeraw(&Raw);
  int Master = -1;
  std::vector<std::string> Storage;
  std::vector<char*> Argv = ArgumentVector(PADPROBE_EXE, Args, Storage);
  const pid_t Pid = ::forkpty(&Master, nullptr, &Raw, nullptr);
  if (Pid < 0)
    return {};
  if (Pid == 0) {
    ::execv(Argv[0], Argv.data());
    ::_exit(127);
  }
  std::string Bytes;
  std::array<char, 4096> Buffer{};
  ssize_t Got = 0;
  // Once the program has ended and its side is closed, the read fails.
  while ((Got = ::read(Master, Buffer.data(), Buffer.size())) > 0)
    Bytes.append(Buffer.data(), static_cast<std::size_t>(Got));
  ::close(Master);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return Bytes;
}

const std::vector<std::uint8_t> Junk = {'n', 'o', 't', ' ', 'm', 'p', '3'};

TEST(OutputForm, StrayBytesAreWrittenBackRedirectedAndShownAsReplacementsOnATerminal) {
  const TempDir Dir;
  // Latin-1, a lone continuation byte and a byte never valid in UTF-8, beside valid UTF-8.
  const std::string Name = "caf\xE9-\x80\xFF-\xC3\xA9.mp3";
  Dir.Write(Name, Junk);
  const std::string Folder = Dir.Path().string() + "/";
  const std::string Group = "\n" + Folder + Name + "\nnot LAME\n\n";

  const auto Redirected = RunProgram(PADPROBE_EXE, {Dir.Path().string()});
  EXPECT_TRUE(Redirected.Bytes.ends_with(Group));
  EXPECT_EQ(Redirected.Bytes.find('\r'), std::string::npos);
  // Every line as written: the banner's, the path's and the verdict's.
  EXPECT_EQ(Redirected.Bytes, WrittenLines(OutputLines(Redirected.Bytes)));

  const std::string R = "\xEF\xBF\xBD";
  const std::string Shown = RunOnTerminal({Dir.Path().string()});
  EXPECT_TRUE(
      Shown.ends_with("\n" + Folder + "caf" + R + "-" + R + R + "-\xC3\xA9.mp3" + "\nnot LAME\n\n"))
      << Shown;
  EXPECT_EQ(Shown.find('\r'), std::string::npos);
  // The banner is the same bytes on both.
  EXPECT_EQ(Shown.substr(0, Shown.find("\n\n") + 2),
            Redirected.Bytes.substr(0, Redirected.Bytes.find("\n\n") + 2));
}

TEST(OutputForm, GrepOverThePipedOutputFindsEachVerdictLine) {
  const auto Listed = FileLines(RunProgram(PADPROBE_EXE, {PADPROBE_SAMPLES}));
  std::size_t Lame = 0;
  std::size_t NotLame = 0;
  for (const auto& File : Listed) {
    Lame += File.Verdict.starts_with("LAME 3") ? 1U : 0U;
    NotLame += File.Verdict == "not LAME" ? 1U : 0U;
  }
  ASSERT_GE(Lame, 3u);
  ASSERT_GE(NotLame, 1u);
  struct Case {
    const char* Name;
    std::string Script;
    std::size_t Expected;
  };
  const std::vector<Case> Cases = {
      {"the LAME verdicts", R"("$0" "$1" | grep -c '^LAME 3')", Lame},
      {"the path before each", R"("$0" "$1" | grep -B1 '^LAME 3' | grep -c "^$1/")", Lame},
      {"whole lines", R"("$0" "$1" | grep -c -x 'not LAME')", NotLame},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Result = RunProgram("/bin/sh", {"-c", C.Script, PADPROBE_EXE, PADPROBE_SAMPLES});
    EXPECT_EQ(Result.Bytes, std::to_string(C.Expected) + "\n");
  }
}

} // namespace
} // namespace padprobe::test
