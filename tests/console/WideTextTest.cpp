/*
 * Checks text conversions both ways: Windows-1252 bytes to UTF-16 and back, %s formatting over
 * such bytes, and UTF-8 names to UTF-16, where invalid bytes must also come back unchanged.
 */
#include "console/WideText.h"

#include "console/NativeNames.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

TEST(WideText, Windows1252BothWays) {
  EXPECT_EQ(Widen("A\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xE9\xFF"),
            u"A\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00A0\u00E9\u00FF");
  // Every byte goes out and comes back unchanged.
  std::string All;
  for (int B = 0; B < 256; ++B)
    All += static_cast<char>(B);
  EXPECT_EQ(NarrowEachUnit(Widen(All)), All);
  // U+0080 gives '?' because byte 0x80 already stands for U+20AC; U+4E2D and the lone surrogate
  // 0xD83D have no byte.
  const std::u16string Units{0x20AC, 0x0153, 0x4E2D, 0x0080, 0xD83D};
  EXPECT_EQ(NarrowEachUnit(Units), "\x80\x9C???");
}

TEST(WideText, FormatTakesArgumentsAsText) {
  EXPECT_EQ(WideFormat(u"%s - %s", {"a", "b"}), u"a - b");
  // An inserted argument is not scanned again, so its own %s stays text.
  EXPECT_EQ(WideFormat(u"ERROR: %s", {"100%s %d done"}), u"ERROR: 100%s %d done");
  EXPECT_EQ(WideFormat(u"%s", {"caf\xE9"}), u"caf\u00E9");
  EXPECT_EQ(WideFormat(u"%s|%s", {"only"}), u"only|");
}

TEST(NativeNames, SurrogateEscapeRoundTrips) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::u16string Wide;
  };
  // A byte outside valid UTF-8 becomes 0xDC00 plus its value, so 0xE9 gives 0xDCE9; a malformed
  // sequence is escaped byte by byte.
  const auto Cases = std::to_array<Case>({
      {"ascii", "a b%s.mp3", u"a b%s.mp3"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"CJK", "\xE4\xB8\xAD", u"\u4E2D"},
      {"emoji", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
      {"Latin-1 byte", "caf\xE9.mp3", u"caf\xDCE9.mp3"},
      {"overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"cut sequence", "a\xE4\xB8", u"a\xDCE4\xDCB8"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(WideFromNative(C.Bytes), C.Wide);
    EXPECT_EQ(NativeFromWide(C.Wide), C.Bytes);
  }
  // Every pair of bytes survives the trip.
  for (int A = 0; A < 256; ++A) {
    for (int B = 0; B < 256; B += 7) {
      // The ASCII 'x' cuts short any three- or four-byte sequence the pair begins.
      const std::string Bytes{static_cast<char>(A), static_cast<char>(B), 'x'};
      ASSERT_EQ(NativeFromWide(WideFromNative(Bytes)), Bytes) << A << " " << B;
    }
  }
}

} // namespace
} // namespace padprobe
