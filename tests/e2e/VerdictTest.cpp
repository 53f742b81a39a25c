// The verdict lines of real files made by LAME, ffmpeg and twolame, and of broken ones.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

// File name to verdict, from the table beside the files.
std::map<std::string, std::string> ExpectedVerdicts() {
  std::map<std::string, std::string> Table;
  std::ifstream In(std::string(PADPROBE_TEST_DATA) + "/e2e/verdicts.txt");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    const auto Tab = Line.find('\t');
    std::string Verdict = Line.substr(Tab + 1);
    for (std::size_t At; (At = Verdict.find("\\0")) != std::string::npos;)
      Verdict.replace(At, 2, std::string(1, '\0'));
    Table[Line.substr(0, Tab)] = Verdict;
  }
  return Table;
}

std::map<std::string, std::string> VerdictsOf(const std::vector<std::string>& Args) {
  std::map<std::string, std::string> Got;
  for (const auto& L : FileLines(RunProgram(PADPROBE_EXE, Args)))
    Got[L.Path.substr(L.Path.rfind('/') + 1)] = L.Verdict;
  return Got;
}

TEST(Verdict, RealFilesGiveTheirVerdicts) {
  const auto Expected = ExpectedVerdicts();
  ASSERT_GE(Expected.size(), 40u);
  const auto Got = VerdictsOf({std::string(PADPROBE_TEST_DATA) + "/e2e"});
  for (const auto& [Name, Verdict] : Expected) {
    SCOPED_TRACE(Name);
    const auto It = Got.find(Name);
    ASSERT_NE(It, Got.end());
    EXPECT_EQ(It->second, Verdict);
  }
  EXPECT_EQ(Got.size(), Expected.size());
}

TEST(Verdict, SamplesAreAmongTheRealFiles) {
  const auto Expected = ExpectedVerdicts();
  const auto Got = VerdictsOf({PADPROBE_SAMPLES});
  ASSERT_FALSE(Got.empty());
  for (const auto& [Name, Verdict] : Got) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(Expected.count(Name));
    EXPECT_EQ(Verdict, Expected.at(Name));
  }
}

// Positions past 4 GiB: the fill text lies only in the tail block, at the end of a sparse file
// of more than 5 GiB.
TEST(Verdict, LargeSparseFileIsReadAtItsRealPositions) {
  const TempDir Dir;
  const auto Lame = ReadAll(std::string(PADPROBE_TEST_DATA) + "/e2e/lame_cbr128_stereo_44k.mp3");
  const std::size_t Split = Lame.size() - 3458;
  const auto Path =
      Dir.Write("big.mp3", std::vector<std::uint8_t>(Lame.begin(), Lame.begin() + 4000));
  std::filesystem::resize_file(Path, (std::uintmax_t{5} << 30) + Split);
  {
    std::ofstream Out(Path, std::ios::binary | std::ios::app);
    Out.write(reinterpret_cast<const char*>(Lame.data() + Split), 3458);
  }
  const auto Got = VerdictsOf({Path.string()});
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got.begin()->second, "LAME 3.100");
}

} // namespace
} // namespace padprobe::test
