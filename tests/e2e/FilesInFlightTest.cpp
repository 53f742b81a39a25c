// The built program with many files in flight: the same bytes at every depth, flat memory, a
// clean end when the output closes, and the walk and read rules for kernel pseudo files.

#include "tests/support/EnvSetting.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ too: g++ and clang++ define _GNU_SOURCE

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(PADPROBE_TEST_DATA) / "e2e";

// Count hard links to one real file in folders of a hundred, under Root.
void MakeTree(const fs::path& Root, int Count) {
  fs::create_directories(Root);
  const fs::path Source = Root / "source.bin";
  fs::copy_file(Fixtures / "lame_vbr_v9.mp3", Source);
  for (int I = 0; I < Count; ++I) {
    const fs::path Folder =
        Root / ("a" + std::to_string(I / 1000)) / ("b" + std::to_string(I / 100 % 10));
    if (I % 100 == 0)
      fs::create_directories(Folder);
    fs::create_hard_link(Source, Folder / ("t" + std::to_string(I) + ".mp3"));
  }
}

TEST(FilesInFlight, EveryDepthWritesTheSameBytes) {
  const std::vector<std::string> Args = {"--recursive", PADPROBE_TEST_DATA};
  RunResult OneAtATime;
  {
    const TEnvSetting One("PADPROBE_READERS", "1");
    OneAtATime = RunProgram(PADPROBE_EXE, Args);
  }
  ASSERT_GT(FileLines(OneAtATime).size(), 50u);
  for (const char* Setting : {static_cast<const char*>(nullptr), "2", "7", "256", "junk"}) {
    SCOPED_TRACE(Setting == nullptr ? "default" : Setting);
    const TEnvSetting Readers("PADPROBE_READERS", Setting);
    const auto Result = RunProgram(PADPROBE_EXE, Args);
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Bytes, OneAtATime.Bytes);
  }
}

