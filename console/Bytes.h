#pragma once
// Byte helpers: named byte-order reads and the one view of bytes as characters.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace padprobe {

using ByteSpan = std::span<const std::uint8_t>;

// Byte strings hold 8-bit text that may contain zero bytes.
using ByteString = std::string;

[[nodiscard]] constexpr bool HasBytes(ByteSpan Bytes, std::size_t At, std::size_t Count) {
  return At <= Bytes.size() && Count <= Bytes.size() - At;
}

[[nodiscard]] constexpr std::uint32_t ReadBE24(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) << 16 | static_cast<std::uint32_t>(P[1]) << 8 | P[2];
}

[[nodiscard]] constexpr std::uint32_t ReadBE32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) << 24 | static_cast<std::uint32_t>(P[1]) << 16 |
         static_cast<std::uint32_t>(P[2]) << 8 | P[3];
}

[[nodiscard]] constexpr std::uint32_t ReadLE32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[3]) << 24 | static_cast<std::uint32_t>(P[2]) << 16 |
         static_cast<std::uint32_t>(P[1]) << 8 | P[0];
}

[[nodiscard]] inline std::string_view AsChars(ByteSpan Bytes) {
  return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
}

[[nodiscard]] inline ByteString AsByteString(ByteSpan Bytes) {
  return ByteString(AsChars(Bytes));
}

} // namespace padprobe
