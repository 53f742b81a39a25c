// The reason of a "could not read file", from the call that failed.

#include "app/FileVerdict.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// A file that cannot be read gives the reason of the call that failed: a file that went away
// between the listing and the analysis, links that lead nowhere, and kinds the open refuses.
TEST(FileVerdict, UnreadableFilesGiveTheReasonOfTheFailedCall) {
  const test::TempDir Dir;
  const auto At = [&](const char* Name) { return Dir.Path() / Name; };
  std::filesystem::create_symlink(At("nowhere"), At("dangling.mp3"));
  std::filesystem::create_symlink(At("loop.mp3"), At("loop.mp3"));
  ASSERT_EQ(::mkfifo(At("fifo.mp3").c_str(), 0600), 0);
  Dir.MakeDir("folder.mp3");
  Dir.Write("file.mp3", std::vector<std::uint8_t>{'x'});
  struct Case {
    const char* Name;
    ByteString Line;
    int Reason;
  };
  const auto Cases = std::to_array<Case>({
      {"gone.mp3", "could not read file", ENOENT},
      {"dangling.mp3", "could not read file", ENOENT},
      {"loop.mp3", "could not read file", ELOOP},
      {"fifo.mp3", "could not read file", NotRegularFile},
      {"folder.mp3", "could not read file", NotRegularFile},
      {"file.mp3", "not LAME", 0},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TVerdict Got = FileVerdict(test::Wide(At(C.Name)));
    EXPECT_EQ(Got.Line, C.Line);
    EXPECT_EQ(Got.Error, C.Reason);
  }
}

} // namespace
} // namespace padprobe
