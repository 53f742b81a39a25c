// Runs over sources that hold no ordinary bytes: a file without end behind a FUSE file system,
// names through /proc's magic links, and a descriptor limit far below the files in flight. Each
// gets its verdict, the walk goes on, and the output does not change from run to run.

#include "tests/support/EnvSetting.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h> // environ too: g++ and clang++ define _GNU_SOURCE

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path Fixtures = fs::path(PADPROBE_TEST_DATA) / "e2e";

// A run of the program that a hang ends in seconds, through coreutils' timeout.
RunResult RunBounded(std::vector<std::string> Args) {
  Args.insert(Args.begin(), {"-k", "5", "60"});
  return RunProgram("/usr/bin/timeout", Args);
}

#ifdef PADPROBE_ENDLESSFS
fs::path Fusermount() {
  for (const char* Path : {"/usr/bin/fusermount3", "/bin/fusermount3"}) {
    if (::access(Path, X_OK) == 0)
      return Path;
  }
  return {};
}

// The file system mounted for the scope: unmounted, and its process ended, on every way out.
class EndlessMount {
public:
  EndlessMount(const fs::path& Real, fs::path Where) : Point(std::move(Where)) {
    fs::create_directory(Point);
    std::vector<std::string> Storage;
    std::vector<char*> Argv =
        ArgumentVector(PADPROBE_ENDLESSFS, {Real.string(), Point.string(), "-f", "-s"}, Storage);
    if (posix_spawn(&Pid, PADPROBE_ENDLESSFS, nullptr, nullptr, Argv.data(), environ) != 0) {
      Pid = 0;
      return;
    }
    for (int Try = 0; Try < 200; ++Try) {
      struct stat Info {};
      if (::stat((Point / "endless.mp3").c_str(), &Info) == 0 && Info.st_size == 10) {
        Mounted = true;
        return;
      }
      if (::waitpid(Pid, nullptr, WNOHANG) == Pid) {
        Pid = 0;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  ~EndlessMount() {
    if (Mounted)
      RunProgram("/usr/bin/timeout", {"10", Fusermount().string(), "-u", Point.string()});
    if (Pid == 0)
      return;
    for (int Try = 0; Try < 100; ++Try) {
      if (::waitpid(Pid, nullptr, WNOHANG) == Pid)
        return;
      if (Try == 50)
        ::kill(Pid, SIGTERM);
      std::this_thread::sleep_for(50ms);
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    RunProgram("/usr/bin/timeout", {"10", "umount", "-l", Point.string()});
  }
  EndlessMount(const EndlessMount&) = delete;
  EndlessMount& operator=(const EndlessMount&) = delete;

  [[nodiscard]] bool IsMounted() const { return Mounted; }

private:
  fs::path Point;
  pid_t Pid = 0;
  bool Mounted = false;
};
#endif

// A file that reports 10 bytes and gives zero bytes at any offset without end: it is read up to
// the bound, gets the verdict of a file without audio, and the walk goes on to the next file.
TEST(HostileSources, EndlessFileGetsItsVerdictAndTheWalkGoesOn) {
#ifndef PADPROBE_ENDLESSFS
  GTEST_SKIP() << "needs FUSE: libfuse3 (libfuse3-dev and pkg-config) was not found at build time";
#else
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs FUSE: /dev/fuse is missing or not open to this user";
  if (Fusermount().empty())
    GTEST_SKIP() << "needs FUSE: fusermount3 (the fuse3 package) is missing";
  const TempDir Dir;
  const fs::path Point = Dir.Path() / "mnt";
  const EndlessMount Mount(Fixtures / "lame_vbr_v9.mp3", Point);
  if (!Mount.IsMounted())
    GTEST_SKIP() << "needs FUSE: the file system could not be mounted here";
  const auto Result = RunBounded({PADPROBE_EXE, Point.string()});
  EXPECT_EQ(Result.ExitCode, 0);
  const auto Lines = FileLines(Result);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].Path, (Point / "endless.mp3").string());
  EXPECT_EQ(Lines[0].Verdict, "not LAME");
  EXPECT_EQ(Lines[1].Path, (Point / "real.mp3").string());
  EXPECT_EQ(Lines[1].Verdict, "LAME 3.100");
#endif
}

// A process's fd/N names whatever it holds open at that moment, the tool's own files among
// them, so its verdict would change with the files in flight. No name through such a link is
// opened: every run gives the same output, each verdict "could not read file".
TEST(HostileSources, MagicLinksCannotBeReadAtAnyDepth) {
  const TempDir Dir;
  for (int N = 0; N < 10; ++N) {
    fs::create_symlink("/proc/self/fd/" + std::to_string(N),
                       Dir.Path() / (std::to_string(N) + ".mp3"));
  }
  fs::create_symlink("/dev/stdin", Dir.Path() / "stdin.mp3");
  fs::create_symlink("/dev/fd/1", Dir.Path() / "stdout.mp3");
  fs::create_symlink("/proc/self/exe", Dir.Path() / "exe.mp3");
  RunResult OneAtATime;
  {
    const TEnvSetting Readers("PADPROBE_READERS", "1");
    OneAtATime = RunBounded({PADPROBE_EXE, Dir.Path().string()});
  }
  const auto Lines = FileLines(OneAtATime);
  // Only the listing's own folder, open while it is listed, is no file.
  EXPECT_GE(Lines.size(), 12u);
  for (const auto& Line : Lines)
    EXPECT_EQ(Line.Verdict, "could not read file") << Line.Path;
  const TEnvSetting Readers("PADPROBE_READERS", nullptr);
  for (int Run = 0; Run < 20; ++Run) {
    SCOPED_TRACE(Run);
    const auto Result = RunBounded({PADPROBE_EXE, Dir.Path().string()});
    EXPECT_EQ(Result.ExitCode, 0);
    ASSERT_EQ(Result.Bytes, OneAtATime.Bytes);
  }
}

// Far fewer descriptors than files in flight: the opens that fail for want of one wait for the
// tool's own files to close, and the output is that of a run without a limit.
TEST(HostileSources, DescriptorLimitCostsNoVerdict) {
#ifdef PADPROBE_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime opens files of its own (/proc/self/maps) and reports "
                  "a fault when the limit leaves it none";
#endif
  if (::access("/usr/bin/prlimit", X_OK) != 0)
    GTEST_SKIP() << "needs prlimit (util-linux)";
  const TEnvSetting Readers("PADPROBE_READERS", "64");
  const auto Unlimited = RunBounded({PADPROBE_EXE, "--recursive", PADPROBE_TEST_DATA});
  ASSERT_GT(FileLines(Unlimited).size(), 50u);
  for (const int Limit : {12, 32}) {
    SCOPED_TRACE(Limit);
    const auto Result = RunBounded({"/usr/bin/prlimit", "--nofile=" + std::to_string(Limit),
                                    PADPROBE_EXE, "--recursive", PADPROBE_TEST_DATA});
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Bytes, Unlimited.Bytes);
  }
}

} // namespace
} // namespace padprobe::test
