// The built program under limits on descriptors, address space and threads: each run prints the
// same bytes as the run without the limit, every file with its verdict.

#include "tests/support/EnvSetting.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <linux/close_range.h>
#include <string>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(PADPROBE_TEST_DATA) / "e2e";
const std::string Prlimit = "/usr/bin/prlimit";

// A prlimit option that sets the soft and the hard limit to Value.
std::string LimitOption(const char* Option, std::size_t Value) {
  std::string Text = Option;
  Text += std::to_string(Value);
  Text += ':';
  Text += std::to_string(Value);
  return Text;
}

// Runs Command[0] with the rest of Command as its arguments.
RunResult RunCommand(const std::vector<std::string>& Command) {
  return RunProgram(Command.front(), {Command.begin() + 1, Command.end()});
}

// The fixtures, each linked (or copied) many times over in folders of fifty, and a copy of the
// whole test data below it, so that the verdicts differ from file to file. Readable by everyone,
// for a run as nobody.
class LimitedRuns : public testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(Prlimit))
      GTEST_SKIP() << "needs prlimit (util-linux)";
    std::vector<fs::path> Sources;
    for (const auto& Entry : fs::directory_iterator(Fixtures)) {
      if (Entry.path().extension() == ".mp3")
        Sources.push_back(Entry.path());
    }
    ASSERT_FALSE(Sources.empty());
    const fs::path Root = Dir.Path() / "library";
    for (int I = 0; I < 2000; ++I) {
      const fs::path Folder =
          Root / ("a" + std::to_string(I / 500)) / ("b" + std::to_string(I / 50));
      if (I % 50 == 0)
        fs::create_directories(Folder);
      const fs::path& Source = Sources[static_cast<std::size_t>(I) % Sources.size()];
      const fs::path Name = Folder / ("t" + std::to_string(I) + ".mp3");
      // A user may not link to a file another owns where links are protected: then a copy.
      std::error_code Refused;
      fs::create_hard_link(Source, Name, Refused);
      if (Refused)
        fs::copy_file(Source, Name);
    }
    // A copy, not a link: the source tree may be closed to other users.
    fs::copy(PADPROBE_TEST_DATA, Root / "data",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& Entry : fs::recursive_directory_iterator(Dir.Path())) {
      if (Entry.is_directory() && !Entry.is_symlink()) {
        fs::permissions(Entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
      }
    }
    fs::permissions(Dir.Path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    Target = Root.string();
    Unlimited = RunProgram(PADPROBE_EXE, {"--recursive", Target});
    ASSERT_EQ(Unlimited.ExitCode, 0);
    ASSERT_GT(FileLines(Unlimited).size(), 2000u);
  }

  // The command that runs the program over the library, Front before it.
  [[nodiscard]] std::vector<std::string> OverTheLibrary(std::vector<std::string> Front) const {
    Front.insert(Front.end(), {Program, "--recursive", Target});
    return Front;
  }

  // The program run through prlimit with the limit, and with Before in front of all.
  RunResult RunLimited(const std::string& Limit, std::vector<std::string> Before = {}) const {
    Before.insert(Before.end(), {Prlimit, Limit, "--"});
    return RunCommand(OverTheLibrary(std::move(Before)));
  }

  void ExpectTheUnlimitedBytes(const RunResult& Limited) const {
    EXPECT_EQ(Limited.ExitCode, 0);
    EXPECT_EQ(FileLines(Limited).size(), FileLines(Unlimited).size());
    EXPECT_TRUE(Limited.Bytes == Unlimited.Bytes);
  }

  TempDir Dir;
  std::string Program = fs::absolute(PADPROBE_EXE).string();
  std::string Target;
  RunResult Unlimited;
};

// Few descriptors: the files in flight stay within them, and no file goes without its verdict.
TEST_F(LimitedRuns, FewDescriptorsCostNoVerdict) {
  for (const std::size_t Limit : {12u, 32u, 68u}) {
    SCOPED_TRACE(Limit);
    ExpectTheUnlimitedBytes(RunLimited(LimitOption("--nofile=", Limit)));
  }
}

