/*
 * Checks which line an encoder name turns into, and which line a path that does not exist gives.
 */
#include "app/FileVerdict.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

TEST(FileVerdict, EncoderNamesGiveTheirLines) {
  struct Case {
    ByteString Name, Verdict;
  };
  // The bare "LAME" gets the unknown-version line, longer names starting with it come back
  // unchanged, and case counts: "lame 3.99" gives "not LAME".
  const auto Cases = std::to_array<Case>({
      {"LAME", "LAME version not known"},
      {"LAME 3.100", "LAME 3.100"},
      {"LAMEx", "LAMEx"},
      {"LAME \xE9", "LAME \xE9"},
      {"lame 3.99", "not LAME"},
      {"LAM", "not LAME"},
      {"", "not LAME"},
      {"GOGO", "not LAME"},
      {"Xing", "not LAME"},
      {"Unknown", "not LAME"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(VerdictForEncoder(C.Name), C.Verdict);
  }
}

// A file that went away between the listing and the analysis.
TEST(FileVerdict, MissingFileCannotBeRead) {
  EXPECT_EQ(FileVerdict(u"/nonexistent-padprobe/gone.mp3").Line, "could not read file");
}

} // namespace
} // namespace padprobe
