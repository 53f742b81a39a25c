#include "console/WideConsole.h"

#include "console/NativeNames.h"
#include "console/WideText.h"
#include "tests/support/CaptureStdOut.h"

#include <array>
#include <fcntl.h>
#include <poll.h>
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
  test::WithStdOut(Slave, [&] {
    StdOut = std::make_unique<TWideStdOut>();
    Out.ToConsole = StdOut->ToConsole;
    PrintLine(Line);
    StdOut.reset();
  });
  ::close(Slave);
  // With the far end closed, the read gives what was written, then fails.
  std::array<char, 256> Buffer{};
  ssize_t Got = 0;
  while ((Got = ::read(Master, Buffer.data(), Buffer.size())) > 0)
    Out.Bytes.append(Buffer.data(), static_cast<std::size_t>(Got));
  ::close(Master);
  return Out;
}

// The bytes redirected output gets for the line.
std::string Redirected(std::u16string_view Line) {
  return test::CaptureStdOut([&] {
    StdOut = std::make_unique<TWideStdOut>();
    EXPECT_FALSE(StdOut->ToConsole);
    PrintLine(Line);
    StdOut.reset();
  });
}

TEST(WideConsole, TerminalShowsUnsafeCharactersAsReplacementsAndRedirectedKeepsThem) {
  struct Case {
    const char* Name;
    std::u16string Line;
    std::string Shown;   // on a terminal, before LF
    std::string Written; // redirected, before LF
  };
  const std::string R = "\xEF\xBF\xBD"; // U+FFFD
  const auto Cases = std::to_array<Case>({
      {"empty", u"", "", ""},
      {"ASCII", u"Notes:", "Notes:", "Notes:"},
      {"two, three and four bytes", u"caf\u00E9 \u4E2D \U0001F3B5",
       "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xB5"},
      {"control characters", std::u16string(u"\0\x01\x1B[2J\x1F\x7F\x80\x9F", 10),
       R + R + R + "[2J" + R + R + R + R, std::string("\0\x01\x1B[2J\x1F\x7F\xC2\x80\xC2\x9F", 12)},
      {"neighbours of the control ranges", u" ~\u00A0", " ~\xC2\xA0", " ~\xC2\xA0"},
      {"line and paragraph separators", u"a\u2028b\u2029c", "a" + R + "b" + R + "c",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c"},
      {"bidirectional controls",
       u"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       R + R + R + R + R + R + R + R + R + R + R + R,
       NativeFromWide(u"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069")},
      {"neighbours of the separators and bidirectional controls",
       u"\u061B\u200D\u2027\u202F\u2065\u206A",
       "\xD8\x9B\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xD8\x9B\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"a name that reads backwards", u"bidi_\u202E3pm.txt.mp3", "bidi_" + R + "3pm.txt.mp3",
       NativeFromWide(u"bidi_\u202E3pm.txt.mp3")},
      // Only U+DC80 to U+DCFF stand for a name's bytes; other lone surrogates stand for none.
      {"lone surrogates", u"\xD83Dx\xDFFF\xDC00\xDC7F\xD800", R + "x" + R + R + R + R,
       R + "x" + R + R + R + R},
      {"escaped bytes of a file name", u"/music/" + WideFromNative("caf\xE9\x80\xFF.mp3"),
       "/music/caf" + R + R + R + ".mp3", "/music/caf\xE9\x80\xFF.mp3"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Terminal = OnTerminal(C.Line);
    EXPECT_TRUE(Terminal.ToConsole);
    EXPECT_EQ(Terminal.Bytes, C.Shown + "\n");
    EXPECT_EQ(Redirected(C.Line), C.Written + "\n");
  }
}

TEST(WideConsole, RedirectedLinesAreUtf8WithLF) {
  const auto Bytes = test::CaptureStdOut([] {
    StdOut = std::make_unique<TWideStdOut>();
    EXPECT_TRUE(PrintLine(u""));
    EXPECT_TRUE(PrintLine(u"Notes:"));
    PrintError(std::runtime_error("50% %s"));
    StdOut.reset();
  });
  // No byte-order mark, no CR.
  EXPECT_EQ(Bytes, "\nNotes:\nERROR: 50% %s\n");
}

// A sink that takes no more for good ends the run; one that takes every line does not.
TEST(WideConsole, SinkThatFailsForGoodIsTold) {
  struct Case {
    const char* Name;
    int Fd;
    bool Gone;
  };
  std::array<int, 2> Pipe{};
  ASSERT_EQ(::pipe(Pipe.data()), 0);
  ::close(Pipe[0]); // a pipe whose reader has left
  const int Full = ::open("/dev/full", O_WRONLY);
  const int Null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(Full, 0);
  ASSERT_GE(Null, 0);
  const auto Cases = std::to_array<Case>({
      {"reader gone", Pipe[1], true},
      {"disk full", Full, true},
      {"a sink that takes everything", Null, false},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    test::WithStdOut(C.Fd, [&] {
      StdOut = std::make_unique<TWideStdOut>();
      // Gathered, the line is written by the flush, which tells.
      EXPECT_TRUE(PrintLine(u"Notes:"));
      EXPECT_FALSE(OutputClosed());
      EXPECT_EQ(FlushLines(), !C.Gone);
      EXPECT_EQ(OutputClosed(), C.Gone);
      // Once gone, a line is not even gathered.
      EXPECT_EQ(PrintLine(u"Notes:"), !C.Gone);
      StdOut.reset();
    });
  }
  ::close(Pipe[1]);
  ::close(Full);
  ::close(Null);
}

// What the reader of a pipe has got so far, without waiting for more.
std::string ReadyIn(int Fd) {
  std::string Bytes;
  std::array<char, 4096> Chunk{};
  ssize_t Got = 0;
  while ((Got = ::read(Fd, Chunk.data(), Chunk.size())) > 0)
    Bytes.append(Chunk.data(), static_cast<std::size_t>(Got));
  return Bytes;
}

// Redirected, lines wait in one buffer until a flush, or until the next would pass the limit:
// then the whole lines before it go out in one write, and no write passes the limit. The lines
// come out in order, the last ones by the writer's end.
TEST(WideConsole, RedirectedLinesAreGatheredInWholeLinesUntilAFlush) {
  std::array<int, 2> Pipe{};
  ASSERT_EQ(::pipe2(Pipe.data(), O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(Pipe[1], F_SETPIPE_SZ, 1 << 20), 0);
  // Each line 100 bytes with its LF.
  const auto Line = [](int I) {
    std::u16string Text = u"/music/" + Widen(std::to_string(I));
    Text.resize(99, u'x');
    return Text;
  };
  constexpr int PerWrite = TWideStdOut::GatherLimit / 100;
  std::string Bytes;
  test::WithStdOut(Pipe[1], [&] {
    StdOut = std::make_unique<TWideStdOut>();
    EXPECT_TRUE(PrintLine(Line(0)));
    EXPECT_TRUE(PrintLine(Line(1)));
    EXPECT_EQ(ReadyIn(Pipe[0]), "");
    EXPECT_TRUE(FlushLines());
    Bytes = ReadyIn(Pipe[0]);
    EXPECT_EQ(Bytes.size(), 200u);
    EXPECT_TRUE(FlushLines()); // nothing gathered: nothing written
    for (int I = 2; I < 2 + PerWrite; ++I)
      EXPECT_TRUE(PrintLine(Line(I)));
    EXPECT_EQ(ReadyIn(Pipe[0]), "");
    EXPECT_TRUE(PrintLine(Line(2 + PerWrite)));
    const auto Written = ReadyIn(Pipe[0]);
    EXPECT_EQ(Written.size(), std::size_t{PerWrite} * 100);
    Bytes += Written;
    // A line longer than the limit goes out alone, after the lines before it.
    EXPECT_TRUE(PrintLine(std::u16string(TWideStdOut::GatherLimit + 10, u'y')));
    EXPECT_TRUE(PrintLine(Line(3 + PerWrite)));
    StdOut.reset();
  });
  Bytes += ReadyIn(Pipe[0]);
  ::close(Pipe[0]);
  std::string Expected;
  for (int I = 0; I < 3 + PerWrite; ++I)
    Expected += NativeFromWide(Line(I)) + "\n";
  Expected += std::string(TWideStdOut::GatherLimit + 10, 'y') + "\n";
  Expected += NativeFromWide(Line(3 + PerWrite)) + "\n";
  EXPECT_EQ(Bytes, Expected);
}

// On a terminal each line is out as it is printed.
TEST(WideConsole, TerminalGetsEachLineAtOnce) {
  int Master = -1;
  int Slave = -1;
  termios Raw{};
  ::cfmakeraw(&Raw);
  ASSERT_EQ(::openpty(&Master, &Slave, nullptr, &Raw, nullptr), 0);
  ::fcntl(Master, F_SETFL, O_NONBLOCK);
  test::WithStdOut(Slave, [&] {
    StdOut = std::make_unique<TWideStdOut>();
    EXPECT_TRUE(PrintLine(u"a.mp3"));
    // The terminal hands the bytes on a moment later: wait until some are there.
    pollfd Ready{Master, POLLIN, 0};
    EXPECT_EQ(::poll(&Ready, 1, 20000), 1);
    EXPECT_EQ(ReadyIn(Master), "a.mp3\n");
    StdOut.reset();
  });
  ::close(Slave);
  ::close(Master);
}

TEST(WideConsole, PrintingWithoutWriterDoesNothing) {
  ASSERT_FALSE(StdOut);
  EXPECT_FALSE(PrintLine(u"x"));
  EXPECT_FALSE(PrintFormatLine(u"%s", {"x"}));
  PrintError(std::runtime_error("x"));
  EXPECT_TRUE(FlushLines());
}

} // namespace
} // namespace padprobe
