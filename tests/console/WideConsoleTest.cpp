#include "console/WideConsole.h"

#include "console/NativeNames.h"
#include "tests/support/CaptureStdOut.h"

#include <array>
#include <pty.h>
#include <termios.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

struct TerminalOutput {
  bool ToConsole = false;
  std::string Bytes;
};

// The bytes a terminal gets for the line, standard output being a pseudo-terminal whose own
// output processing is off, so that they arrive as the writer wrote them.
TerminalOutput OnTerminal(std::u16string_view Line) {
  int Master = -1;
  int Slave = -1;
  termios Raw{};
  ::cfmakeraw(&Raw);
  if (::openpty(&Master, &Slave, nullptr, &Raw, nullptr) != 0)
    return {};
  TerminalOutput Out;
  const int Saved = ::dup(STDOUT_FILENO);
  ::dup2(Slave, STDOUT_FILENO);
  ::close(Slave);
  StdOut = std::make_unique<TWideStdOut>();
  Out.ToConsole = StdOut->ToConsole;
  PrintLine(Line);
  StdOut.reset();
  ::dup2(Saved, STDOUT_FILENO);
  ::close(Saved);
  // With the far end closed, the read gives what was written, then fails.
  std::array<char, 256> Buffer{};
  ssize_t Got = 0;
  while ((Got = ::read(Master, Buffer.data(), Buffer.size())) > 0)
    Out.Bytes.append(Buffer.data(), static_cast<std::size_t>(Got));
  ::close(Master);
  return Out;
}

std::string Utf16LE(std::u16string_view Line) {
  std::string Out;
  for (const char16_t Unit : std::u16string(Line) + u"\r\n") {
    Out += static_cast<char>(Unit & 0xFF);
    Out += static_cast<char>(Unit >> 8);
  }
  return Out;
}

TEST(WideConsole, TerminalGetsUtf8WithUnsafeCharactersReplaced) {
  struct Case {
    const char* Name;
    std::u16string Line;
    std::string Shown; // before CR LF
  };
  const std::string R = "\xEF\xBF\xBD"; // U+FFFD
  const auto Cases = std::to_array<Case>({
      {"empty", u"", ""},
      {"ASCII", u"Notes:", "Notes:"},
      {"two, three and four bytes", u"caf\u00E9 \u4E2D \U0001F3B5",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xB5"},
      {"control characters", std::u16string(u"\0\x01\x1B[2J\x1F\x7F\x80\x9F", 10),
       R + R + R + "[2J" + R + R + R + R},
      {"neighbours of the control ranges", u" ~\u00A0", " ~\xC2\xA0"},
      {"line and paragraph separators", u"a\u2028b\u2029c", "a" + R + "b" + R + "c"},
      {"bidirectional controls",
       u"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       R + R + R + R + R + R + R + R + R + R + R + R},
      {"neighbours of the separators and bidirectional controls",
       u"\u061B\u200D\u2027\u202F\u2065\u206A",
       "\xD8\x9B\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"a name that reads backwards", u"bidi_\u202E3pm.txt.mp3", "bidi_" + R + "3pm.txt.mp3"},
      {"lone surrogates", u"\xD83Dx\xDFFF\xDC00\xD800", R + "x" + R + R + R},
      {"escaped bytes of a file name", u"/music/" + WideFromNative("caf\xE9\xFF.mp3"),
       "/music/caf" + R + R + ".mp3"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Terminal = OnTerminal(C.Line);
    EXPECT_TRUE(Terminal.ToConsole);
    EXPECT_EQ(Terminal.Bytes, C.Shown + "\r\n");
    // Redirected, the same line keeps every code unit.
    const auto Redirected = test::CaptureStdOut([&] {
      StdOut = std::make_unique<TWideStdOut>();
      PrintLine(C.Line);
      StdOut.reset();
    });
    EXPECT_EQ(Redirected, Utf16LE(C.Line));
  }
}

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
