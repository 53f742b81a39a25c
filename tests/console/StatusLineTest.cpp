#include "console/StatusLine.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// What a status line shows: the terminal's safe form, cut to the columns it may take.
TEST(StatusLine, TextIsSafeAndCutToTheColumns) {
  struct Case {
    const char* Name;
    std::u16string Text;
    std::size_t Columns;
    std::string Shown;
  };
  const auto Cases = std::to_array<Case>({
      {"fits", u"/music/", 10, "/music/"},
      {"cut", u"/music/album/", 6, "/music"},
      {"nothing fits", u"/music/", 0, ""},
      {"a stray byte", u"a\xDCE9z", 10, "a\xEF\xBF\xBDz"},
      {"controls and bidi", u"\x1b[2J\u202Ex", 10, "\xEF\xBF\xBD[2J\xEF\xBF\xBDx"},
      {"wide takes two", u"\u97F3\u697D", 3, "\xE9\x9F\xB3"},
      {"a combining mark takes none", u"e\u0301x", 2, "e\xCC\x81x"},
      {"a pair whole", u"\U0001F3B5!", 2, "\xF0\x9F\x8E\xB5"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(TerminalText(C.Text, C.Columns), C.Shown);
  }
}

} // namespace
} // namespace padprobe
