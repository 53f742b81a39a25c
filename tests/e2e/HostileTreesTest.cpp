// The built program against trees and sinks that could end a run badly: a tree deeper than a
// small stack could recurse into, outputs that fail for good, and a link to a magic link under
// a limit on descriptors.

#include "tests/support/ForkedChild.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(PADPROBE_TEST_DATA) / "e2e";

// The program run through the shell with a limit set first, PADPROBE_READERS set to Readers or,
// when it is empty, unset.
RunResult RunLimited(const std::string& Limit, const std::vector<std::string>& Args,
                     const std::string& Readers = "") {
  std::string Script = Limit + " && exec env " +
                       (Readers.empty() ? "-u PADPROBE_READERS" : "PADPROBE_READERS=" + Readers) +
                       " \"$0\"";
  for (std::size_t I = 0; I < Args.size(); ++I)
    Script += " \"$" + std::to_string(I + 1) + "\"";
  std::vector<std::string> ShellArgs = {"-c", Script, PADPROBE_EXE};
  ShellArgs.insert(ShellArgs.end(), Args.begin(), Args.end());
  return RunProgram("/bin/bash", ShellArgs);
}

TEST(HostileTrees, DeepTreeOnASmallStackGivesTheUnlimitedOutput) {
  const TempDir Dir;
  // 2,000 levels of one-letter folders come within the longest path the platform allows.
  fs::path Deep = Dir.Path();
  const std::size_t Levels = (PATH_MAX - Dir.Path().string().size() - 16) / 2;
  ASSERT_GE(Levels, 2000u);
  for (std::size_t I = 0; I < 2000; ++I) {
    Deep /= "d";
    if (I == 2 || I == 999 || I == 1999) {
      fs::create_directories(Deep);
      fs::copy_file(Fixtures / "lame_vbr_v9.mp3", Deep / "x.mp3");
    }
  }
  const std::vector<std::string> Args = {"--recursive", Dir.Path().string()};
  const auto Unlimited = RunProgram(PADPROBE_EXE, Args);
  ASSERT_EQ(FileLines(Unlimited).size(), 3u);
  for (const char* Readers : {"1", ""}) {
    SCOPED_TRACE(std::string("PADPROBE_READERS=") + Readers);
    const auto Small = RunLimited("ulimit -s 128", Args, Readers);
    EXPECT_EQ(Small.ExitCode, 0);
    EXPECT_EQ(Small.Bytes, Unlimited.Bytes);
  }
}

// Files enough for output of many pages, in folders of a hundred.
void MakeTree(const fs::path& Root, int Count) {
  for (int I = 0; I < Count; ++I) {
    const fs::path Folder = Root / ("f" + std::to_string(I / 100));
    if (I % 100 == 0)
      fs::create_directories(Folder);
    std::ofstream(Folder / ("t" + std::to_string(I) + ".mp3")) << "not an mp3";
  }
}

TEST(HostileTrees, FullDiskEndsTheRun) {
  const TempDir Dir;
  MakeTree(Dir.Path(), 2000);
  for (const char* Readers : {"1", ""}) {
    SCOPED_TRACE(std::string("PADPROBE_READERS=") + Readers);
    // strace would show it best; what shows here is that the run ends, cleanly, with a code 0.
    const auto Full = RunLimited("exec >/dev/full", {"--recursive", Dir.Path().string()}, Readers);
    EXPECT_EQ(Full.ExitCode, 0);
  }
}

// A file-size limit makes every write past it fail with EFBIG; what was written is the start of
// the unlimited output, and the run ends with code 0, not by the signal.
TEST(HostileTrees, FileSizeLimitEndsTheRunWithAPrefixOfTheOutput) {
  const TempDir Dir;
  MakeTree(Dir.Path(), 500);
  const std::vector<std::string> Args = {"--recursive", Dir.Path().string()};
  const auto Unlimited = RunProgram(PADPROBE_EXE, Args);
  ASSERT_GT(Unlimited.Bytes.size(), 8192u);
  for (const char* Readers : {"1", ""}) {
    SCOPED_TRACE(std::string("PADPROBE_READERS=") + Readers);
    const auto Limited = RunLimited("ulimit -f 4", Args, Readers);
    EXPECT_EQ(Limited.ExitCode, 0);
    EXPECT_LE(Limited.Bytes.size(), 4096u);
    EXPECT_GT(Limited.Bytes.size(), 4000u);
    EXPECT_EQ(Unlimited.Bytes.compare(0, Limited.Bytes.size(), Limited.Bytes), 0);
  }
}

// A link to /proc/self/cwd is no folder, however few descriptors its check is left: a want of
// them never has the link followed unchecked, which would walk the current folder, outside the
// target. The files are those of a run without a limit, and so are the verdicts where openat2
// is there.
TEST(HostileTrees, LinkToAMagicLinkIsNoFolderUnderADescriptorLimit) {
#ifdef PADPROBE_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime opens files of its own and reports a fault when the "
                  "limit leaves it none";
#endif
  const TempDir Dir;
  const fs::path Target = Dir.Path() / "target";
  const fs::path Outside = Dir.Path() / "outside";
  fs::create_directories(Target / "sub");
  fs::create_directories(Outside / "deeper");
  for (const fs::path& File : {Target / "a.mp3", Target / "sub" / "b.mp3", Outside / "out.mp3",
                               Outside / "deeper" / "out.mp3"})
    fs::copy_file(Fixtures / "lame_vbr_v9.mp3", File);
  fs::create_symlink("/proc/self/cwd", Target / "cwd.mp3");
  fs::create_symlink("/proc/self/cwd", Target / "cwd");
  const std::vector<std::string> Args = {"--recursive", Target.string()};
  const std::string InOutside = "cd '" + Outside.string() + "'";
  const auto Unlimited = RunLimited(InOutside, Args);
  ASSERT_EQ(FileLines(Unlimited).size(), 3u);
  // With openat2 as the kernel has it, and refused, as a sandbox may: the program, started by a
  // child that refuses it, is resolved by hand, which takes two descriptors at a time.
  for (const int Refusal : {0, EPERM}) {
    for (const char* Readers : {"1", ""}) {
      for (const int Limit : {5, 6}) {
        SCOPED_TRACE(std::to_string(Refusal) + " PADPROBE_READERS=" + Readers + " nofile " +
                     std::to_string(Limit));
        const std::string Limited = InForkedChild([&]() -> std::string {
          // The limit is counted from the standard streams alone: no descriptor of the test
          // runner's goes on to the program.
          if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            return "no close_range";
          if (Refusal != 0 && !RefuseOpenat2(Refusal))
            return "no seccomp filter";
          return RunLimited(InOutside + " && ulimit -n " + std::to_string(Limit), Args, Readers)
              .Bytes;
        });
        // Refused, the resolution by hand of a file's name takes a descriptor more than there is
        // while the walk holds the folder, which may cost a verdict; never a path.
        if (Refusal == 0) {
          EXPECT_EQ(Limited, Unlimited.Bytes);
        }
        RunResult Result;
        Result.Bytes = Limited;
        const auto Paths = [](const std::vector<FileLine>& Lines) {
          std::vector<std::string> Names;
          Names.reserve(Lines.size());
          for (const auto& Line : Lines)
            Names.push_back(Line.Path);
          return Names;
        };
        EXPECT_EQ(Paths(FileLines(Result)), Paths(FileLines(Unlimited)));
      }
    }
  }
}

} // namespace
} // namespace padprobe::test