// Starts the program with --recursive over the folder, its output into a pipe; gives its
// process and the pipe's end to read from.
pid_t StartWithPipe(const fs::path& Folder, int& ReadEnd) {
  std::array<int, 2> Pipe{};
  EXPECT_EQ(::pipe(Pipe.data()), 0);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  const std::string Exe = fs::absolute(PADPROBE_EXE).string();
  const std::string Target = Folder.string();
  std::vector<char*> Argv = {const_cast<char*>(Exe.c_str()), const_cast<char*>("--recursive"),
                             const_cast<char*>(Target.c_str()), nullptr};
  pid_t Pid = 0;
  EXPECT_EQ(posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  ReadEnd = Pipe[0];
  return Pid;
}

// Runs the program over the folder and gives the most memory it held, read from its own
// status while it writes: the spawning process's memory, which the child shares until it starts
// the program, would count in the child's resource usage.
long PeakKiBOver(const fs::path& Folder, std::size_t& FileCount) {
  int Output = -1;
  const pid_t Pid = StartWithPipe(Folder, Output);
  const std::string Status = "/proc/" + std::to_string(Pid) + "/status";
  long Peak = 0;
  RunResult Result;
  std::array<char, 65536> Chunk{};
  ssize_t Got = 0;
  while ((Got = ::read(Output, Chunk.data(), Chunk.size())) > 0) {
    Result.Bytes.append(Chunk.data(), static_cast<std::size_t>(Got));
    std::ifstream In(Status);
    for (std::string Line; std::getline(In, Line);) {
      if (Line.starts_with("VmHWM:"))
        Peak = std::max(Peak, std::stol(Line.substr(6)));
    }
  }
  ::close(Output);
  int Code = 0;
  ::waitpid(Pid, &Code, 0);
  Result.ExitCode = WIFEXITED(Code) ? WEXITSTATUS(Code) : -1;
  FileCount = FileLines(Result).size();
  return Peak;
}

TEST(FilesInFlight, MemoryStaysFlatInTheNumberOfFiles) {
#ifdef PADPROBE_SANITIZED
  GTEST_SKIP() << "a sanitizer's own memory hides the program's";
#endif
  const TempDir Dir;
  MakeTree(Dir.Path() / "small", 2000);
  MakeTree(Dir.Path() / "large", 20000);
  std::size_t SmallCount = 0;
  std::size_t LargeCount = 0;
  const long Small = PeakKiBOver(Dir.Path() / "small", SmallCount);
  const long Large = PeakKiBOver(Dir.Path() / "large", LargeCount);
  ASSERT_EQ(SmallCount, 2000u);
  ASSERT_EQ(LargeCount, 20000u);
  EXPECT_GT(Small, 0);
  EXPECT_LT(Large, 16 * 1024);
  // Ten times the files may not take more than a little more memory.
  EXPECT_LT(Large - Small, 2 * 1024) << Small << " " << Large;
}

// The reader of the output goes away after the first lines: the run stops its readers and ends
// with exit code 0, not by a signal.
TEST(FilesInFlight, OutputClosedInTheMiddleEndsTheRunCleanly) {
  const TempDir Dir;
  MakeTree(Dir.Path() / "tree", 3000);
  for (const char* Setting : {"1", "32"}) {
    SCOPED_TRACE(Setting);
    const TEnvSetting Readers("PADPROBE_READERS", Setting);
    int Output = -1;
    const pid_t Pid = StartWithPipe(Dir.Path() / "tree", Output);
    std::array<char, 4096> Buffer{};
    ASSERT_GT(::read(Output, Buffer.data(), Buffer.size()), 0);
    ::close(Output);
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
    EXPECT_EQ(WEXITSTATUS(Status), 0);
  }
}

// Links into /proc and /sys are folders on kernel pseudo file systems: a walk does not go
// down into them, and ends at once; a target there is still searched.
TEST(FilesInFlight, PseudoFileSystemsAreNotWalkedInto) {
  const TempDir Dir;
  fs::copy_file(Fixtures / "lame_vbr_v9.mp3", Dir.Path() / "a.mp3");
  fs::create_directories(Dir.Path() / "sub");
  fs::copy_file(Fixtures / "lame_vbr_v9.mp3", Dir.Path() / "sub" / "b.mp3");
  fs::create_directory_symlink("/proc", Dir.Path() / "proc");
  fs::create_directory_symlink("/sys", Dir.Path() / "sys");
  fs::create_directory_symlink("/proc/self", Dir.Path() / "sub" / "self");
  const auto Result = RunProgram(PADPROBE_EXE, {"--recursive", Dir.Path().string()});
  std::set<std::string> Paths;
  for (const auto& L : FileLines(Result))
    Paths.insert(L.Path);
  EXPECT_EQ(Paths, (std::set<std::string>{(Dir.Path() / "a.mp3").string(),
                                          (Dir.Path() / "sub" / "b.mp3").string()}));

  // A pseudo file system named as the target is searched, but not walked below.
  fs::create_symlink(Dir.Path() / "a.mp3", Dir.Path() / "link.mp3");
  for (const char* Target : {"/proc", "/sys"}) {
    SCOPED_TRACE(Target);
    const auto Own = RunProgram(PADPROBE_EXE, {"--recursive", Target});
    auto Want = Banner();
    for (const char* Line :
         {"Usage: Padprobe [--recursive] <filename|folder>",
          "       Wildcards are supported in the filename", "", "No matching .mp3 files found"})
      Want.emplace_back(Line);
    EXPECT_EQ(OutputLines(Own.Bytes), Want);
  }
}

// A process's environ holds the bytes of a real stream, zero bytes between the strings, and
// reports size 0: the reads give what it holds, and the verdict is the stream's.
TEST(FilesInFlight, FileOfReportedSizeZeroIsReadForWhatItHolds) {
  const auto Stream = ReadAll(Fixtures / "lame_vbr_v9.mp3");
  std::vector<std::string> Strings(1);
  for (const auto Byte : Stream) {
    if (Byte == 0) {
      Strings.emplace_back();
    } else {
      Strings.back() += static_cast<char>(Byte);
    }
  }
  std::vector<char*> Envp;
  Envp.reserve(Strings.size() + 1);
  for (auto& S : Strings)
    Envp.push_back(S.data());
  Envp.push_back(nullptr);
  std::string Sleep = "/bin/sleep";
  std::string Seconds = "60";
  const std::array<char*, 3> Argv = {Sleep.data(), Seconds.data(), nullptr};
  pid_t Pid = 0;
  ASSERT_EQ(posix_spawn(&Pid, Sleep.c_str(), nullptr, nullptr, Argv.data(), Envp.data()), 0);

  const TempDir Dir;
  const fs::path Environ = "/proc/" + std::to_string(Pid) + "/environ";
  fs::create_symlink(Environ, Dir.Path() / "x.mp3");
  // The environment is in place once the program runs.
  for (int Try = 0;
       Try < 200 && fs::file_size(Environ) == 0 && ReadAll(Environ).size() < Stream.size(); ++Try)
    ::usleep(10000);
  const auto Result = RunProgram(PADPROBE_EXE, {(Dir.Path() / "x.mp3").string()});
  ::kill(Pid, SIGKILL);
  ::waitpid(Pid, nullptr, 0);
  const auto Lines = FileLines(Result);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].Verdict, "LAME 3.100");
}

} // namespace
} // namespace padprobe::test