// Every limit on descriptors from the lowest at which the program starts (the standard streams
// and one more) up: the run prints what one file at a time prints under the same limit, with
// openat2 and with it refused, where names are resolved by hand, a descriptor at each step; and
// with openat2, what it prints without a limit: a folder's names are read before its files, so
// that the one descriptor free is the file's.
TEST_F(LimitedRuns, EveryDescriptorLimitPrintsWhatOneFileAtATimePrints) {
  std::vector<std::size_t> Limits;
  for (std::size_t Limit = 4; Limit <= 20; ++Limit)
    Limits.push_back(Limit);
  for (const std::size_t Limit : {24u, 32u, 48u, 68u})
    Limits.push_back(Limit);
  const std::string Folder = Target + "/a0";
  const auto Run = [&](int Refusal, std::size_t Limit, const char* Readers) {
    return InForkedChild([&]() -> std::string {
      // Counted from the standard streams alone: no descriptor of the test runner's goes on.
      if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        return "no close_range";
      if (Refusal != 0 && !RefuseOpenat2(Refusal))
        return "no seccomp filter";
      if (Readers != nullptr)
        ::setenv("PADPROBE_READERS", Readers, 1);
      return RunCommand(
                 {Prlimit, LimitOption("--nofile=", Limit), "--", Program, "--recursive", Folder})
          .Bytes;
    });
  };
  const std::string Whole = RunProgram(PADPROBE_EXE, {"--recursive", Folder}).Bytes;
  ASSERT_GT(Whole.size(), 500u * 20);
  for (const int Refusal : {0, EPERM}) {
    for (const std::size_t Limit : Limits) {
      SCOPED_TRACE("openat2 refused with " + std::to_string(Refusal) + ", nofile " +
                   std::to_string(Limit));
      const std::string OneAtATime = Run(Refusal, Limit, "1");
      const std::string Ahead = Run(Refusal, Limit, nullptr);
      EXPECT_TRUE(Ahead == OneAtATime);
      if (Refusal == 0) {
        EXPECT_TRUE(Ahead == Whole);
      }
    }
  }
}

// Little address space: from just above what the program needs to start, where no thread
// can start, up to where some readers can.
TEST_F(LimitedRuns, LittleAddressSpaceCostsNoVerdict) {
#ifdef PADPROBE_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves address space far beyond any such limit";
#endif
  // The least address space in which the program prints its banner, to a MiB.
  const auto Starts = [&](std::size_t MiB) {
    const auto Result = RunProgram(Prlimit, {LimitOption("--as=", MiB << 20), "--",
                                             fs::absolute(PADPROBE_EXE).string(), "--recursive",
                                             Dir.Path().string() + "/none"});
    return Result.ExitCode == 0 && !Result.Bytes.empty();
  };
  std::size_t Low = 1;
  std::size_t High = 256;
  ASSERT_TRUE(Starts(High));
  while (High - Low > 1) {
    const std::size_t Mid = (Low + High) / 2;
    (Starts(Mid) ? High : Low) = Mid;
  }
  for (const std::size_t More : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 32u}) {
    SCOPED_TRACE(testing::Message() << High + More << " MiB");
    ExpectTheUnlimitedBytes(RunLimited(LimitOption("--as=", (High + More) << 20)));
  }
}

// Few threads: readers that cannot start leave their work to the others, down to none. The
// limit binds only a user other than root: as root the run drops to nobody.
TEST_F(LimitedRuns, FewThreadsCostNoVerdict) {
  std::vector<std::string> AsNobody;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "needs setpriv (util-linux) to run as a user the thread limit binds";
    AsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // A copy beside the library: the build tree may be closed to other users.
    const fs::path Copy = Dir.Path() / "padprobe";
    fs::copy_file(PADPROBE_EXE, Copy);
    fs::permissions(Copy, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    Program = Copy.string();
    Unlimited = RunCommand(OverTheLibrary(AsNobody));
    ASSERT_GT(FileLines(Unlimited).size(), 2000u) << "the library is not readable as nobody";
  }
#ifdef PADPROBE_SANITIZED
  // The leak checker needs a thread of its own at the end, which the limit does not let start.
  const char* Options = std::getenv("ASAN_OPTIONS");
  std::string NoLeakCheck = Options != nullptr ? Options : "";
  if (!NoLeakCheck.empty())
    NoLeakCheck += ':';
  NoLeakCheck += "detect_leaks=0";
  const TEnvSetting LeakCheck("ASAN_OPTIONS", NoLeakCheck.c_str());
#endif
  for (const std::size_t Limit : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(Limit);
    ExpectTheUnlimitedBytes(RunLimited(LimitOption("--nproc=", Limit), AsNobody));
  }
}

} // namespace
} // namespace padprobe::test
