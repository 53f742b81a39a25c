#include "console/NativeNames.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace padprobe {
namespace {

constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at the start of Bytes, 0 when it is not one.
std::size_t SequenceLength(std::string_view Bytes, char32_t& Code) {
  const auto B0 = static_cast<unsigned char>(Bytes[0]);
  std::size_t Length = 0;
  char32_t Min = 0;
  if (B0 < 0x80) {
    Code = B0;
    return 1;
  }
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Length = 2;
    Code = B0 & 0x1Fu;
    Min = 0x80;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Length = 3;
    Code = B0 & 0x0Fu;
    Min = 0x800;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Length = 4;
    Code = B0 & 0x07u;
    Min = 0x10000;
  } else {
    return 0;
  }
  if (Bytes.size() < Length)
    return 0;
  for (std::size_t I = 1; I < Length; ++I) {
    const auto B = static_cast<unsigned char>(Bytes[I]);
    if ((B & 0xC0u) != 0x80u)
      return 0;
    Code = Code << 6 | (B & 0x3Fu);
  }
  // Overlong forms, encoded surrogates and code points past U+10FFFF are not valid UTF-8.
  if (Code < Min || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
    return 0;
  return Length;
}

} // namespace

WideString WideFromNative(std::string_view Bytes) {
  WideString Result;
  Result.reserve(Bytes.size());
  while (!Bytes.empty()) {
    // A run of ASCII bytes in one step, as in NativeFromWide: every name listed comes through.
    std::size_t Run = 0;
    while (Run < Bytes.size() && static_cast<unsigned char>(Bytes[Run]) < 0x80)
      ++Run;
    if (Run > 0) {
      const std::size_t At = Result.size();
      Result.resize(At + Run);
      for (std::size_t K = 0; K < Run; ++K)
        Result[At + K] = static_cast<unsigned char>(Bytes[K]);
      Bytes.remove_prefix(Run);
      continue;
    }
    char32_t Code = 0;
    const std::size_t Length = SequenceLength(Bytes, Code);
    if (Length == 0) {
      Result += static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(Bytes[0]));
      Bytes.remove_prefix(1);
      continue;
    }
    if (Code >= 0x10000) {
      Code -= 0x10000;
      Result += static_cast<char16_t>(0xD800 + (Code >> 10));
      Result += static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
    } else {
      Result += static_cast<char16_t>(Code);
    }
    Bytes.remove_prefix(Length);
  }
  return Result;
}

std::string NativeFromWide(std::u16string_view Text) {
  std::string Result;
  NativeFromWide(Text, Result);
  return Result;
}

void NativeFromWide(std::u16string_view Text, std::string& Result) {
  Result.clear();
  Result.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size();) {
    // A run of ASCII units is copied in one step, four units a word where the platform's byte
    // order lets their low bytes be gathered so: every file's path comes through here, and most
    // paths are ASCII throughout.
    if (Text[I] < 0x80) {
      const std::size_t At = Result.size();
      Result.resize(At + (Text.size() - I));
      char* Out = Result.data() + At;
      std::size_t K = I;
      if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t HighBits = 0xFF80FF80FF80FF80;
        for (; K + 4 <= Text.size(); K += 4) {
          std::uint64_t Units = 0;
          std::memcpy(&Units, Text.data() + K, sizeof Units);
          if ((Units & HighBits) != 0)
            break;
          const auto Bytes =
              static_cast<std::uint32_t>((Units & 0xFF) | (Units >> 8 & 0xFF00) |
                                         (Units >> 16 & 0xFF0000) | (Units >> 24 & 0xFF000000));
          std::memcpy(Out + (K - I), &Bytes, sizeof Bytes);
        }
      }
      for (; K < Text.size() && Text[K] < 0x80; ++K)
        Out[K - I] = static_cast<char>(Text[K]);
      Result.resize(At + (K - I));
      I = K;
      continue;
    }
    const char32_t Code = NextCodePoint(Text, I);
    // Other lone surrogates never come from a decoded name; they keep their three bytes.
    if (const auto Byte = EscapedByte(Code)) {
      Result += *Byte;
    } else {
      AppendUtf8(Result, Code);
    }
  }
}

} // namespace padprobe
