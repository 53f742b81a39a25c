#include "app/FileRecord.h"

#include "console/WideConsole.h"
#include "tests/support/CaptureStdOut.h"

#include <memory>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// Each record is the path, the verdict widened from Windows-1252 and a blank line; a longer
// verdict after a shorter one, and an 8-bit one after ASCII, leave nothing of the one before.
TEST(FileRecord, LinesFormPrintsPathVerdictAndBlankLine) {
  const auto Bytes = test::CaptureStdOut([] {
    StdOut = std::make_unique<TWideStdOut>();
    BeginRecords(TRecordForm::Lines, false);
    for (const char* Verdict : {"not LAME", "LAME 3.100", "LAME \x80\xE9", "LAME"}) {
      FileOutcome Outcome;
      Outcome.Verdict = Verdict;
      PrintRecordStart(u"/a.mp3");
      PrintRecordEnd(u"/a.mp3", Outcome);
    }
    EndRecords();
    StdOut.reset();
  });
  EXPECT_EQ(Bytes, "/a.mp3\nnot LAME\n\n"
                   "/a.mp3\nLAME 3.100\n\n"
                   "/a.mp3\nLAME \xE2\x82\xAC\xC3\xA9\n\n"
                   "/a.mp3\nLAME\n\n");
}

} // namespace
} // namespace padprobe
