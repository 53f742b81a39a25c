#include "console/WideConsole.h"

#include "tests/support/CaptureStdOut.h"

#include <gtest/gtest.h>

namespace padprobe {
namespace {

TEST(WideConsole, RedirectedLinesAreRawUtf16LE) {
  const auto Bytes = test::CaptureStdOut([] {
    StdOut = std::make_unique<TWideStdOut>();
    EXPECT_FALSE(StdOut->ToConsole);
    EXPECT_TRUE(PrintLine(u""));
    EXPECT_TRUE(PrintLine(u"Notes:"));
    EXPECT_TRUE(PrintLine(u"\u00E9\U0001F3B5\x01"));
    PrintError(std::runtime_error("50% %s"));
    StdOut.reset();
  });
  EXPECT_EQ(Bytes, std::string("\r\0\n\0"
                               "N\0o\0t\0e\0s\0:\0\r\0\n\0"
                               "\xE9\0\x3C\xD8\xB5\xDF\x01\0\r\0\n\0"
                               "E\0R\0R\0O\0R\0:\0 \0"
                               "5\0000\0%\0 \0%\0s\0\r\0\n\0",
                               4 + 16 + 12 + 14 + 16));
}

TEST(WideConsole, PrintingWithoutWriterDoesNothing) {
  ASSERT_FALSE(StdOut);
  EXPECT_FALSE(PrintLine(u"x"));
  EXPECT_FALSE(PrintFormatLine(u"%s", {"x"}));
  PrintError(std::runtime_error("x"));
}

} // namespace
} // namespace padprobe
