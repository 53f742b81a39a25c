// The backward signature scan: where it looks, what it takes after "LAME", and which one wins.

#include "audio/SignatureScan.h"

#include "tests/support/FrameFixtures.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using namespace std::string_literals;

// Positions count from the end because the scan starts there. FromEnd must be at least the text's
// length, or the text would run past the buffer, and at most the buffer's length, or the unsigned
// subtraction in BufferWith would wrap.
struct Placed {
  std::size_t FromEnd; // the text's first byte lies this many bytes before the end
  std::string Text;
};

// A zero buffer of exactly Length bytes with each text at its place.
std::vector<std::uint8_t> BufferWith(std::initializer_list<Placed> Texts,
                                     std::size_t Length = BlockSize) {
  std::vector<std::uint8_t> Bytes(Length);
  // Texts go in one after the other, so where two overlap the later one overwrites the earlier.
  for (const auto& T : Texts)
    PutText(Bytes, Length - T.FromEnd, T.Text);
  return Bytes;
}

// 65535 positions are far more than a block of 3458 bytes holds, so with this reach only the
// buffer's start limits the scan.
constexpr std::uint16_t FullReach = std::numeric_limits<std::uint16_t>::max();

// The first candidate position is eight bytes before the end. Reach 0 allows that one position and
// no other.
TEST(SignatureScan, FindsTheTextInTheLastEightBytesWithNoReach) {
  EXPECT_EQ(ScanSignature(BufferWith({{8, "LAME3.96"}}), 0), "LAME3.96");
}

TEST(SignatureScan, ReachCountsPositionsBeforeTheFirstCandidate) {
  struct Case {
    const char* Name;
    std::uint16_t Reach;
    std::string Expected;
  };
  // "LAME3.96UUUU" ends the buffer: its "LAME" begins four positions before the first candidate.
  const auto Cases = std::to_array<Case>({
      {"reach 0", 0, ""},
      {"reach 3", 3, ""},
      {"reach 4", 4, "LAME3.96"},
      {"reach 5", 5, "LAME3.96"},
      {"full reach", FullReach, "LAME3.96"},
  });
  // The capital U is not an accepted character, so the text ends after "3.96" and the filler stays
  // out of the result.
  const auto Bytes = BufferWith({{12, "LAME3.96UUUU"}});
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ScanSignature(Bytes, C.Reach), C.Expected);
  }
}

TEST(SignatureScan, ReachBoundaryInsideALongBuffer) {
  for (const std::uint16_t Reach : std::to_array<std::uint16_t>({0, 1, 100, 2085, 3449})) {
    SCOPED_TRACE(Reach);
    // With reach 100 the farthest candidate begins 108 bytes from the end, and a text at 109 is
    // missed. 3449 is the largest reach that leaves room for the miss: 8 + 3449 + 1 is 3458, which
    // is index 0 of the buffer.
    const std::size_t Last = 8 + std::size_t{Reach}; // from the end, of the farthest candidate
    EXPECT_EQ(ScanSignature(BufferWith({{Last, "LAME3.97"}}), Reach), "LAME3.97");
    EXPECT_EQ(ScanSignature(BufferWith({{Last + 1, "LAME3.97"}}), Reach), "");
  }
}

TEST(SignatureScan, ReachBeyondTheBufferStopsAtItsStart) {
  struct Case {
    const char* Name;
    std::uint16_t Reach;
    std::string Expected;
  };
  // The text begins at index 0 of 3458 bytes: 3450 positions before the first candidate.
  const auto Cases = std::to_array<Case>({
      {"one short of the start", 3449, ""},
      {"exactly to the start", 3450, "LAME3.93"},
      {"one past the start", 3451, "LAME3.93"},
      {"full reach", FullReach, "LAME3.93"},
  });
  const auto Bytes = BufferWith({{BlockSize, "LAME3.93"}});
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ScanSignature(Bytes, C.Reach), C.Expected);
  }
}

