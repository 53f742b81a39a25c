/*
 * Checks the text helpers Trim, TrimEnd and ParseInteger against tables of inputs and expected
 * results, and the two trims also against a generated 500-byte slot. The tests share no state, and
 * each case puts its input or position in the failure trace, so a failing row can be told from the
 * others. Inputs with embedded NULs carry a literal suffix that keeps their full length.
 */
#include "tags/TagText.h"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(TagText, TrimRemovesBytesUpTo32) {
  // Byte 33, "!", is the lowest one kept. Bytes from 0x80 up are negative where char is signed, so
  // a signed comparison with 32 would wrongly trim them.
  const auto Cases = std::to_array<std::array<std::string_view, 3>>({
      // text, trimmed, trimmed at the end
      {"", "", ""},
      {" \t\r\n\x01\x1F\0 "sv, "", ""},
      {"  a b  ", "a b", "  a b"},
      {"\0a\0b\0"sv, "a\0b"sv, "\0a\0b"sv},
      {"\x7F\x80\xA0\xFF", "\x7F\x80\xA0\xFF", "\x7F\x80\xA0\xFF"},
      {"!x!", "!x!", "!x!"},
  });
  for (const auto& [Text, Both, End] : Cases) {
    SCOPED_TRACE(std::string(Text));
    EXPECT_EQ(Trim(Text), Both);
    EXPECT_EQ(TrimEnd(Text), End);
  }
}

// A slot of 500 bytes, mostly blanks and controls, with one byte above 32 anywhere: the trimmed
// end keeps it and what stands before it, whichever byte it is and wherever in a word it falls.
TEST(TagText, TrimEndFindsTheLastByteAbove32InALongSlot) {
  const std::string Fill = " \t\x1F\0\x01 \0\0\x20\x10"s;
  std::string Slot;
  for (std::size_t I = 0; Slot.size() < 500; ++I)
    Slot += Fill[I % Fill.size()];
  EXPECT_EQ(TrimEnd(Slot), "");
  // 0xA0 is 32 with the high bit set, so a test that ignores that bit would take it for a blank.
  for (const char Kept : {'\x21', 'a', '\x7F', '\x80', '\xA0', '\xA1', '\xFF'}) {
    // Positions 0 to 40 are tried one by one, then every 37th up to 484. As 37 is odd, the later
    // ones still reach each offset within an eight-byte word.
    for (std::size_t At = 0; At < Slot.size(); At += At < 40 ? 1 : 37) {
      std::string Text = Slot;
      Text[At] = Kept;
      // The cast prints 0xFF as 255, not as -1 where char is signed.
      SCOPED_TRACE(std::to_string(static_cast<unsigned char>(Kept)) + " at " + std::to_string(At));
      EXPECT_EQ(TrimEnd(Text), Text.substr(0, At + 1));
      EXPECT_EQ(Trim(Text), Text.substr(At, 1));
    }
  }
}

TEST(TagText, IntegerRule) {
  constexpr auto Min = std::numeric_limits<std::int32_t>::min();
  constexpr auto Max = std::numeric_limits<std::int32_t>::max();
  // Accepted is any run of leading spaces, one sign, one prefix of $, x or 0x, then digits up to
  // the end or a NUL. The range applies after the sign: $80000000 is one above Max and fails,
  // while -$80000000 is exactly Min. The split literal keeps \0 and 12 from merging into one octal
  // escape.
  const auto Cases = std::to_array<std::pair<std::string_view, std::optional<std::int32_t>>>({
      {"0", 0},
      {"000123", 123},
      {"   123", 123},
      {"+7", 7},
      {"-7", -7},
      {"$1F", 31},
      {"$1f", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"+0x7FFFFFFF", Max},
      {"2147483647", Max},
      {"-2147483648", Min},
      {"-$80000000", Min},
      {"12\0x"sv, 12},
      {"12\0"sv, 12},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\0"
       "12"sv,
       std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-0x", std::nullopt},
      {"12 ", std::nullopt},
      {"\t12", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"1a", std::nullopt},
      {"$G", std::nullopt},
      {"0x0x1", std::nullopt},
      {"$-1", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$80000000", std::nullopt},
      {"$FFFFFFFF", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"1,5", std::nullopt},
      // Each digit range at both ends, and the bytes just outside them.
      {"1234567890", 1234567890},
      {"$9aFfA0", 0x9AFFA0},
      {"5/", std::nullopt},
      {"5:", std::nullopt},
      {"$@", std::nullopt},
      {"$`", std::nullopt},
      {"$g", std::nullopt},
  });
  for (const auto& [Text, Value] : Cases) {
    SCOPED_TRACE(std::string(Text));
    // Comparing optionals keeps a failed parse apart from a parsed 0.
    EXPECT_EQ(ParseInteger(Text), Value);
  }
}

} // namespace
} // namespace padprobe
