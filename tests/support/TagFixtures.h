#pragma once
// Builders of ID3v2, ID3v1, Lyrics3 and APE tag bytes for the tag reader tests.

#include "console/Bytes.h"
#include "console/FileStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace padprobe::test {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector ToBytes(std::string_view Text) {
  return {Text.begin(), Text.end()};
}

inline ByteVector Join(std::initializer_list<ByteVector> Parts) {
  ByteVector Result;
  for (const auto& Part : Parts)
    Result.insert(Result.end(), Part.begin(), Part.end());
  return Result;
}

inline ByteVector Filler(std::size_t Count, std::uint8_t Value = 0) {
  ByteVector Bytes(Count, Value);
  return Bytes;
}

// Runs a reader's LoadFromStream over bytes in memory.
template <typename Reader>
[[nodiscard]] bool LoadBytes(Reader& Tag, const ByteVector& Data) {
  TTntFileStream Stream{ByteSpan(Data)};
  return Tag.LoadFromStream(Stream);
}

inline void PutBE32(ByteVector& Out, std::uint32_t Value) {
  for (int Shift = 24; Shift >= 0; Shift -= 8)
    Out.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

inline void PutLE32(ByteVector& Out, std::uint32_t Value) {
  for (int Shift = 0; Shift <= 24; Shift += 8)
    Out.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

// ---- ID3v2 ----

// Seven bits a byte, as writers encode a tag size (and a version 4 frame size).
inline std::array<std::uint8_t, 4> SyncsafeBytes(std::size_t Size) {
  return {static_cast<std::uint8_t>(Size >> 21 & 0x7F),
          static_cast<std::uint8_t>(Size >> 14 & 0x7F), static_cast<std::uint8_t>(Size >> 7 & 0x7F),
          static_cast<std::uint8_t>(Size & 0x7F)};
}

inline ByteVector ID3v2Header(std::uint8_t Version, std::uint8_t Flags,
                              std::array<std::uint8_t, 4> SizeBytes) {
  return {'I', 'D', '3', Version, 0, Flags, SizeBytes[0], SizeBytes[1], SizeBytes[2], SizeBytes[3]};
}

// A whole tag: header and frames, its size field counting the frames and the padding.
inline ByteVector ID3v2Tag(std::uint8_t Version, const ByteVector& Frames,
                           std::size_t Padding = 0) {
  return Join(
      {ID3v2Header(Version, 0, SyncsafeBytes(Frames.size() + Padding)), Frames, Filler(Padding)});
}

// Version 3: id, plain 32-bit size, two flag bytes.
inline ByteVector ID3v2Frame3(std::string_view Id, std::uint8_t Flags2, const ByteVector& Data) {
  ByteVector Frame = ToBytes(Id);
  PutBE32(Frame, static_cast<std::uint32_t>(Data.size()));
  Frame.insert(Frame.end(), {0, Flags2});
  Frame.insert(Frame.end(), Data.begin(), Data.end());
  return Frame;
}

// Version 4 as writers make it: the size in seven bits a byte.
inline ByteVector ID3v2Frame4(std::string_view Id, std::uint8_t Flags2, const ByteVector& Data) {
  ByteVector Frame = ToBytes(Id);
  const auto Size = SyncsafeBytes(Data.size());
  Frame.insert(Frame.end(), Size.begin(), Size.end());
  Frame.insert(Frame.end(), {0, Flags2});
  Frame.insert(Frame.end(), Data.begin(), Data.end());
  return Frame;
}

// Version 2: three-character id, 24-bit size, no flags.
inline ByteVector ID3v2Frame2(std::string_view Id, const ByteVector& Data) {
  ByteVector Frame = ToBytes(Id);
  const auto Size = static_cast<std::uint32_t>(Data.size());
  Frame.insert(Frame.end(),
               {static_cast<std::uint8_t>(Size >> 16), static_cast<std::uint8_t>(Size >> 8),
                static_cast<std::uint8_t>(Size)});
  Frame.insert(Frame.end(), Data.begin(), Data.end());
  return Frame;
}

// A frame of the tag's version: 2 gives three-character ids, 3 and 4 four-character ones.
inline ByteVector ID3v2Frame(std::uint8_t Version, std::string_view Id, const ByteVector& Data) {
  if (Version == 2)
    return ID3v2Frame2(Id, Data);
  return Version == 3 ? ID3v2Frame3(Id, 0, Data) : ID3v2Frame4(Id, 0, Data);
}

// Encoding byte 0, then the bytes.
inline ByteVector Text8(std::string_view Text) {
  return Join({ByteVector{0}, ToBytes(Text)});
}

// Encoding byte 1, the mark FF FE, then the units little-endian.
inline ByteVector Text16(std::u16string_view Text) {
  ByteVector Data{1, 0xFF, 0xFE};
  for (const char16_t Unit : Text) {
    Data.push_back(static_cast<std::uint8_t>(Unit));
    Data.push_back(static_cast<std::uint8_t>(Unit >> 8));
  }
  return Data;
}

// ---- ID3v1 and Lyrics3 ----

struct ID3v1Fields {
  std::string Title{};
  std::string Artist{};
  std::string Album{};
  std::string Year{};
  // Up to 30 bytes; the track, when given, takes bytes 125 and 126.
  std::string Comment{};
  std::optional<std::uint8_t> Track{};
  std::uint8_t Genre = 255;
};

inline ByteVector ID3v1Tag(const ID3v1Fields& Fields) {
  ByteVector Tag = ToBytes("TAG");
  Tag.resize(128, 0);
  const auto Put = [&Tag](std::size_t At, std::size_t Width, std::string_view Text) {
    std::copy_n(Text.begin(), std::min(Width, Text.size()), Tag.begin() + static_cast<long>(At));
  };
  Put(3, 30, Fields.Title);
  Put(33, 30, Fields.Artist);
  Put(63, 30, Fields.Album);
  Put(93, 4, Fields.Year);
  Put(97, 30, Fields.Comment);
  if (Fields.Track) {
    Tag[125] = 0;
    Tag[126] = *Fields.Track;
  }
  Tag[127] = Fields.Genre;
  return Tag;
}

inline std::string Digits(std::size_t Value, std::size_t Width) {
  std::string Text = std::to_string(Value);
  return std::string(Width > Text.size() ? Width - Text.size() : 0, '0') + Text;
}

// Field id, five length digits, value.
inline ByteVector Lyrics3Field(std::string_view Id, std::string_view Value) {
  return ToBytes(std::string(Id) + Digits(Value.size(), 5) + std::string(Value));
}

// Six size digits and "LYRICS200".
inline ByteVector Lyrics3End(std::string_view SizeDigits) {
  return ToBytes(std::string(SizeDigits) + "LYRICS200");
}

// Start marker, the fields, and the end with the size of the two.
inline ByteVector
Lyrics3Tag(std::initializer_list<std::pair<std::string_view, std::string_view>> Fields) {
  ByteVector Body = ToBytes("LYRICSBEGIN");
  for (const auto& [Id, Value] : Fields) {
    const ByteVector Field = Lyrics3Field(Id, Value);
    Body.insert(Body.end(), Field.begin(), Field.end());
  }
  return Join({Body, Lyrics3End(Digits(Body.size(), 6))});
}

// ---- APE ----

// Value length, item flags, key and its zero byte, value.
inline ByteVector APEItem(std::string_view Key, std::string_view Value, std::uint32_t Flags = 0) {
  ByteVector Item;
  PutLE32(Item, static_cast<std::uint32_t>(Value.size()));
  PutLE32(Item, Flags);
  Item.insert(Item.end(), Key.begin(), Key.end());
  Item.push_back(0);
  Item.insert(Item.end(), Value.begin(), Value.end());
  return Item;
}

// The 32-byte footer (or, with the header flags, header); numbers little-endian.
inline ByteVector APEFooter(std::uint32_t Version, std::uint32_t TagSize, std::uint32_t ItemCount,
                            std::uint32_t Flags = 0, std::string_view Reserved = {}) {
  ByteVector Footer = ToBytes("APETAGEX");
  PutLE32(Footer, Version);
  PutLE32(Footer, TagSize);
  PutLE32(Footer, ItemCount);
  PutLE32(Footer, Flags);
  ByteVector Rest(8, 0);
  std::copy_n(Reserved.begin(), std::min<std::size_t>(8, Reserved.size()), Rest.begin());
  return Join({Footer, Rest});
}

constexpr std::uint32_t APEHasHeader = 0x80000000;
constexpr std::uint32_t APEIsHeader = 0x20000000;

// Items and footer, with a header in front when asked; the tag size counts items and footer.
inline ByteVector APETag(std::initializer_list<ByteVector> Items, bool WithHeader = false,
                         std::uint32_t Version = 2000) {
  const ByteVector Body = Join(Items);
  const auto TagSize = static_cast<std::uint32_t>(Body.size() + 32);
  const auto Count = static_cast<std::uint32_t>(Items.size());
  const std::uint32_t Flags = WithHeader ? APEHasHeader : 0;
  ByteVector Header =
      WithHeader ? APEFooter(Version, TagSize, Count, Flags | APEIsHeader) : ByteVector{};
  return Join({Header, Body, APEFooter(Version, TagSize, Count, Flags)});
}

// Stands for audio data: neither zero bytes nor capital letters, so no tag marker.
inline ByteVector Audio(std::size_t Count) {
  return Filler(Count, 0xE5);
}

} // namespace padprobe::test
