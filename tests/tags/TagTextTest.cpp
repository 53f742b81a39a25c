/*
 * Checks the text helpers Trim, TrimEnd and ParseInteger with tables of inputs and exact results;
 * the inputs are string views, so zero bytes inside them count.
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

// Zero bytes are trimmed like spaces, but only at the ends. Bytes from 0x80 up must stay, so they
// have to be compared as unsigned values.
TEST(TagText, TrimRemovesBytesUpTo32) {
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

TEST(TagText, IntegerRule) {
  constexpr auto Min = std::numeric_limits<std::int32_t>::min();
  constexpr auto Max = std::numeric_limits<std::int32_t>::max();
  // Spaces may lead but not follow, and a zero byte after at least one digit ends the number. The
  // range is checked with the sign: $80000000 fails, while -$80000000 is the minimum. One literal
  // is split after its zero byte because "\012" would be read as a single octal escape.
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
  });
  for (const auto& [Text, Value] : Cases) {
    SCOPED_TRACE(std::string(Text));
    EXPECT_EQ(ParseInteger(Text), Value);
  }
}

} // namespace
} // namespace padprobe