TEST(SignatureScan, NoOccurrenceBeginsInTheLastSevenBytes) {
  // Four to seven bytes from the end the word itself still fits, yet the scan does not look there.
  for (std::size_t FromEnd = 4; FromEnd <= 7; ++FromEnd) {
    SCOPED_TRACE(FromEnd);
    EXPECT_EQ(ScanSignature(BufferWith({{FromEnd, "LAME3.96"s.substr(0, FromEnd)}}), FullReach),
              "");
    // "LAME" this near the end would fail anyway, with at most three characters after it. "GOGO"
    // needs none, so this case shows that the position alone rules it out. One byte farther, at
    // eight, it is found.
    EXPECT_EQ(ScanSignature(BufferWith({{FromEnd, "GOGO"}}), FullReach), "");
  }
  EXPECT_EQ(ScanSignature(BufferWith({{8, "GOGO"}}), 0), "GOGO");
}

TEST(SignatureScan, TakesAcceptedCharactersUpToTheFirstOther) {
  struct Case {
    const char* Name;
    std::string Stored;
    std::string Expected;
  };
  // The s suffix keeps the zero bytes inside the strings. Taking does not resume after a rejected
  // byte: "-1 " is lost whole, although "1" and the blank are accepted. In the last case the
  // second "LAME" is nearer the end and is met first, but a zero follows it, so it is passed over
  // and the first one takes it in as part of its text.
  const auto Cases = std::to_array<Case>({
      {"bracketed build note", "LAME3.97 (beta2, Win Xp)\0"s, "LAME3.97 (beta2, Win Xp)"},
      {"minus sign", "LAME3.96-1 "s, "LAME3.96"},
      {"byte above 7F", "LAME3.96\x80x"s, "LAME3.96"},
      {"filler", "LAME3.100UUUUUU"s, "LAME3.100"},
      {"underscore", "LAME3.99_"s, "LAME3.99"},
      {"slash", "LAME3.99/"s, "LAME3.99"},
      {"letters are taken too", "LAME3.99rLAME\0"s, "LAME3.99rLAME"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Far enough from the end that the first rejected byte, not the buffer's end, stops it.
    EXPECT_EQ(ScanSignature(BufferWith({{100, C.Stored}}), FullReach), C.Expected);
  }
}

TEST(SignatureScan, TakingStopsAtTheEndOfTheBuffer) {
  // The 13 bytes end exactly with the buffer, so no rejected byte follows and only the length can
  // stop the taking.
  EXPECT_EQ(ScanSignature(BufferWith({{13, "LAME3.98 beta"}}), FullReach), "LAME3.98 beta");
}

TEST(SignatureScan, FewerThanFourAcceptedCharactersArePassedOver) {
  // After "LAME" these have three accepted characters or none. In "LAME-3.9" the minus comes
  // first, so the three good characters behind it do not count.
  const auto Cases = std::to_array<std::string>({
      "LAMEUUUU",
      "LAME3.9U",
      "LAME3.9\0"s,
      "LAME\0"s,
      "LAME-3.9",
  });
  for (const auto& Stored : Cases) {
    SCOPED_TRACE(Stored);
    EXPECT_EQ(ScanSignature(BufferWith({{40, Stored}}), FullReach), "");
    // The scan goes on toward the start after one.
    EXPECT_EQ(ScanSignature(BufferWith({{80, "LAME3.90\0"s}, {40, Stored}}), FullReach),
              "LAME3.90");
  }
}

TEST(SignatureScan, OnlyTheExactWordsMatch) {
  // Each has enough accepted characters and lies within reach, so only the case of the letters can
  // be why it is refused.
  const auto Cases = std::to_array<std::string>({"lame3.96", "Lame3.96", "LAMe3.96", "gogo3.96"});
  for (const auto& Stored : Cases) {
    SCOPED_TRACE(Stored);
    EXPECT_EQ(ScanSignature(BufferWith({{40, Stored}}), FullReach), "");
  }
}

TEST(SignatureScan, NearestOccurrenceToTheEndWins) {
  struct Case {
    const char* Name;
    std::vector<Placed> Texts;
    std::string Expected;
  };
  // "GOGO" is returned as its four letters whatever follows it. In the last case the scan passes
  // over "LAMEUUUU" at 100, returns at "GOGO" at 200, and never gets to the complete text at 300.
  const auto Cases = std::to_array<Case>({
      {"GOGO nearer than LAME", {{200, "LAME3.96\0"s}, {100, "GOGO"}}, "GOGO"},
      {"LAME nearer than GOGO", {{200, "GOGO"}, {100, "LAME3.96\0"s}}, "LAME3.96"},
      {"later LAME over earlier", {{200, "LAME3.80\0"s}, {100, "LAME3.99r\0"s}}, "LAME3.99r"},
      {"GOGO takes no version", {{100, "GOGO3.12"}}, "GOGO"},
      {"GOGO ends the scan", {{300, "LAME3.96\0"s}, {200, "GOGO"}, {100, "LAMEUUUU"}}, "GOGO"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // BufferWith takes an initializer_list, which cannot be made from the vector in a case, so the
    // buffer is filled here in the same way.
    std::vector<std::uint8_t> Bytes(BlockSize);
    for (const auto& T : C.Texts)
      PutText(Bytes, Bytes.size() - T.FromEnd, T.Text);
    EXPECT_EQ(ScanSignature(Bytes, FullReach), C.Expected);
  }
}

TEST(SignatureScan, AcceptsExactlyTheVersionCharacters) {
  // The capital U is absent from the letters; that is what ends a text at its filler. The view
  // leaves out the literal's closing zero, so byte 0 counts as rejected.
  const std::string_view Accepted =
      " (),.0123456789ABCDEFGHIJKLMNOPQRSTVWXYZabcdefghijklmnopqrstuvwxyz";
  for (unsigned Value = 0; Value < 256; ++Value) {
    const auto Byte = static_cast<char>(Value);
    SCOPED_TRACE(Value);
    const bool Expected = Accepted.find(Byte) != std::string_view::npos;
    EXPECT_EQ(SignatureChars[Value], Expected);
    // Four copies are the shortest run that is taken. An accepted byte therefore gives "LAME" and
    // its four copies, eight characters in all, and a rejected one gives nothing.
    const std::string Stored = "LAME"s + std::string(4, Byte) + '\0';
    EXPECT_EQ(ScanSignature(BufferWith({{40, Stored}}), FullReach),
              Expected ? Stored.substr(0, 8) : "");
  }
}

TEST(SignatureScan, ShortBuffersAreSafe) {
  // Below eight bytes there is no candidate position at all, not even for an empty buffer. At
  // eight, index 0 is the only one; at nine, index 1 comes first and index 0 needs a reach of one.
  for (std::size_t Length = 0; Length < 8; ++Length) {
    SCOPED_TRACE(Length);
    const std::string Text = "LAME3.96"s.substr(0, Length);
    EXPECT_EQ(ScanSignature(BufferWith({{Length, Text}}, Length), FullReach), "");
  }
  EXPECT_EQ(ScanSignature(BufferWith({{8, "LAME3.96"}}, 8), FullReach), "LAME3.96");
  EXPECT_EQ(ScanSignature(BufferWith({{9, "LAME3.96 "}}, 9), FullReach), "LAME3.96 ");
  EXPECT_EQ(ScanSignature(BufferWith({{9, "GOGO"}}, 9), FullReach), "GOGO");
}

// The scan passes over runs of positions at once where it can: it must find what a look at each
// position in turn finds, whatever lies where. Dense buffers of the letters that matter, at every
// length and alignment up to a few runs, with reaches that end in and beyond them; then whole
// blocks with the words at their edges, at the runs' edges and over fillers that the run test
// cannot clear.
std::string ScanOneByOne(const std::vector<std::uint8_t>& Bytes, std::uint16_t Reach) {
  if (Bytes.size() < 8)
    return "";
  const std::size_t Last = Bytes.size() - 8;
  for (std::size_t I = 0; I <= Last && I <= Reach; ++I) {
    const std::size_t Start = Last - I;
    const std::string_view Word(reinterpret_cast<const char*>(Bytes.data()) + Start, 4);
    if (Word == "GOGO")
      return "GOGO";
    if (Word != "LAME")
      continue;
    std::size_t End = Start + 4;
    while (End < Bytes.size() && SignatureChars[Bytes[End]])
      ++End;
    if (End - Start >= 8) {
      return {Bytes.begin() + static_cast<std::ptrdiff_t>(Start),
              Bytes.begin() + static_cast<std::ptrdiff_t>(End)};
    }
  }
  return "";
}

TEST(SignatureScan, FindsWhatALookAtEachPositionFinds) {
  std::mt19937 Random(20270102);
  const std::string_view Letters("LAMEGO3.9U\0", 11);
  for (int Round = 0; Round < 20000; ++Round) {
    std::vector<std::uint8_t> Bytes(Random() % 420);
    // Mostly filler, so that whole runs of positions hold neither first letter.
    const unsigned Density = Random() % 8 + 1;
    for (auto& Byte : Bytes) {
      Byte = Random() % Density == 0 ? static_cast<std::uint8_t>(Letters[Random() % Letters.size()])
                                     : static_cast<std::uint8_t>(Random() % 256);
    }
    const std::string_view Whole = Random() % 2 == 0 ? "LAME3.99r" : "GOGO";
    if (Bytes.size() >= Whole.size() && Random() % 2 == 0)
      PutText(Bytes, Random() % (Bytes.size() - Whole.size() + 1), Whole);
    for (const std::uint16_t Reach :
         {std::uint16_t{0}, static_cast<std::uint16_t>(Random() % 430), FullReach}) {
      SCOPED_TRACE(testing::Message() << "round " << Round << ", reach " << Reach);
      ASSERT_EQ(ScanSignature(Bytes, Reach), ScanOneByOne(Bytes, Reach));
    }
  }
}

TEST(SignatureScan, FindsWhatALookAtEachPositionFindsInWholeBlocks) {
  struct Case {
    const char* Name;
    std::vector<Placed> Texts;
  };
  const auto Cases = std::to_array<Case>({
      {"nothing", {}},
      {"at the first candidate", {{8, "LAME3.99"}}},
      {"one short of the first candidate", {{7, "LAME3.9"}}},
      {"at the buffer's start", {{BlockSize, "LAME3.99\0"s}}},
      {"overlapping LALAME", {{300, "LALAME3.98\0"s}}},
      {"LAME inside LAME", {{300, "LAMELAME3.98\0"s}}},
      {"GOGOGO near the end", {{10, "GOGOGO"}}},
      {"GOGO in the last seven", {{7, "GOGO"}}},
      {"GOGO over a LAME", {{20, "LAME3.97GOGO"}}},
      {"short LAME above a GOGO", {{40, "GOGO"}, {20, "LAME3.9\0"s}}},
      // Each with a word further on, that a position passed over by mistake would give instead.
      {"last of the first run", {{8 + 127, "GOGO"}, {8 + 140, "LAME3.90\0"s}}},
      {"first of the second run", {{8 + 128, "LAME3.96\0"s}, {8 + 140, "GOGO"}}},
      {"last of the first vector", {{8 + 15, "LAME3.96\0"s}, {8 + 40, "GOGO"}}},
      {"first of the second vector", {{8 + 16, "GOGO"}, {8 + 40, "LAME3.90\0"s}}},
      {"at the edge of a reach", {{8 + 2085, "LAME3.90\0"s}, {8 + 2090, "GOGO"}}},
  });
  struct Filler {
    const char* Name;
    std::string Pattern;
  };
  // Zero bytes; end letters everywhere, so that no run is passed over; and near words.
  const auto Fillers = std::to_array<Filler>({
      {"zero", "\0"s},
      {"end letters", "MEGO"},
      {"near words", "LAMEUGOGLAMGOGU"},
  });
  const auto Reaches = std::to_array<std::uint16_t>({0, 15, 16, 127, 128, 2085, 3450, FullReach});
  for (const auto& F : Fillers) {
    for (const auto& C : Cases) {
      std::vector<std::uint8_t> Bytes(BlockSize);
      for (std::size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<std::uint8_t>(F.Pattern[I % F.Pattern.size()]);
      for (const auto& T : C.Texts)
        PutText(Bytes, Bytes.size() - T.FromEnd, T.Text);
      for (const std::uint16_t Reach : Reaches) {
        SCOPED_TRACE(testing::Message() << F.Name << ", " << C.Name << ", reach " << Reach);
        EXPECT_EQ(ScanSignature(Bytes, Reach), ScanOneByOne(Bytes, Reach));
      }
    }
  }
}

} // namespace
} // namespace padprobe::test
