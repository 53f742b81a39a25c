#pragma once
// The backward scan for the encoder's signature text, "LAME" with its version, or "GOGO".

#include "console/Bytes.h"

#include <array>
#include <cstdint>

namespace padprobe {

// The bytes that may follow "LAME" in a signature, indexed by byte value.
inline constexpr std::array<bool, 256> SignatureChars = [] {
  std::array<bool, 256> Chars{};
  for (const unsigned Byte : {0x20U, 0x28U, 0x29U, 0x2CU, 0x2EU}) // space ( ) , .
    Chars[Byte] = true;
  for (unsigned Byte = '0'; Byte <= '9'; ++Byte)
    Chars[Byte] = true;
  for (unsigned Byte = 'A'; Byte <= 'Z'; ++Byte)
    Chars[Byte] = true;
  for (unsigned Byte = 'a'; Byte <= 'z'; ++Byte)
    Chars[Byte] = true;
  // LAME fills unused frame bytes with "U" (0x55) after its name; the filler is not the version.
  Chars['U'] = false;
  return Chars;
}();

// Looks back from the four bytes that end four before the end of the buffer, over Reach further
// positions or down to the start, whichever comes first. The occurrence nearest the end wins:
// "GOGO" as it stands, or "LAME" with the accepted characters after it, up to the first other
// byte or the end of the buffer; a "LAME" with fewer than four of them is passed over.
// Empty when nothing is found, and for a buffer shorter than 8 bytes.
[[nodiscard]] ByteString ScanSignature(ByteSpan Buffer, std::uint16_t Reach);

} // namespace padprobe
