// The POSIX output form through the built program: UTF-8 lines ending in LF that a pipeline
// reads as they are, a name's stray bytes as those bytes redirected and as U+FFFD on a terminal.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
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

struct StoppedRun {
  int Status = -1;
  std::string Bytes;
};

// Runs the program with the stop signals at their defaults (whatever this process was given) and
// sends it Signal after Delay. Its output goes to a file, or to a pipe read slowly, so that the
// program mostly waits in the middle of a write.
StoppedRun StopAfter(const std::vector<std::string>& Args, int Signal,
                     std::chrono::microseconds Delay, bool ToSlowPipe) {
  const TempDir Out;
  const auto OutPath = Out.Path() / "stdout";
  std::array<int, 2> Pipe{-1, -1};
  if (ToSlowPipe && ::pipe(Pipe.data()) != 0)
    return {};
  std::vector<std::string> Storage;
  std::vector<char*> Argv = ArgumentVector(PADPROBE_EXE, Args, Storage);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (ToSlowPipe) {
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  } else {
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  sigset_t Defaults;
  sigemptyset(&Defaults);
  sigaddset(&Defaults, SIGINT);
  sigaddset(&Defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&Attributes, &Defaults);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, &Attributes, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
  StoppedRun Run;
  std::thread Reader;
  if (ToSlowPipe) {
    ::close(Pipe[1]);
    Reader = std::thread([&Run, Fd = Pipe[0]] {
      std::array<char, 4096> Chunk{};
      ssize_t Got = 0;
      while ((Got = ::read(Fd, Chunk.data(), Chunk.size())) > 0) {
        Run.Bytes.append(Chunk.data(), static_cast<std::size_t>(Got));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  if (Spawned == 0) {
    std::this_thread::sleep_for(Delay);
    ::kill(Pid, Signal);
    ::waitpid(Pid, &Run.Status, 0);
  }
  if (ToSlowPipe) {
    Reader.join();
    ::close(Pipe[0]);
  } else {
    const auto Bytes = ReadAll(OutPath);
    Run.Bytes.assign(Bytes.begin(), Bytes.end());
  }
  return Run;
}

// A run stopped by SIGINT or SIGTERM at any moment leaves whole lines, a prefix of the full
// output, and ends by that signal, so a shell or a parent tells it from a run that ended.
TEST(OutputForm, StopSignalsLeaveOnlyWholeLines) {
  const TempDir Dir;
  // Many files with long names: the output takes many writes of the largest size.
  const std::string Long(120, 'n');
  for (int I = 0; I < 4000; ++I)
    Dir.Write(Long + std::to_string(I) + ".mp3", Junk);
  const std::vector<std::string> Args = {Dir.Path().string()};
  const auto Began = std::chrono::steady_clock::now();
  const auto Full = RunProgram(PADPROBE_EXE, Args).Bytes;
  // The delays are spread over this, which shrinks whenever a run ends first: a loaded machine
  // makes the first run slower than the rest.
  auto Took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - Began);
  ASSERT_GT(Full.size(), std::size_t{500000});
  constexpr int Runs = 120;
  int Stopped = 0;
  for (int I = 0; I < Runs; ++I) {
    const int Signal = I % 2 == 0 ? SIGTERM : SIGINT;
    const bool ToSlowPipe = I % 4 >= 2;
    // Spread over the whole run, the start and the end among them.
    const auto Delay = Took * (I / 4) / (Runs / 4 - 3);
    const auto Run = StopAfter(Args, Signal, Delay, ToSlowPipe);
    SCOPED_TRACE("run " + std::to_string(I) + (ToSlowPipe ? " to a pipe, " : " to a file, ") +
                 std::to_string(Run.Bytes.size()) + " bytes");
    if (WIFSIGNALED(Run.Status)) {
      ++Stopped;
      EXPECT_EQ(WTERMSIG(Run.Status), Signal);
    } else {
      ASSERT_TRUE(WIFEXITED(Run.Status));
      EXPECT_EQ(Run.Bytes, Full);
      Took = Took * 3 / 4;
    }
    EXPECT_TRUE(Run.Bytes.empty() || Run.Bytes.ends_with('\n'));
    EXPECT_TRUE(Full.starts_with(Run.Bytes));
    if (::testing::Test::HasFailure())
      break;
  }
  // Most runs were stopped before their end.
  EXPECT_GT(Stopped, Runs / 3);
}

} // namespace
} // namespace padprobe::test
